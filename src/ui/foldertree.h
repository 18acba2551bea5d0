// The folder tree as the engine fills it: a QTreeWidget whose nodes carry their folder.
#pragma once

#include <QTreeWidget>

#include "disk/ui_ports.h"

namespace qf {

class TFolderTree : public QTreeWidget, public ITreeView {
  Q_OBJECT

 public:
  explicit TFolderTree(QWidget* Parent = nullptr);

  TTreeNode AddChild(TTreeNode Parent, const std::string& Text, TCustomDirectory* Data,
                     int ImageIndex, int SelectedIndex, bool HasChildren) override;
  TCustomDirectory* NodeData(TTreeNode Node) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void SortChildren(TTreeNode Node, bool Recursive) override;
  // Closes every update bracket left open, as a fault inside one leaves it.
  void EndAllUpdates();
  // The height the tree needs to show one row of its font, frame included.
  int StripHeight() const;

  static QTreeWidgetItem* Item(TTreeNode Node) { return static_cast<QTreeWidgetItem*>(Node); }
  static TCustomDirectory* ItemData(const QTreeWidgetItem* Item);
  static int ImageIndex(const QTreeWidgetItem* Item);
  static void SetImageIndex(QTreeWidgetItem* Item, int ImageIndex);

 signals:
  // The user finished editing Item's label; Text is the new label.
  void Edited(QTreeWidgetItem* Item, const QString& Text);
  // The tree received the focus.
  void Entered();

 protected:
  bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override;
  void commitData(QWidget* Editor) override;
  void focusInEvent(QFocusEvent* Event) override;

 private:
  int updates_ = 0;
  // The node whose label is being edited.
  QPersistentModelIndex editing_;
};

}  // namespace qf
