#include "ui/textpreview.h"

#include <QStringDecoder>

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

void LoadTextPreview(QTextDocument& Document, const std::vector<char>& Bytes, const QFont& Font) {
  Document.setDefaultFont(Font);
  Document.setPlainText(PlainText(Bytes));
}

}  // namespace qf
