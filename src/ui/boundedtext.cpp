#include "ui/boundedtext.h"

#include <algorithm>

namespace qf {

namespace {

constexpr char16_t kZeroWidthSpace = 0x200B;

// Where the control may break a line of its own accord: blanks and hyphens. Other places the
// line-breaking rules allow (between ideographs, say) are not looked for; a run of them merely
// gets a break opportunity it did not need.
bool BreaksHere(QChar C) {
  return C.isSpace() || C == QLatin1Char('-') || C.unicode() == kZeroWidthSpace;
}

}  // namespace

bool TBoundedText::StartBlock() {
  if (lines_ >= bounds_.Lines) {
    cut_ = true;
    return false;
  }
  ++lines_;
  if (!looks_.empty()) text_ += QLatin1Char('\n');
  looks_.emplace_back();
  inBlock_ = 0;
  linesInBlock_ = 0;
  sinceBreak_ = 0;
  return true;
}

void TBoundedText::Extend(TTextLook Look, qsizetype Length) {
  auto& runs = looks_.back();
  if (!runs.empty() && runs.back().second == Look)
    runs.back().first += Length;
  else
    runs.emplace_back(Length, Look);
}

bool TBoundedText::AddWhole(QStringView Paragraph,
                            const std::vector<std::pair<qsizetype, TTextLook>>& Runs) {
  if (Paragraph.size() > bounds_.BlockLength) return false;
  int since = 0, lines = 0;
  for (const QChar c : Paragraph) {
    if (c == QChar::LineSeparator) {
      ++lines;
      since = 0;
    } else if (BreaksHere(c)) {
      since = 0;
    } else if (++since >= bounds_.RunLength) {
      return false;
    }
  }
  if (lines > bounds_.BlockLines || lines_ + lines > bounds_.Lines) return false;
  text_ += Paragraph;
  if (Runs.empty())
    Extend(nullptr, Paragraph.size());
  else
    for (const auto& [length, look] : Runs) Extend(look, length);
  lines_ += lines;
  linesInBlock_ = lines;
  inBlock_ = Paragraph.size();
  sinceBreak_ = since;
  return true;
}

bool TBoundedText::Add(QStringView Paragraph,
                       const std::vector<std::pair<qsizetype, TTextLook>>& Runs) {
  if (cut_ || !StartBlock()) return false;
  if (AddWhole(Paragraph, Runs)) return true;
  size_t run = 0;
  qsizetype left = Runs.empty() ? Paragraph.size() : Runs.front().first;
  TTextLook look = Runs.empty() ? nullptr : Runs.front().second;
  for (const QChar c : Paragraph) {
    while (left <= 0 && run + 1 < Runs.size()) {
      ++run;
      left = Runs[run].first;
      look = Runs[run].second;
    }
    if (c == QChar::LineSeparator) {
      // A line break past the block's share ends the block instead: the new block is the break.
      if (linesInBlock_ >= bounds_.BlockLines) {
        if (!StartBlock()) return false;
        --left;
        continue;
      }
      if (lines_ >= bounds_.Lines) {
        cut_ = true;
        return false;
      }
      ++lines_;
      ++linesInBlock_;
    } else if (!c.isLowSurrogate() && inBlock_ >= bounds_.BlockLength && !StartBlock()) {
      // A block ends between two characters, never inside a surrogate pair.
      return false;
    }
    text_ += c;
    Extend(look, 1);
    --left;
    ++inBlock_;
    if (BreaksHere(c) || c == QChar::LineSeparator) {
      sinceBreak_ = 0;
    } else if (++sinceBreak_ >= bounds_.RunLength && !c.isHighSurrogate()) {
      text_ += QChar(kZeroWidthSpace);
      Extend(look, 1);
      ++inBlock_;
      sinceBreak_ = std::max(bounds_.RunLength - bounds_.BreakStep, 0);
    }
  }
  return true;
}

bool TBoundedText::AddLines(const QString& Text) {
  qsizetype start = 0;
  const qsizetype n = Text.size();
  for (qsizetype i = 0; i <= n; ++i) {
    const char16_t c = i < n ? Text[i].unicode() : u'\n';
    if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator) continue;
    if (!Add(QStringView(Text).mid(start, i - start))) return false;
    if (c == u'\r' && i + 1 < n && Text[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  return true;
}

}  // namespace qf
