#include "ui/statusdlg.h"

#include "io/ports.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

TStatusDialogForm::TStatusDialogForm(TStatusDialog& Logic, QWidget* Parent)
    : QDialog(Parent), logic_(Logic), home_(Parent) {
  setObjectName(QStringLiteral("StatusDialog"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint);
  setModal(false);
  setFixedSize(322, 88);

  for (QLabel*& label : Label) {
    label = new QLabel(this);
    label->hide();
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 10, 18, 8);
  layout->setSpacing(6);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFixedSize(286, 9);
  layout->addWidget(ProgressBar1, 0, Qt::AlignHCenter);
  Label5 = new QLabel(this);
  layout->addWidget(Label5);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setAutoDefault(false);
  layout->addWidget(CancelBtn);
  connect(CancelBtn, &QPushButton::clicked, this, &TStatusDialogForm::CancelBtnClick);

  logic_.SetView(this);
}

TStatusDialogForm::~TStatusDialogForm() {
  logic_.SetView(nullptr);
}

void TStatusDialogForm::SetCaption(const std::string& Caption) {
  setWindowTitle(QString::fromStdString(Caption));
}

void TStatusDialogForm::SetLines(const std::array<std::string, 4>& Lines) {
  for (size_t i = 0; i < Lines.size(); ++i) Label[i]->setText(QString::fromStdString(Lines[i]));
}

void TStatusDialogForm::SetBarVisible(bool Visible) {
  ProgressBar1->setVisible(Visible);
}

void TStatusDialogForm::SetBarPosition(int Percent) {
  ProgressBar1->setValue(Percent);
}

void TStatusDialogForm::SetEstimateText(const std::string& Text) {
  Label5->setText(QString::fromStdString(Text));
}

void TStatusDialogForm::SetVisible(bool Visible) {
  if (Visible) {
    const bool appearing = !isVisible();
    if (appearing) FollowModalDialog();
    show();
    raise();
    // Painted, and its Cancel live, before the operation's first step, however quick the steps
    // after it are.
    if (appearing) QCoreApplication::processEvents();
  } else {
    hide();
    // Back to its own window, so that no dialog it visited owns it when that dialog goes.
    if (home_ && parentWidget() != home_) setParent(home_, windowFlags());
  }
}

void TStatusDialogForm::FollowModalDialog() {
  // A modal dialog (the Mount Volume dialog running Find Volumes or Rescan) blocks every window
  // but its own: the progress window belongs to it while it is up, so that it shows above it and
  // its Cancel can be reached.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner || owner == this || isAncestorOf(owner)) owner = home_;
  if (parentWidget() == owner) return;
  const Qt::WindowFlags flags = windowFlags();
  setParent(owner, flags);
}

void TStatusDialogForm::Repaint() {
  // Through the program's pump, which keeps a long run of small steps from spending its time on
  // the event queue.
  ProcessPendingMessages();
}

void TStatusDialogForm::CancelBtnClick() {
  logic_.Cancel();
}

// Esc means Cancel; the window stays until the operation notices and hides it.
void TStatusDialogForm::reject() {
  CancelBtnClick();
}

void TStatusDialogForm::closeEvent(QCloseEvent* Event) {
  CancelBtnClick();
  Event->ignore();
}

}  // namespace qf
