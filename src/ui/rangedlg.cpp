#include "ui/rangedlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "ui/rangescale.h"

namespace qf {

namespace {

// A vertical bar with its start at the top, one tick per position on both sides.
QSlider* RangeBar(int Position) {
  auto* bar = new QSlider(Qt::Vertical);
  bar->setRange(0, kRangeBarMax);
  bar->setInvertedAppearance(true);
  bar->setInvertedControls(true);
  bar->setTickPosition(QSlider::TicksBothSides);
  bar->setTickInterval(1);
  bar->setSingleStep(1);
  bar->setPageStep(5);
  bar->setValue(Position);
  // Tall enough that each of the 51 positions is a step the mouse can hit.
  bar->setMinimumHeight(120);
  return bar;
}

QGroupBox* RangeGroup(QSlider* Bar, QLineEdit* Edit) {
  auto* group = new QGroupBox;
  auto* layout = new QHBoxLayout(group);
  layout->addWidget(Bar);
  layout->addWidget(Edit, 0, Qt::AlignVCenter);
  return group;
}

std::optional<int64_t> EditNumber(const QLineEdit* Edit) {
  return ParseRangeNumber(Edit->text().toStdString());
}

// What the cluster dialog's label takes: a number that fits a signed 32-bit value.
std::optional<int64_t> Edit32(const QLineEdit* Edit) {
  const std::optional<int64_t> value = EditNumber(Edit);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return value;
}

// The edit's number as the caller's 32-bit field takes it, or the field unchanged.
uint32_t Low32Bits(const QLineEdit* Edit, uint32_t Unchanged) {
  const std::optional<int64_t> value = EditNumber(Edit);
  return value ? static_cast<uint32_t>(static_cast<uint64_t>(*value)) : Unchanged;
}

// OK (default) and Cancel (Esc) under the bars.
QHBoxLayout* ButtonRow(QDialog* Dialog, QPushButton*& Ok, QPushButton*& Cancel) {
  Ok = new QPushButton(QStringLiteral("OK"), Dialog);
  Ok->setDefault(true);
  Cancel = new QPushButton(QStringLiteral("Cancel"), Dialog);
  Cancel->setAutoDefault(false);
  QObject::connect(Ok, &QPushButton::clicked, Dialog, &QDialog::accept);
  QObject::connect(Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(Ok);
  row->addWidget(Cancel);
  return row;
}

// The controls both dialogs have below their bars, made by LayOutRange.
struct TRangeControls {
  QLabel*& Caption;
  QLabel*& Size;
  QPushButton*& Update;
  QPushButton*& Ok;
  QPushButton*& Cancel;
};

// The two bars side by side, the size label under them (its hidden caption before it), OK and
// Cancel at the bottom, and the hidden "Update" button.
void LayOutRange(QDialog* Dialog, QGroupBox* Start, QGroupBox* End, TRangeControls Controls) {
  Controls.Update = new QPushButton(QStringLiteral("Update"), Dialog);
  Controls.Update->setAutoDefault(false);
  Controls.Update->hide();
  Controls.Caption = new QLabel(QStringLiteral("Selected Area:"), Dialog);
  Controls.Caption->hide();
  Controls.Size = new QLabel(Dialog);
  Controls.Size->setObjectName(QStringLiteral("LabelSize"));

  auto* layout = new QVBoxLayout(Dialog);
  auto* groups = new QHBoxLayout;
  groups->addWidget(Start);
  groups->addWidget(End);
  layout->addLayout(groups, 1);
  auto* size = new QHBoxLayout;
  size->addWidget(Controls.Caption);
  size->addWidget(Controls.Size, 1);
  layout->addLayout(size);
  layout->addLayout(ButtonRow(Dialog, Controls.Ok, Controls.Cancel));
}

}  // namespace

// ---- Sector range ----

TSectorDialog::TSectorDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("SectorDialog"));
  // Shown with an ordinary title bar: a modal window without one could not be moved out of the
  // way of what the user wants to see behind it.
  setWindowTitle(QStringLiteral("Select sector range"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

  TrackBarStartSec = RangeBar(0);
  EditStartSec = new QLineEdit;
  GroupBox1 = RangeGroup(TrackBarStartSec, EditStartSec);
  TrackBarEndSec = RangeBar(kRangeBarMax);
  EditEndSec = new QLineEdit;
  GroupBox2 = RangeGroup(TrackBarEndSec, EditEndSec);
  LayOutRange(this, GroupBox1, GroupBox2, {Label1, LabelSize, Button1, OKBtn, CancelBtn});
  resize(277, 209);

  connect(TrackBarStartSec, &QSlider::valueChanged, this, &TSectorDialog::TrackBarStartSecChange);
  connect(TrackBarEndSec, &QSlider::valueChanged, this, &TSectorDialog::TrackBarEndSecChange);
  connect(Button1, &QPushButton::clicked, this, &TSectorDialog::updateSize);
}

bool TSectorDialog::Execute() {
  if (exec() != QDialog::Accepted) return false;
  FirstSector = Low32Bits(EditStartSec, FirstSector);
  LastSector = Low32Bits(EditEndSec, LastSector);
  return true;
}

void TSectorDialog::showEvent(QShowEvent* Event) {
  FormActivate();
  QDialog::showEvent(Event);
}

void TSectorDialog::FormActivate() {
  GroupBox1->setTitle(QStringLiteral("Start sector (min. 0) "));
  GroupBox2->setTitle(QStringLiteral("End sector (max. %1) ").arg(LastSectorOf(TotalSectors)));
  TrackBarStartSec->setValue(SectorBarPosition(FirstSector, TotalSectors));
  TrackBarEndSec->setValue(SectorBarPosition(LastSector, TotalSectors));
  // The exact defaults, not the rounded places of the bars.
  EditStartSec->setText(QString::number(FirstSector));
  EditEndSec->setText(QString::number(LastSector));
  updateSize();
}

void TSectorDialog::TrackBarStartSecChange() {
  if (TrackBarStartSec->value() > TrackBarEndSec->value()) return;
  EditStartSec->setText(QString::number(SectorAtBar(TrackBarStartSec->value(), TotalSectors)));
  updateSize();
}

void TSectorDialog::TrackBarEndSecChange() {
  if (TrackBarEndSec->value() < TrackBarStartSec->value()) return;
  EditEndSec->setText(QString::number(SectorAtBar(TrackBarEndSec->value(), TotalSectors)));
  updateSize();
}

void TSectorDialog::updateSize() {
  const std::optional<int64_t> first = EditNumber(EditStartSec);
  const std::optional<int64_t> last = EditNumber(EditEndSec);
  if (!first || !last) return;
  LabelSize->setText(QString::fromStdString(SectorRangeSizeText(
      static_cast<uint32_t>(*first), static_cast<uint32_t>(*last), BytesPerSector)));
}

// ---- Cluster range ----

TClusterDialog::TClusterDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("ClusterDialog"));
  setWindowTitle(QStringLiteral("Set scan area"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

  // The edits stay hidden: the bars alone say what is scanned.
  TrackBarStartClus = RangeBar(0);
  EditStartClus = new QLineEdit;
  GroupBox1 = RangeGroup(TrackBarStartClus, EditStartClus);
  EditStartClus->hide();
  TrackBarEndClus = RangeBar(kRangeBarMax);
  EditEndClus = new QLineEdit;
  GroupBox2 = RangeGroup(TrackBarEndClus, EditEndClus);
  EditEndClus->hide();
  LayOutRange(this, GroupBox1, GroupBox2, {Label1, LabelSize, Button1, OKBtn, CancelBtn});
  resize(258, 139);

  connect(TrackBarStartClus, &QSlider::valueChanged, this,
          &TClusterDialog::TrackBarStartClusChange);
  connect(TrackBarEndClus, &QSlider::valueChanged, this, &TClusterDialog::TrackBarEndClusChange);
  connect(Button1, &QPushButton::clicked, this, &TClusterDialog::updateSize);
}

bool TClusterDialog::Execute() {
  if (exec() != QDialog::Accepted) return false;
  FirstCluster = Low32Bits(EditStartClus, FirstCluster);
  LastCluster = Low32Bits(EditEndClus, LastCluster);
  return true;
}

void TClusterDialog::showEvent(QShowEvent* Event) {
  FormActivate();
  QDialog::showEvent(Event);
}

void TClusterDialog::FormActivate() {
  GroupBox1->setTitle(QStringLiteral("Start cluster (min. 2)"));
  GroupBox2->setTitle(
      QStringLiteral("End cluster (max. %1)").arg(static_cast<uint64_t>(ClusterCount) + 1));
  // The bars stay where the user left them last time; the edits follow them for this volume.
  TrackBarStartClusChange();
  TrackBarEndClusChange();
  updateSize();
}

void TClusterDialog::TrackBarStartClusChange() {
  if (TrackBarStartClus->value() > TrackBarEndClus->value()) return;
  EditStartClus->setText(
      QString::number(StartClusterAtBar(TrackBarStartClus->value(), ClusterCount)));
  updateSize();
}

void TClusterDialog::TrackBarEndClusChange() {
  if (TrackBarEndClus->value() < TrackBarStartClus->value()) return;
  EditEndClus->setText(QString::number(EndClusterAtBar(TrackBarEndClus->value(), ClusterCount)));
  updateSize();
}

void TClusterDialog::updateSize() {
  const std::optional<int64_t> first = Edit32(EditStartClus);
  const std::optional<int64_t> last = Edit32(EditEndClus);
  if (!first || !last) return;
  LabelSize->setText(QString::fromStdString(ClusterRangeSizeText(*first, *last, BytesPerCluster)));
}

}  // namespace qf
