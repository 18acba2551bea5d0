#include "ui/viewerdlg.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "disk/entrystream.h"
#include "ui/hexdump.h"
#include "ui/textpreview.h"

namespace qf {

TViewerDialog::TViewerDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("ViewerDialog"));
  setWindowTitle(QStringLiteral("View"));
  resize(696, 532);
  Notebook1 = new QStackedWidget(this);
  TextPage = new QWidget;
  TextPage->setObjectName(QStringLiteral("text"));
  HexPage = new QWidget;
  HexPage->setObjectName(QStringLiteral("hex"));
  RichEdit1 = new QTextEdit(TextPage);
  RichEdit1->setReadOnly(true);
  RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TextNote = new QLabel(TextPage);
  TextNote->setWordWrap(true);
  TextNote->hide();
  auto* text = new QVBoxLayout(TextPage);
  text->setContentsMargins(0, 0, 0, 0);
  text->addWidget(TextNote);
  text->addWidget(RichEdit1);
  Hexdump1 = new THexDump(HexPage);
  Hexdump1->SetBorder(bsSingle);
  auto* hex = new QVBoxLayout(HexPage);
  hex->setContentsMargins(0, 0, 0, 0);
  hex->addWidget(Hexdump1);
  Notebook1->addWidget(TextPage);
  Notebook1->addWidget(HexPage);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Notebook1);
}

TViewerDialog::~TViewerDialog() {
  Hexdump1->SetStream(nullptr);
  // The control lets go of the preview's document before the document goes.
  RichEdit1->setDocument(nullptr);
}

void TViewerDialog::Run() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  exec();
  // The stream goes with the preview; the hex control gets a new one before it shows again.
  Hexdump1->SetStream(nullptr);
  stream_.reset();
}

void TViewerDialog::ViewAsHex(TCustomDrive& Drive, const std::string& FileName,
                              uint64_t StartCluster, uint64_t Size, uint8_t FatChoice) {
  Hexdump1->setEnabled(false);
  setWindowTitle(QStringLiteral("View as hex: ") + QString::fromStdString(FileName));
  stream_ = std::make_unique<TEntryStream>(Drive.OpenReader(StartCluster, Size, FatChoice, false));
  Hexdump1->SetStream(stream_.get());
  Hexdump1->setEnabled(true);
  Notebook1->setCurrentWidget(HexPage);
  Run();
}

void TViewerDialog::ViewAsText(TCustomDrive& Drive, const std::string& FileName,
                               uint64_t StartCluster, uint64_t Size, uint8_t FatChoice) {
  Hexdump1->setEnabled(false);
  setWindowTitle(QStringLiteral("View as text: ") + QString::fromStdString(FileName));
  stream_ = std::make_unique<TEntryStream>(Drive.OpenReader(StartCluster, Size, FatChoice, false));
  RichEdit1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The whole file up to the limit, read in pieces so that a stream shorter than its size ends
  // the reading rather than leaving a gap of nothing.
  const int32_t size = std::max<int32_t>(stream_->GetSize(), 0);
  const uint32_t wanted = std::min<uint32_t>(static_cast<uint32_t>(size), kTextLimit);
  std::vector<char> bytes(wanted);
  uint32_t got = 0;
  while (got < wanted) {
    const int32_t n = stream_->Read(bytes.data() + got, static_cast<int32_t>(wanted - got));
    if (n <= 0) break;
    got += static_cast<uint32_t>(n);
  }
  bytes.resize(got);
  // Each preview builds a document of its own, away from the control, and then hands it over.
  // Filled in place, a document the control had already laid out once would be laid out again
  // line by line as the text went in (half a minute for a large file) while the formats laid
  // over its blocks afterwards were never laid out at all: the page stayed blank. A document
  // new to the control is laid out in steps, from the top, as it is shown.
  auto document = std::make_unique<QTextDocument>();
  const TTextPreview fit = LoadTextPreview(*document, bytes, RichEdit1->font(), Bounds);
  RichEdit1->setDocument(document.get());
  document_ = std::move(document);
  RichEdit1->moveCursor(QTextCursor::Start);
  QStringList notes;
  if (static_cast<uint32_t>(size) > wanted)
    notes << QStringLiteral("Only the first %1 MB of this %2-byte file are shown.")
                 .arg(kTextLimit >> 20)
                 .arg(size);
  if (fit == TTextPreview::RtfUnread)
    notes << QStringLiteral(
        "This rich-text document is shown only in part: the rest could not be read.");
  else if (fit == TTextPreview::TooManyLines)
    notes << QStringLiteral("Only the first %L1 lines are shown.").arg(Bounds.Lines);
  TextNote->setText(notes.join(QLatin1Char(' ')));
  TextNote->setVisible(!notes.isEmpty());
  Notebook1->setCurrentWidget(TextPage);
  Run();
}

void TViewerDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Notebook1->currentWidget() == TextPage)
    RichEdit1->setFocus();
  else
    Hexdump1->setFocus();
}

// Escape closes the dialog whichever control has the focus.
void TViewerDialog::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(Event);
}

}  // namespace qf
