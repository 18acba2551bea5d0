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
  // The frame markers would start blocks of their own, past the count of lines kept.
  text.replace(QChar(0xFDD0), QChar::ReplacementCharacter);
  text.replace(QChar(0xFDD1), QChar::ReplacementCharacter);
  return text;
}

}  // namespace

TTextPreview LoadTextPreview(QTextDocument& Document, const std::vector<char>& Bytes,
                             const QFont& Font, const TTextBounds& Bounds) {
  const QByteArrayView view(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
  switch (LoadRtfDocument(Document, view, Bytes.size(), Font, Bounds)) {
    case TRtfLoad::Whole:
      return TTextPreview::Whole;
    case TRtfLoad::Cut:
      return TTextPreview::RtfUnread;
    case TRtfLoad::TooLong:
      return TTextPreview::TooManyLines;
    case TRtfLoad::NotRtf:
      break;
  }
  // A preview is never edited: no undo history to keep of building it.
  Document.setUndoRedoEnabled(false);
  Document.setDefaultFont(Font);
  TBoundedText bounded(Bounds);
  bounded.AddLines(PlainText(Bytes));
  Document.setPlainText(bounded.Text());
  return bounded.Cut() ? TTextPreview::TooManyLines : TTextPreview::Whole;
}

}  // namespace qf
