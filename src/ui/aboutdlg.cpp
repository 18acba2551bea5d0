/*
 * Builds a fixed-size about box as one column of centred labels: a picture, the product name in a
 * larger bold font, the version, the maker and the web site as a link, with an OK button under
 * them. The dialog opens the link itself through the desktop services instead of letting the label
 * do it. The label's context menu offers copying the address to the clipboard. OK, any key and any
 * press on the dialog all end in accept.
 */
#include "ui/aboutdlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/pictures.h"
#include "ui/product.h"

namespace qf {

TAboutDialog::TAboutDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("AboutDialog"));
  setWindowTitle(QStringLiteral("About"));
  auto* picture = new QLabel(this);
  picture->setPixmap(FolderImages()[fiDeletedFiles].pixmap(32, 32));
  picture->setAlignment(Qt::AlignCenter);
  ProductName = new QLabel(QStringLiteral("Quillfern"), this);
  QFont big = ProductName->font();
  big.setBold(true);
  big.setPointSize(big.pointSize() + 4);
  ProductName->setFont(big);
  ProductName->setAlignment(Qt::AlignCenter);
  Version = new QLabel(QStringLiteral("Version 1.0.0"), this);
  Version->setAlignment(Qt::AlignCenter);
  Maker = new QLabel(QStringLiteral("Copyright \u00A9 ") + QString::fromLatin1(kMakerName), this);
  Maker->setAlignment(Qt::AlignCenter);
  const QString address = QString::fromLatin1(kWebsiteAddress);
  WebLink = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(address), this);
  WebLink->setAlignment(Qt::AlignCenter);
  WebLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // Off so that clicking the link emits linkActivated and only the handler connected below opens
  // it.
  WebLink->setOpenExternalLinks(false);
  // Shows the actions added to the label, here only the copy one, as its right-click menu.
  WebLink->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* copy = new QAction(QStringLiteral("&Copy address"), WebLink);
  WebLink->addAction(copy);
  connect(copy, &QAction::triggered, this, &TAboutDialog::CopyAddress);
  connect(WebLink, &QLabel::linkActivated, this,
          [](const QString& Link) { QDesktopServices::openUrl(QUrl(Link)); });
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(picture);
  layout->addWidget(ProductName);
  layout->addWidget(Version);
  layout->addWidget(Maker);
  layout->addWidget(WebLink);
  layout->addWidget(OKButton, 0, Qt::AlignHCenter);
  // Keeps the laid-out height but at least 260 pixels of width: a hint of 200 by 180 gives a fixed
  // 260 by 180.
  setFixedSize(sizeHint().expandedTo(QSize(260, 0)));
}

void TAboutDialog::CopyAddress() {
  QApplication::clipboard()->setText(QString::fromLatin1(kWebsiteAddress));
}

// The key is not passed on to QDialog, so Escape accepts too and exec reports Accepted however the
// box closes.
void TAboutDialog::keyPressEvent(QKeyEvent*) {
  accept();
}

void TAboutDialog::mousePressEvent(QMouseEvent*) {
  accept();
}

}  // namespace qf
