/*
 * Builds the system information form: four tab pages, each a flat list with column headers, and 16
 * x 16 pictures drawn in code for the pages and for four drive kinds. The constructor draws the
 * drive pictures once and keeps them in the order of its loop, and later callers take them from
 * ImageListDrives. Page pictures are set by TSheet value as the tab index, so the pages must be
 * added in TSheet order.
 */
#include "settings/sysinfo.h"

#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qf {

namespace {

struct TColumn {
  const char* Caption;
  int Width;
  bool Right;
};

// Columns are numbered in the order given; without a root decoration, rows start at the list's
// left edge with no indent.
QTreeWidget* ReportList(QWidget* Parent, std::initializer_list<TColumn> Columns) {
  auto* list = new QTreeWidget(Parent);
  list->setRootIsDecorated(false);
  list->setColumnCount(static_cast<int>(Columns.size()));
  QStringList captions;
  int i = 0;
  for (const TColumn& c : Columns) {
    captions << QString::fromLatin1(c.Caption);
    list->setColumnWidth(i, c.Width);
    // Only the header caption is aligned here; this sets nothing on rows.
    if (c.Right) list->headerItem()->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    ++i;
  }
  list->setHeaderLabels(captions);
  return list;
}

}  // namespace

QPixmap DrawSheetPicture(TSheet Sheet) {
  // The Drives page shows the fixed-drive picture, the same one its drive list uses.
  if (Sheet == shDrives) return DrawDrivePicture(diFixed);
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(40, 40, 40));
  switch (Sheet) {
    case shHardware:
      // A chip with its pins.
      p.setBrush(QColor(60, 60, 70));
      p.drawRect(4, 4, 8, 8);
      // at takes 5, 7 and 9: three pins on each side, each running from the edge (1 or 13) to the
      // chip's border.
      for (int at = 5; at <= 10; at += 2) {
        p.drawLine(at, 1, at, 3);
        p.drawLine(at, 13, at, 15);
        p.drawLine(1, at, 3, at);
        p.drawLine(13, at, 15, at);
      }
      break;
    case shSoftware:
      // A program's window: its title bar and a page.
      p.setBrush(Qt::white);
      p.drawRect(1, 2, 14, 12);
      // Fills the title bar inside the frame, rows 3 to 5.
      p.fillRect(2, 3, 13, 3, QColor(30, 60, 140));
      break;
    default:
      // A list of settings, name and value.
      p.setBrush(QColor(250, 245, 220));
      p.drawRect(2, 1, 12, 14);
      // y takes 4, 7 and 10: three rows, each with a short name stroke and a longer value stroke.
      for (int y = 4; y <= 12; y += 3) {
        p.drawLine(4, y, 6, y);
        p.drawLine(8, y, 12, y);
      }
      break;
  }
  return pixmap;
}

TDialogSystemInfo::TDialogSystemInfo(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("DialogSystemInfo"));
  setWindowTitle(QStringLiteral("System Information"));
  setFixedSize(474, 269);
  for (TDriveImage kind : {diRemovable, diFixed, diCdRom, diRemote})
    imageListDrives_.push_back(QIcon(DrawDrivePicture(kind)));

  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->addTab(ReportList(pages_, {{"Parameter", 130, false}, {"Value", 280, false}}),
                 QStringLiteral("Hardware"));
  pages_->addTab(ReportList(pages_, {{"Parameter", 130, false}, {"Value", 280, false}}),
                 QStringLiteral("Software"));
  pages_->addTab(ReportList(pages_, {{"Name", 150, false},
                                     {"File system", 80, false},
                                     {"Total size", 90, true},
                                     {"Free space", 90, true}}),
                 QStringLiteral("Drives"));
  pages_->addTab(ReportList(pages_, {{"Variable", 150, false}, {"Value", 400, false}}),
                 QStringLiteral("Environment"));
  // The sheet's value is its tab index, which holds only while the addTab calls above follow
  // TSheet order.
  for (TSheet sheet : {shHardware, shSoftware, shDrives, shEnvironment}) {
    imageListSheets_.push_back(QIcon(DrawSheetPicture(sheet)));
    pages_->setTabIcon(sheet, imageListSheets_.back());
  }
  layout->addWidget(pages_);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
}

// The one button is both the default and the cancel button: Esc closes with OK too.
void TDialogSystemInfo::reject() {
  accept();
}

}  // namespace qf
