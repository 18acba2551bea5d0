#include "ui/welcodlg.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include "ui/pictures.h"

namespace qf {

QString PlatformName() {
  const QString kernel = QSysInfo::kernelType();
  if (kernel == QLatin1String("linux")) return QStringLiteral("Linux");
  if (kernel == QLatin1String("winnt")) return QStringLiteral("Windows");
  if (kernel == QLatin1String("darwin")) return QStringLiteral("macOS");
  return QSysInfo::prettyProductName();
}

TWelcomeDialog::TWelcomeDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("WelcomeDialog"));
  setWindowTitle(QStringLiteral("Quillfern v 1.0.0"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(369, 293);

  Panel2 = new QFrame(this);
  Panel2->setFixedSize(353, 217);
  Panel2->setAutoFillBackground(true);
  QPalette blue = Panel2->palette();
  blue.setColor(QPalette::Window, QColor(24, 52, 120));
  blue.setColor(QPalette::WindowText, Qt::white);
  Panel2->setPalette(blue);
  Image1 = new QLabel(Panel2);
  Image1->setPixmap(FolderImages()[fiDeletedFiles].pixmap(32, 32));
  Image1->setAlignment(Qt::AlignCenter);
  Label12 =
      new QLabel(QStringLiteral("You are running Quillfern in %1.You can run Quillfern in %1 to "
                                "recover deleted files from FAT and FAT32 type partitions.")
                     .arg(PlatformName()),
                 Panel2);
  Label12->setWordWrap(true);
  Label12->setAlignment(Qt::AlignCenter);
  QFont bold = Label12->font();
  bold.setBold(true);
  Label12->setFont(bold);
  auto* info = new QLabel(
      QStringLiteral("Quillfern also comes as a command-line edition, quillfern-cli, which "
                     "lists and recovers deleted files from disks and disk images in scripts. "
                     "Neither edition ever writes to the disk it reads: save recovered files "
                     "to another drive."),
      Panel2);
  info->setWordWrap(true);
  info->setAlignment(Qt::AlignCenter);
  auto* panel = new QVBoxLayout(Panel2);
  panel->setContentsMargins(12, 10, 12, 10);
  panel->addWidget(Image1);
  panel->addWidget(Label12);
  panel->addWidget(info);
  panel->addStretch();

  ButtonUndelete = new QPushButton(
      QStringLiteral("Click to continue running Quillfern in %1...").arg(PlatformName()), this);
  ButtonUndelete->setFixedSize(353, 25);
  ButtonUndelete->setDefault(true);
  Label5 = new QLabel(QStringLiteral("We recommend closing all other applications!"), this);
  QFont underlined = Label5->font();
  underlined.setUnderline(true);
  Label5->setFont(underlined);
  Label5->setAlignment(Qt::AlignCenter);
  BitBtn1 = new QPushButton(
      QStringLiteral("Or quit running Quillfern in %1...").arg(PlatformName()), this);
  BitBtn1->setFixedWidth(353);
  BitBtn1->setAutoDefault(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  layout->addWidget(Panel2);
  layout->addWidget(ButtonUndelete);
  layout->addWidget(Label5);
  layout->addWidget(BitBtn1);

  connect(ButtonUndelete, &QPushButton::clicked, this, &TWelcomeDialog::ButtonUndeleteClick);
  connect(BitBtn1, &QPushButton::clicked, this, &TWelcomeDialog::BitBtn1Click);
}

void TWelcomeDialog::SetActions(std::function<void()> Mount, std::function<void()> Quit) {
  mount_ = std::move(Mount);
  quit_ = std::move(Quit);
}

bool TWelcomeDialog::Execute() {
  return exec() == QDialog::Accepted;
}

void TWelcomeDialog::ButtonUndeleteClick() {
  hide();
  // Mounting leaves the volume's "Deleted Files" selected and shown.
  if (mount_) mount_();
  accept();
}

void TWelcomeDialog::BitBtn1Click() {
  if (quit_) quit_();
}

}  // namespace qf
