#include "ui/textpreview.h"

#include <QStringDecoder>

#include "ui/rtfdocument.h"

namespace qf {

namespace {

QString PlainText(const std::vector<char>& Bytes) {
  const QByteArrayView view(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(view);
  if (utf8.hasError()) {
    QStringDecoder cp1252("windows-1252");
    text = cp1252.isValid() ? cp1252.decode(view) : QString::fromLatin1(view);
  }
  // A NUL would end the text for some of the control's consumers; binary files are full of them.
  text.replace(QChar(0), QChar(0x2400));
  return text;
}

}  // namespace

bool LoadTextPreview(QTextDocument& Document, const std::vector<char>& Bytes, const QFont& Font) {
  const QByteArrayView view(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
  switch (LoadRtfDocument(Document, view, Bytes.size(), Font)) {
    case TRtfLoad::Whole:
      return true;
    case TRtfLoad::Cut:
      return false;
    case TRtfLoad::NotRtf:
      break;
  }
  Document.setDefaultFont(Font);
  Document.setPlainText(PlainText(Bytes));
  return true;
}

}  // namespace qf
