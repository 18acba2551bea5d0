#include "ui/fatdlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

TFATSelectDialog::TFATSelectDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FATSelectDialog"));
  setWindowTitle(QStringLiteral("Select FAT"));
  Label4 = new QLabel(QStringLiteral("Use FAT:"), this);
  ComboBoxFAT = new QComboBox(this);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  auto* row = new QHBoxLayout;
  row->addWidget(Label4);
  row->addWidget(ComboBoxFAT, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFATSelectDialog::ShowModes(const std::vector<TRecoveryMode>& Modes, uint8_t Choice) {
  ComboBoxFAT->clear();
  for (const TRecoveryMode& mode : Modes) {
    ComboBoxFAT->addItem(QString::fromStdString(mode.Name));
    if (mode.Choice == Choice) ComboBoxFAT->setCurrentIndex(ComboBoxFAT->count() - 1);
  }
  FatChoice = Choice;
}

}  // namespace qf
