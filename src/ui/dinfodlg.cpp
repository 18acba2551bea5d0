#include "ui/dinfodlg.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "io/device.h"
#include "io/platform/platform.h"

namespace qf {

namespace {

// The money green of the fields.
const QColor kFieldColour(0xC0, 0xDC, 0xC0);

// The numbers as the geometry record holds them, each printed as a signed 32-bit value.
QString Signed32(uint32_t Value) {
  return QString::number(static_cast<int32_t>(Value));
}

}  // namespace

TDriveInfoDialog::TDriveInfoDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("DriveInfoDialog"));
  setWindowTitle(QStringLiteral("Drive Info"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  QPalette shadow = palette();
  shadow.setColor(QPalette::Window, shadow.color(QPalette::Dark));
  setPalette(shadow);
  setAutoFillBackground(true);

  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);
  auto* rows = new QGridLayout(Bevel1);
  struct TRow {
    const char* Label;
    QLineEdit** Edit;
  };
  const TRow table[] = {
      {"Drive:", &EditName},
      {"Physical cylinders:", &EditCyl},
      {"Physical heads:", &EditHeads},
      {"Physical sectors per track:", &EditSecPerTrk},
      {"Physical sectors:", &EditSectors},
      {"Bytes per sector:", &EditBytesPerSec},
  };
  int row = 0;
  for (const TRow& r : table) {
    auto* label = new QLabel(QString::fromLatin1(r.Label), Bevel1);
    auto* edit = new QLineEdit(Bevel1);
    // Read-only but selectable, so that the numbers can be copied.
    edit->setReadOnly(true);
    edit->setFrame(false);
    QPalette field = edit->palette();
    field.setColor(QPalette::Base, kFieldColour);
    edit->setPalette(field);
    label->setBuddy(edit);
    rows->addWidget(label, row, 0);
    rows->addWidget(edit, row, 1);
    *r.Edit = edit;
    ++row;
  }

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  auto* side = new QVBoxLayout;
  side->addWidget(OKBtn);
  side->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(Bevel1, 1);
  layout->addLayout(side);
  resize(397, 207);
}

void TDriveInfoDialog::ShowDevice(const TDevice& Device) {
  FillDevice(Device);
  exec();
}

void TDriveInfoDialog::FillDevice(const TDevice& Device) {
  EditName->setText(QString::fromStdString(Device.Name));
  // A long name shows its beginning, which says what kind of device it is.
  EditName->setCursorPosition(0);
  EditName->setMinimumWidth(EditName->fontMetrics().horizontalAdvance(EditName->text()) + 12);
  TDriveGeometry geometry;
  const bool known = Device.AccessMethod == amBiosDrive
                         ? GetBiosDriveGeometry(Device.DriveNumber, geometry)
                         : GetLogicalDriveGeometry(Device.DriveNumber, geometry);
  const std::pair<QLineEdit*, uint32_t> numbers[] = {
      {EditCyl, geometry.Cylinders},
      {EditHeads, geometry.Heads},
      {EditSecPerTrk, geometry.SectorsPerTrack},
      // The field shows 32 bits, as the other numbers: the low ones of a larger count.
      {EditSectors, static_cast<uint32_t>(geometry.TotalSectors)},
      {EditBytesPerSec, geometry.BytesPerSector},
  };
  for (const auto& [edit, value] : numbers) edit->setText(known ? Signed32(value) : QString());
}

}  // namespace qf
