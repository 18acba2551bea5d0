#include "ui/predrdlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "disk/filesystem.h"
#include "ui/pictures.h"

namespace qf {

namespace {

// A read-only field without a frame in a titled box.
QLineEdit* FieldIn(QGroupBox* Box) {
  auto* edit = new QLineEdit(Box);
  edit->setReadOnly(true);
  edit->setFrame(false);
  auto* layout = new QVBoxLayout(Box);
  layout->setContentsMargins(6, 2, 6, 4);
  layout->addWidget(edit);
  return edit;
}

struct TRootItem {
  QString Caption;
  bool Folder = false;
  QString Size;
  QString Date;
};

}  // namespace

TPreviewDrvDialog::TPreviewDrvDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("PreviewDrvDialog"));
  // With a title bar, unlike the borderless form it was laid out as, so it can be moved and
  // closed like every other window of the desktop.
  setWindowTitle(QStringLiteral("Virtual Preview"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

  Panel1 = new QWidget(this);
  ListView1 = new QTreeWidget(Panel1);
  ListView1->setRootIsDecorated(false);
  ListView1->setColumnCount(3);
  ListView1->setHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Date modified")});
  // Every column shows, so the names get the room the list has.
  ListView1->setColumnWidth(0, 200);
  ListView1->setColumnWidth(1, 70);
  ListView1->setColumnWidth(2, 100);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setIconSize(QSize(16, 16));

  struct TFieldBox {
    const char* Title;
    QLineEdit** Edit;
  };
  const TFieldBox boxes[] = {
      {"LBA Start Sector ", &EditPhysSec},       {"OEM Name ", &EditOEM},
      {"Sectors per Cluster ", &EditSecPerClus}, {"Label ", &EditVolLabel},
      {"Total Sectors ", &EditTotalSec},         {"Type ", &EditFAT},
  };
  auto* fields = new QGridLayout;
  int place = 0;
  for (const TFieldBox& box : boxes) {
    auto* group = new QGroupBox(QString::fromLatin1(box.Title), Panel1);
    *box.Edit = FieldIn(group);
    fields->addWidget(group, place / 2, place % 2);
    ++place;
  }

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

  auto* panel = new QVBoxLayout(Panel1);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->addLayout(fields);
  panel->addWidget(ListView1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Panel1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  layout->addLayout(buttons);
  resize(424, 327);
}

void TPreviewDrvDialog::Preview() {
  // OK is the cancel button as well: Esc closes the dialog through reject, which is the same.
  if (FillPreview()) exec();
}

bool TPreviewDrvDialog::FillPreview() {
  if (!Drive) return false;
  const TVolumeFacts facts = Drive->Facts();

  EditPhysSec->setText(QString::number(Drive->StartSector));
  EditOEM->setText(QString::fromStdString(facts.OemName));
  EditTotalSec->setText(QString::number(facts.TotalSectors));
  EditSecPerClus->setText(QString::number(facts.SectorsPerCluster));
  EditVolLabel->setText(QString::fromStdString(facts.BootLabel));
  EditFAT->setText(facts.Type.empty() ? QStringLiteral("none")
                                      : QString::fromStdString(facts.Type));

  std::vector<TRootItem> items;
  for (const TRootRecord& record : Drive->RootRecords()) {
    TRootItem item;
    item.Caption = QString::fromStdString(record.Name);
    item.Folder = record.Folder;
    if (!item.Folder) item.Size = QString::number(record.Size);
    item.Date = QString::fromStdString(record.Modified);
    items.push_back(std::move(item));
  }
  // By caption, as the list keeps itself sorted; letters together whatever their case.
  std::stable_sort(items.begin(), items.end(), [](const TRootItem& a, const TRootItem& b) {
    return a.Caption.compare(b.Caption, Qt::CaseInsensitive) < 0;
  });

  ListView1->clear();
  const std::vector<QIcon>& pictures = FolderImages();
  for (const TRootItem& item : items) {
    auto* row = new QTreeWidgetItem(ListView1);
    row->setText(0, item.Caption);
    row->setIcon(0, pictures[item.Folder ? fiFolderClosed : fiFile]);
    row->setText(1, item.Size);
    row->setText(2, item.Date);
  }
  return true;
}

}  // namespace qf
