#include "ui/finddlg.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace qf {

namespace {

// Names the found list shows at once; a longer list scrolls so that the newest is the last line.
constexpr int kFoundLines = 5;

}  // namespace

TFindDialog::TFindDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FindDialog"));
  setWindowTitle(QStringLiteral("Find"));
  setModal(false);
  Label1 = new QLabel(QStringLiteral("Name:"), this);
  EditName = new QLineEdit(this);
  Label6 = new QLabel(QStringLiteral("Wildcards (*) are allowed"), this);
  Label3 = new QLabel(QStringLiteral("Scanning:"), this);
  LabelScanning = new QLabel(this);
  ButtonStart = new QPushButton(QStringLiteral("&Search"), this);
  ButtonStart->setDefault(true);
  ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
  ButtonCancel->setAutoDefault(false);
  Label5 = new QLabel(QStringLiteral("Found:"), this);
  LabelHits = new QLabel(this);
  ListBoxFound = new QListWidget(this);
  for (QWidget* w : std::initializer_list<QWidget*>{Label5, LabelHits, ListBoxFound}) w->hide();

  auto* layout = new QGridLayout(this);
  layout->addWidget(Label1, 0, 0);
  layout->addWidget(EditName, 0, 1, 1, 2);
  layout->addWidget(Label6, 1, 1, 1, 2);
  layout->addWidget(Label3, 2, 0);
  layout->addWidget(LabelScanning, 2, 1, 1, 2);
  layout->addWidget(ButtonStart, 3, 1);
  layout->addWidget(ButtonCancel, 3, 2);
  setFixedSize(265, 145);

  connect(ButtonStart, &QPushButton::clicked, this, &TFindDialog::ButtonStartClick);
  connect(ButtonCancel, &QPushButton::clicked, this, &TFindDialog::ButtonCancelClick);
}

bool TFindDialog::Execute() {
  cancelled_ = false;
  started_ = false;
  ButtonStart->setEnabled(true);
  EditName->setEnabled(true);
  LabelScanning->clear();
  LabelHits->clear();
  ListBoxFound->clear();
  show();
  raise();
  activateWindow();
  EditName->setFocus();
  // The dialog is not modal: the program goes on answering while it waits for the user.
  if (!cancelled_ && !started_) waiting_.exec();
  if (cancelled_) hide();
  return started_;
}

void TFindDialog::ButtonStartClick() {
  EditName->setEnabled(false);
  ButtonStart->setEnabled(false);
  ButtonCancel->setFocus();
  pattern_ = FindPattern(EditName->text().toStdString());
  started_ = true;
  waiting_.quit();
}

void TFindDialog::ButtonCancelClick() {
  cancelled_ = true;
  waiting_.quit();
}

void TFindDialog::SetScanning(const std::string& Path) {
  LabelScanning->setText(QString::fromStdString(Path));
}

void TFindDialog::AddFound(const std::string& Name, TObject*, TFindView) {
  ListBoxFound->addItem(QString::fromStdString(Name));
  const int count = ListBoxFound->count();
  if (count > kFoundLines) ListBoxFound->scrollToItem(ListBoxFound->item(count - 1));
  LabelHits->setText(QString::number(count));
}

// Esc and the title bar's close box mean Cancel.
void TFindDialog::reject() {
  ButtonCancelClick();
}

void TFindDialog::closeEvent(QCloseEvent* Event) {
  ButtonCancelClick();
  Event->ignore();
}

}  // namespace qf
