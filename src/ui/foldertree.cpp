#include "ui/foldertree.h"

#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "disk/filesystem.h"
#include "ui/pictures.h"

namespace qf {

namespace {

constexpr int kDataRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

}  // namespace

TFolderTree::TFolderTree(QWidget* Parent) : QTreeWidget(Parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setIndentation(19);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
}

int TFolderTree::StripHeight() const {
  // A row as the delegate would size it: picture and text, in the tree's own font.
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
  option.text = QStringLiteral("Deleted Files");
  option.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
  const QSize row = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
  return std::max(row.height(), fontMetrics().height()) + 2 * frameWidth();
}

TTreeNode TFolderTree::AddChild(TTreeNode Parent, const std::string& Text, TCustomDirectory* Data,
                                int ImageIndex, int, bool HasChildren) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromStdString(Text));
  item->setData(0, kDataRole, QVariant::fromValue(static_cast<void*>(Data)));
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  SetImageIndex(item, ImageIndex);
  // A folder's subfolders are read when it is first opened; until then the mark says whether
  // there is anything to open.
  item->setChildIndicatorPolicy(HasChildren ? QTreeWidgetItem::ShowIndicator
                                            : QTreeWidgetItem::DontShowIndicator);
  if (Parent)
    Item(Parent)->addChild(item);
  else
    addTopLevelItem(item);
  return item;
}

TCustomDirectory* TFolderTree::ItemData(const QTreeWidgetItem* Item) {
  if (!Item) return nullptr;
  return static_cast<TCustomDirectory*>(Item->data(0, kDataRole).value<void*>());
}

TCustomDirectory* TFolderTree::NodeData(TTreeNode Node) {
  return ItemData(Item(Node));
}

int TFolderTree::ImageIndex(const QTreeWidgetItem* Item) {
  return Item ? Item->data(0, kImageRole).toInt() : -1;
}

void TFolderTree::SetImageIndex(QTreeWidgetItem* Item, int ImageIndex) {
  Item->setData(0, kImageRole, ImageIndex);
  const auto& images = FolderImages();
  if (ImageIndex >= 0 && ImageIndex < static_cast<int>(images.size()))
    Item->setIcon(0, images[static_cast<size_t>(ImageIndex)]);
}

void TFolderTree::BeginUpdate() {
  if (updates_++ == 0) setUpdatesEnabled(false);
}

void TFolderTree::EndUpdate() {
  if (updates_ > 0 && --updates_ == 0) setUpdatesEnabled(true);
}

void TFolderTree::EndAllUpdates() {
  updates_ = 0;
  setUpdatesEnabled(true);
}

void TFolderTree::SortChildren(TTreeNode Node, bool Recursive) {
  QTreeWidgetItem* parent = Node ? Item(Node) : invisibleRootItem();
  QList<QTreeWidgetItem*> children = parent->takeChildren();
  std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return QString::localeAwareCompare(a->text(0), b->text(0)) < 0;
  });
  parent->addChildren(children);
  if (Recursive)
    for (QTreeWidgetItem* child : children) SortChildren(child, true);
}

bool TFolderTree::edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) {
  const bool editing = QTreeWidget::edit(Index, Trigger, Event);
  if (editing) editing_ = Index;
  return editing;
}

void TFolderTree::commitData(QWidget* Editor) {
  QTreeWidgetItem* item = itemFromIndex(editing_);
  QTreeWidget::commitData(Editor);
  if (item) emit Edited(item, item->text(0));
}

void TFolderTree::focusInEvent(QFocusEvent* Event) {
  QTreeWidget::focusInEvent(Event);
  emit Entered();
}

}  // namespace qf
