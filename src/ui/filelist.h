// The file list as the engine fills it: one item model shown by a report view (columns, grid)
// or by a list view in the list, small-icon and large-icon styles. Each row keeps the engine
// object it shows, so sorting and tests never read it back from the text.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <vector>

#include "disk/ui_ports.h"

class QItemSelectionModel;
class QListView;
class QStackedWidget;
class QTableView;
class QAbstractItemView;

namespace qf {

// The caption of the column that shows each file's verdict on its content, which the list adds
// after the volume's own columns and fills once it shows (see TVerdictColumn).
constexpr const char* kVerdictColumn = "Content";

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The engine object of a row.
  static constexpr int kDataRole = Qt::UserRole;
  // The picture index of a row.
  static constexpr int kImageRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  // Only the caption can be edited, and only when an edit is started on purpose (the rename
  // command): what the edit ends with goes to OnEdited, which says what the row then shows.
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  std::function<QString(TObject*, const QString&)> OnEdited;

  void AddColumn(const QString& Caption, int Width);
  // The column of the recovery indicators, which explains them in its tooltips.
  bool IsRecoveryColumn(int Column) const;
  bool IsVerdictColumn(int Column) const;
  // The column with this caption, or -1.
  int ColumnOf(const QString& Caption) const;
  // Puts Text into one cell of a row after it was added (what is worked out once the list shows).
  void SetText(int Row, int Column, std::string Text);
  void ClearColumns();
  void ClearItems();
  void AddItem(TListItem Item);
  // Between the two, added rows are held back and go in as one insertion: a folder of thousands
  // of entries would otherwise tell the views of every row on its own.
  void BeginBatch();
  void EndBatch();
  const TListItem& Row(int Index) const { return rows_.at(static_cast<size_t>(Index)); }
  int ColumnWidth(int Column) const { return columns_.at(static_cast<size_t>(Column)).second; }
  // Reorders the rows by Compare (negative: the first goes first); equal rows keep their order
  // and the selection follows its rows.
  void Sort(const std::function<int(TObject*, TObject*)>& Compare);

 private:
  std::vector<std::pair<QString, int>> columns_;
  std::vector<TListItem> rows_;
  std::vector<TListItem> pending_;
  int batches_ = 0;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

class TFileList : public QWidget, public IListView {
  Q_OBJECT

 public:
  explicit TFileList(QWidget* Parent = nullptr);

  void AddColumn(const std::string& Caption, int Width) override;
  void Clear() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void AddItem(TListItem Item) override;
  void Sort() override;
  std::vector<TObject*> SelectedData() override;

  void ClearColumns();
  // Sizes the rows and the columns for the report view's font: a column is as wide as the engine
  // asked, or as its caption needs where that is more.
  void FitToFont();
  // The order Sort uses: negative when the first object goes first.
  std::function<int(TObject*, TObject*)> OnCompare;

  TViewStyle ViewStyle() const { return style_; }
  void SetViewStyle(TViewStyle Style);

  TFileListModel* Model() const { return model_; }
  QItemSelectionModel* Selection() const;
  QTableView* ReportView() const { return report_; }
  QListView* IconView() const { return icons_; }
  QAbstractItemView* CurrentView() const;
  bool HasFocus() const;
  void FocusList();
  void ClearSelection();
  int SelectedCount() const;
  // The object of the first selected row, or null.
  TObject* Selected() const;
  // Starts editing the caption of the first selected row; false when nothing is selected.
  bool EditSelected();
  bool IsEditing() const;
  void SelectAll();
  // Every row not selected becomes selected and every selected one not.
  void InvertSelection();
  // Called when an edit of a caption ends with Text (not when it is cancelled): the caption the
  // row shows from then on.
  std::function<QString(TObject*, const QString&)> OnEdited;

 signals:
  // Double-click or Enter on the list.
  void OpenRequested();
  // Backspace in the list.
  void ParentRequested();
  void ColumnClicked(int Column);
  void SelectionChanged();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FitColumns(int First, int Last);

  TFileListModel* model_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QTableView* report_ = nullptr;
  QListView* icons_ = nullptr;
  TViewStyle style_ = vsReport;
  int updates_ = 0;
};

}  // namespace qf
