#include "ui/rtfdocument.h"

#include <QColor>
#include <QTextCharFormat>
#include <QTextCursor>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf {

namespace {

// Text as QTextCursor::insertText may take it: it would start a new block at a line feed or a
// paragraph separator and a frame at its frame markers, which belong to the model alone.
void MakeInsertable(QString& Text) {
  for (QChar& c : Text) {
    const char16_t u = c.unicode();
    if (u == u'\n' || u == u'\r' || u == QChar::ParagraphSeparator)
      c = QChar::LineSeparator;
    else if (u == 0xFDD0 || u == 0xFDD1 || u == QChar::ObjectReplacementCharacter)
      c = QChar::ReplacementCharacter;
  }
}

// The character formats of a document's runs. A document uses a handful of looks over and over;
// making each once saves building a format's properties for every run.
class TFormats {
 public:
  explicit TFormats(const QString& Family) { base_.setFontFamilies({Family}); }

  const QTextCharFormat& Get(const TRtfFormat& Look) {
    if (last_ < made_.size() && made_[last_].first == Look) return made_[last_].second;
    for (size_t i = 0; i < made_.size(); ++i)
      if (made_[i].first == Look) {
        last_ = i;
        return made_[i].second;
      }
    // A damaged document could use thousands of looks; the oldest ones are made again if needed.
    if (made_.size() >= kKept) made_.erase(made_.begin());
    QTextCharFormat format = base_;
    format.setFontPointSize(Look.HalfPoints / 2.0);
    format.setFontWeight(Look.Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(Look.Italic);
    format.setFontUnderline(Look.Underline);
    if (Look.Color) format.setForeground(QColor(QRgb(*Look.Color)));
    made_.emplace_back(Look, format);
    last_ = made_.size() - 1;
    return made_.back().second;
  }

 private:
  static constexpr size_t kKept = 32;
  QTextCharFormat base_;
  std::vector<std::pair<TRtfFormat, QTextCharFormat>> made_;
  size_t last_ = 0;
};

// UTF-16 units of the model's text, which is well-formed UTF-8: one for each lead byte, two for
// the characters beyond U+FFFF.
qsizetype Utf16Length(const std::string& Utf8) {
  qsizetype units = 0;
  for (const char c : Utf8) {
    const auto b = static_cast<unsigned char>(c);
    units += (b & 0xC0) != 0x80;
    units += b >= 0xF0;
  }
  return units;
}

}  // namespace

void FillRtfDocument(QTextDocument& Document, const TRtfDocument& Model, const QFont& Font) {
  Document.clear();
  // A preview is never edited: no undo history to keep of building it.
  Document.setUndoRedoEnabled(false);
  Document.setDefaultFont(Font);
  TFormats formats(Font.family());
  QTextCursor cursor(&Document);
  cursor.beginEditBlock();
  bool first = true;
  std::string utf8;
  std::vector<qsizetype> lengths;
  for (const TRtfParagraph& paragraph : Model.Paragraphs) {
    if (!first) cursor.insertBlock();
    first = false;
    // The paragraph's text is converted at once; each run is inserted as a view into it, which
    // spares a string for every run.
    utf8.clear();
    lengths.clear();
    for (const TRtfRun& run : paragraph.Runs) {
      utf8 += run.Text;
      lengths.push_back(Utf16Length(run.Text));
    }
    QString text = QString::fromStdString(utf8);
    MakeInsertable(text);
    qsizetype at = 0;
    for (size_t r = 0; r < paragraph.Runs.size(); ++r) {
      cursor.insertText(QString::fromRawData(text.constData() + at, lengths[r]),
                        formats.Get(paragraph.Runs[r].Format));
      at += lengths[r];
    }
  }
  cursor.endEditBlock();
}

TRtfLoad LoadRtfDocument(QTextDocument& Document, QByteArrayView Bytes, size_t Limit,
                         const QFont& Font) {
  const std::optional<TRtfDocument> model =
      ReadRtf(std::string_view(Bytes.data(), static_cast<size_t>(Bytes.size())), Limit);
  if (!model) return TRtfLoad::NotRtf;
  FillRtfDocument(Document, *model, Font);
  return model->Cut ? TRtfLoad::Cut : TRtfLoad::Whole;
}

}  // namespace qf
