#include "ui/filelist.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>
#include <set>

#include "content/verdict.h"
#include "disk/filesystem.h"
#include "ui/pictures.h"

namespace qf {

// ---- TFileListModel ----

namespace {

// What the faces of the recovery column mean, for a user who has not met them before.
const char* const kRecoveryColumnTip =
    "Whether a deleted file can probably be recovered.\n"
    ":-) Its first cluster is still free: its contents are probably still there.\n"
    ":-( Another file now uses its first cluster: what is saved is probably part of that "
    "other file. Or its content checks damaged (see the Content column).";
const char* const kRecoveryLikelyTip =
    "Probably recoverable: the file's first cluster is still free, so its contents are "
    "probably still there.";
const char* const kRecoveryUnlikelyTip =
    "Probably not recoverable: another file now uses this file's first cluster, so what is "
    "saved is probably part of that other file.";
const char* const kVerdictColumnTip =
    "Whether a file's content holds together as a file of its type, read the way a save reads "
    "it:\n"
    "whole: it does, from its first byte to its last.\n"
    "damaged from byte N: it stops doing so at byte N; what follows is lost or another file's.\n"
    "not checked: no check knows its type.\n"
    "Worked out while the list is shown.";

// The file of a row, once the check of its content has come in.
const TWalkChoice* CheckedOf(const TListItem& Item) {
  auto* file = dynamic_cast<TCustomFile*>(Item.Data);
  return file && file->Checked ? &*file->Checked : nullptr;
}

QString WalkOf(const TListItem& Item, const TWalkChoice& Choice) {
  const TCustomEntry* entry = AsEntry(Item.Data);
  return entry && entry->Drive ? QString::fromStdString(entry->Drive->WalkName(Choice.Mode))
                               : QString();
}

QString VerdictTip(const TListItem& Item) {
  const TWalkChoice* choice = CheckedOf(Item);
  if (!choice) return {};
  const content::TVerdict& verdict = choice->Verdict;
  const QString type = QString::fromUtf8(content::TypeName(verdict.Type).data(),
                                         static_cast<int>(content::TypeName(verdict.Type).size()));
  const QString walk = WalkOf(Item, *choice);
  switch (verdict.Kind) {
    case content::TVerdictKind::Whole:
      return QStringLiteral(
                 "Read by %1, it holds together as a %2 file from its first byte to "
                 "its last.")
          .arg(walk, type);
    case content::TVerdictKind::Damaged: {
      QString tip = QStringLiteral("Read by %1, it stops holding together at byte %2")
                        .arg(walk)
                        .arg(verdict.DamagedFrom);
      if (!type.isEmpty()) tip += QStringLiteral(" as a %1 file").arg(type);
      if (!verdict.Why.empty()) tip += QStringLiteral(": ") + QString::fromStdString(verdict.Why);
      return tip + QLatin1Char('.');
    }
    case content::TVerdictKind::NotChecked:
      break;
  }
  return type.isEmpty() ? QStringLiteral("No check knows this file's type.")
                        : QStringLiteral("Its content could not be read to check it.");
}

}  // namespace

bool TFileListModel::IsVerdictColumn(int Column) const {
  return Column >= 0 && Column < static_cast<int>(columns_.size()) &&
         columns_[static_cast<size_t>(Column)].first == QLatin1String(kVerdictColumn);
}

int TFileListModel::ColumnOf(const QString& Caption) const {
  for (size_t c = 0; c < columns_.size(); ++c)
    if (columns_[c].first == Caption) return static_cast<int>(c);
  return -1;
}

void TFileListModel::SetText(int Row, int Column, std::string Text) {
  if (Row < 0 || Row >= static_cast<int>(rows_.size()) || Column < 1) return;
  std::vector<std::string>& cells = rows_[static_cast<size_t>(Row)].SubItems;
  if (cells.size() < static_cast<size_t>(Column)) cells.resize(static_cast<size_t>(Column));
  std::string& cell = cells[static_cast<size_t>(Column - 1)];
  if (cell == Text) return;
  cell = std::move(Text);
  const QModelIndex at = index(Row, Column);
  emit dataChanged(at, at, {Qt::DisplayRole, Qt::ToolTipRole});
}

bool TFileListModel::IsRecoveryColumn(int Column) const {
  return Column >= 0 && Column < static_cast<int>(columns_.size()) &&
         columns_[static_cast<size_t>(Column)].first == QLatin1String(kRecoveryColumn);
}

int TFileListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TFileListModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const {
  if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const TListItem& item = rows_[static_cast<size_t>(Index.row())];
  const int column = Index.column();
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (column == 0) return QString::fromStdString(item.Caption);
      if (Role == Qt::EditRole) return {};
      if (static_cast<size_t>(column - 1) < item.SubItems.size())
        return QString::fromStdString(item.SubItems[static_cast<size_t>(column - 1)]);
      return QString();
    case Qt::DecorationRole: {
      const auto& images = FolderImages();
      if (column == 0 && item.ImageIndex >= 0 && item.ImageIndex < static_cast<int>(images.size()))
        return images[static_cast<size_t>(item.ImageIndex)];
      return {};
    }
    case Qt::ToolTipRole: {
      if (IsVerdictColumn(column)) {
        const QString tip = VerdictTip(item);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
      }
      if (!IsRecoveryColumn(column)) return {};
      const TCustomEntry* entry = AsEntry(item.Data);
      if (!entry || !(entry->Deleted & kEntryDeleted)) return {};
      // A file whose content checks damaged is not recoverable whole, however free its clusters.
      const TWalkChoice* choice = CheckedOf(item);
      if (choice && choice->Verdict.Kind == content::TVerdictKind::Damaged)
        return QStringLiteral(
                   "Probably not recoverable whole: read by %1, its content is "
                   "damaged from byte %2.")
            .arg(WalkOf(item, *choice))
            .arg(choice->Verdict.DamagedFrom);
      return QString::fromLatin1(entry->Recovery == 1 ? kRecoveryLikelyTip : kRecoveryUnlikelyTip);
    }
    case kDataRole:
      return QVariant::fromValue(static_cast<void*>(item.Data));
    case kImageRole:
      return item.ImageIndex;
    default:
      return {};
  }
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& Index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(Index);
  if (Index.isValid() && Index.column() == 0) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TFileListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (Role != Qt::EditRole || Index.column() != 0 ||
      !checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return false;
  TListItem& item = rows_[static_cast<size_t>(Index.row())];
  const QString shown = OnEdited ? OnEdited(item.Data, Value.toString()) : Value.toString();
  item.Caption = shown.toStdString();
  emit dataChanged(Index, Index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

QVariant TFileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= static_cast<int>(columns_.size()))
    return {};
  if (Role == Qt::DisplayRole) return columns_[static_cast<size_t>(Section)].first;
  if (Role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  if (Role == Qt::ToolTipRole && IsRecoveryColumn(Section))
    return QString::fromLatin1(kRecoveryColumnTip);
  if (Role == Qt::ToolTipRole && IsVerdictColumn(Section))
    return QString::fromLatin1(kVerdictColumnTip);
  return {};
}

void TFileListModel::AddColumn(const QString& Caption, int Width) {
  const int at = static_cast<int>(columns_.size());
  beginInsertColumns({}, at, at);
  columns_.emplace_back(Caption, Width);
  endInsertColumns();
}

void TFileListModel::ClearColumns() {
  if (columns_.empty()) return;
  beginRemoveColumns({}, 0, static_cast<int>(columns_.size()) - 1);
  columns_.clear();
  endRemoveColumns();
}

void TFileListModel::ClearItems() {
  beginResetModel();
  rows_.clear();
  pending_.clear();
  endResetModel();
}

void TFileListModel::AddItem(TListItem Item) {
  if (batches_ > 0) {
    pending_.push_back(std::move(Item));
    return;
  }
  const int at = static_cast<int>(rows_.size());
  beginInsertRows({}, at, at);
  rows_.push_back(std::move(Item));
  endInsertRows();
}

void TFileListModel::BeginBatch() {
  ++batches_;
}

void TFileListModel::EndBatch() {
  if (batches_ == 0 || --batches_ > 0 || pending_.empty()) return;
  const int at = static_cast<int>(rows_.size());
  beginInsertRows({}, at, at + static_cast<int>(pending_.size()) - 1);
  if (rows_.empty())
    rows_.swap(pending_);
  else
    rows_.insert(rows_.end(), std::make_move_iterator(pending_.begin()),
                 std::make_move_iterator(pending_.end()));
  pending_.clear();
  endInsertRows();
}

void TFileListModel::Sort(const std::function<int(TObject*, TObject*)>& Compare) {
  if (rows_.size() < 2 || !Compare) return;
  std::vector<int> order(rows_.size());
  std::iota(order.begin(), order.end(), 0);
  // The objects side by side: the sort looks at them a million times in a large folder, and the
  // rows they sit in are a hundred bytes apart.
  std::vector<TObject*> data(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) data[i] = rows_[i].Data;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return Compare(data[static_cast<size_t>(a)], data[static_cast<size_t>(b)]) < 0;
  });
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> newRow(rows_.size());
  std::vector<TListItem> sorted;
  sorted.reserve(rows_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    newRow[static_cast<size_t>(order[i])] = static_cast<int>(i);
    sorted.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
  }
  rows_ = std::move(sorted);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before)
    after << index.sibling(newRow[static_cast<size_t>(index.row())], index.column());
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- TFileList ----

TFileList::TFileList(QWidget* Parent) : QWidget(Parent) {
  model_ = new TFileListModel(this);
  model_->OnEdited = [this](TObject* Data, const QString& Text) {
    return OnEdited ? OnEdited(Data, Text) : Text;
  };
  stack_ = new QStackedWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);

  report_ = new QTableView(stack_);
  report_->setObjectName(QStringLiteral("ListView1Report"));
  report_->setModel(model_);
  report_->setShowGrid(true);
  report_->setSelectionBehavior(QAbstractItemView::SelectRows);
  report_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  report_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  report_->setWordWrap(false);
  report_->setTabKeyNavigation(false);
  report_->verticalHeader()->hide();
  report_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  report_->verticalHeader()->setDefaultSectionSize(report_->fontMetrics().height() + 4);
  report_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  report_->horizontalHeader()->setHighlightSections(false);
  report_->horizontalHeader()->setSectionsClickable(true);
  report_->setIconSize(QSize(16, 16));

  icons_ = new QListView(stack_);
  icons_->setObjectName(QStringLiteral("ListView1Icons"));
  icons_->setModel(model_);
  icons_->setSelectionModel(report_->selectionModel());
  icons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  icons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  icons_->setResizeMode(QListView::Adjust);

  stack_->addWidget(report_);
  stack_->addWidget(icons_);
  stack_->setCurrentWidget(report_);

  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(icons_)}) {
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this, [this] { emit OpenRequested(); });
  }
  connect(report_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &TFileList::ColumnClicked);
  connect(report_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFileList::SelectionChanged);
  // A refill resets the model, which drops the selection without a selectionChanged: whoever
  // enables commands by the selection must hear of it all the same.
  connect(model_, &QAbstractItemModel::modelReset, this, &TFileList::SelectionChanged);
  connect(model_, &QAbstractItemModel::columnsInserted, this,
          [this](const QModelIndex&, int First, int Last) { FitColumns(First, Last); });
}

void TFileList::FitToFont() {
  // The header does not always follow a font set on the view once its sections were sized: it
  // is given the view's font outright.
  report_->horizontalHeader()->setFont(report_->font());
  report_->verticalHeader()->setDefaultSectionSize(report_->fontMetrics().height() + 4);
  FitColumns(0, model_->columnCount() - 1);
}

void TFileList::FitColumns(int First, int Last) {
  // The widths were chosen for a narrower font than most desktops use; a column is never
  // narrower than the header needs for its caption in the font the list has now.
  QHeaderView* header = report_->horizontalHeader();
  for (int c = First; c <= Last; ++c)
    report_->setColumnWidth(c, std::max(model_->ColumnWidth(c), header->sectionSizeHint(c)));
}

void TFileList::AddColumn(const std::string& Caption, int Width) {
  model_->AddColumn(QString::fromStdString(Caption), Width);
}

void TFileList::ClearColumns() {
  model_->ClearColumns();
}

void TFileList::Clear() {
  model_->ClearItems();
}

void TFileList::BeginUpdate() {
  model_->BeginBatch();
  if (updates_++ == 0) stack_->setUpdatesEnabled(false);
}

void TFileList::EndUpdate() {
  if (updates_ == 0) return;
  model_->EndBatch();
  if (--updates_ == 0) stack_->setUpdatesEnabled(true);
}

void TFileList::AddItem(TListItem Item) {
  model_->AddItem(std::move(Item));
}

void TFileList::Sort() {
  model_->Sort(OnCompare);
}

QItemSelectionModel* TFileList::Selection() const {
  return report_->selectionModel();
}

std::vector<TObject*> TFileList::SelectedData() {
  std::set<int> rows;
  for (const QModelIndex& index : Selection()->selectedIndexes()) rows.insert(index.row());
  std::vector<TObject*> data;
  for (int row : rows) data.push_back(model_->Row(row).Data);
  return data;
}

int TFileList::SelectedCount() const {
  std::set<int> rows;
  for (const QModelIndex& index : Selection()->selectedIndexes()) rows.insert(index.row());
  return static_cast<int>(rows.size());
}

TObject* TFileList::Selected() const {
  int first = -1;
  for (const QModelIndex& index : Selection()->selectedIndexes())
    if (first < 0 || index.row() < first) first = index.row();
  return first < 0 ? nullptr : model_->Row(first).Data;
}

void TFileList::ClearSelection() {
  Selection()->clearSelection();
}

bool TFileList::EditSelected() {
  int first = -1;
  for (const QModelIndex& index : Selection()->selectedIndexes())
    if (first < 0 || index.row() < first) first = index.row();
  if (first < 0) return false;
  QAbstractItemView* view = CurrentView();
  const QModelIndex caption = model_->index(first, 0);
  view->setFocus();
  view->scrollTo(caption);
  view->edit(caption);
  return true;
}

bool TFileList::IsEditing() const {
  // The views open a line edit of their own for the caption being edited.
  QWidget* focus = QApplication::focusWidget();
  return focus && qobject_cast<QLineEdit*>(focus) && isAncestorOf(focus);
}

void TFileList::SelectAll() {
  report_->selectAll();
}

void TFileList::InvertSelection() {
  const int rows = model_->rowCount();
  if (rows == 0) return;
  const QItemSelection all(model_->index(0, 0), model_->index(rows - 1, model_->columnCount() - 1));
  Selection()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

QAbstractItemView* TFileList::CurrentView() const {
  return style_ == vsReport ? static_cast<QAbstractItemView*>(report_)
                            : static_cast<QAbstractItemView*>(icons_);
}

bool TFileList::HasFocus() const {
  // The window's own focus widget: it is kept while another window is active.
  const QWidget* focus = window()->focusWidget();
  return focus && (focus == report_ || focus == icons_ || isAncestorOf(focus));
}

void TFileList::FocusList() {
  CurrentView()->setFocus();
}

void TFileList::SetViewStyle(TViewStyle Style) {
  style_ = Style;
  switch (Style) {
    case vsReport:
      stack_->setCurrentWidget(report_);
      return;
    case vsIcon:
      icons_->setViewMode(QListView::IconMode);
      icons_->setIconSize(QSize(32, 32));
      icons_->setGridSize(QSize(76, 64));
      icons_->setWordWrap(true);
      break;
    case vsSmallIcon:
      icons_->setViewMode(QListView::ListMode);
      icons_->setFlow(QListView::LeftToRight);
      icons_->setWrapping(true);
      icons_->setIconSize(QSize(16, 16));
      icons_->setGridSize(QSize(150, 20));
      icons_->setWordWrap(false);
      break;
    case vsList:
      icons_->setViewMode(QListView::ListMode);
      icons_->setFlow(QListView::TopToBottom);
      icons_->setWrapping(true);
      icons_->setIconSize(QSize(16, 16));
      icons_->setGridSize(QSize());
      icons_->setWordWrap(false);
      break;
  }
  icons_->setMovement(QListView::Static);
  icons_->setResizeMode(QListView::Adjust);
  stack_->setCurrentWidget(icons_);
}

bool TFileList::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && (Watched == report_ || Watched == icons_)) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      emit OpenRequested();
      return true;
    }
    if (key->key() == Qt::Key_Backspace) {
      emit ParentRequested();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace qf
