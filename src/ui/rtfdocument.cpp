#include "ui/rtfdocument.h"

#include "ui/boundedtext.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextLayout>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf {

namespace {

// Text as the document may take it: a line feed or a paragraph separator would start a new block
// and the frame markers a frame, and blocks belong to the model's paragraphs alone.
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

bool FillRtfDocument(QTextDocument& Document, const TRtfDocument& Model, const QFont& Font,
                     const TTextBounds& Bounds) {
  Document.clear();
  // A preview is never edited: no undo history to keep of building it.
  Document.setUndoRedoEnabled(false);
  Document.setDefaultFont(Font);
  // The text goes in at once and the looks are laid over it block by block, as a syntax
  // highlighter's are: a document of hundreds of thousands of runs would otherwise spend seconds
  // making a fragment of its own for each.
  TBoundedText bounded(Bounds);
  std::vector<std::pair<qsizetype, TTextLook>> looks;
  std::string utf8;
  for (const TRtfParagraph& paragraph : Model.Paragraphs) {
    utf8.clear();
    looks.clear();
    for (const TRtfRun& run : paragraph.Runs) {
      utf8 += run.Text;
      const qsizetype length = Utf16Length(run.Text);
      // Neighbours that look alike are one range.
      if (!looks.empty() && *looks.back().second == run.Format)
        looks.back().first += length;
      else
        looks.emplace_back(length, &run.Format);
    }
    QString text = QString::fromStdString(utf8);
    MakeInsertable(text);
    if (!bounded.Add(text, looks)) break;
  }
  Document.setPlainText(bounded.Text());
  TFormats formats(Font.family());
  QTextBlock block = Document.begin();
  for (const auto& runs : bounded.Looks()) {
    if (!block.isValid()) break;
    QList<QTextLayout::FormatRange> ranges;
    ranges.reserve(static_cast<qsizetype>(runs.size()));
    qsizetype at = 0;
    for (const auto& [length, look] : runs) {
      if (look) ranges.append({static_cast<int>(at), static_cast<int>(length), formats.Get(*look)});
      at += length;
    }
    block.layout()->setFormats(ranges);
    block = block.next();
  }
  return !bounded.Cut();
}

TRtfLoad LoadRtfDocument(QTextDocument& Document, QByteArrayView Bytes, size_t Limit,
                         const QFont& Font, const TTextBounds& Bounds) {
  const std::optional<TRtfDocument> model =
      ReadRtf(std::string_view(Bytes.data(), static_cast<size_t>(Bytes.size())), Limit);
  if (!model) return TRtfLoad::NotRtf;
  if (!FillRtfDocument(Document, *model, Font, Bounds)) return TRtfLoad::TooLong;
  return model->Cut ? TRtfLoad::Cut : TRtfLoad::Whole;
}

}  // namespace qf
