// The text the viewer's text page lays out, kept within what a text control lays out quickly. A
// line without a place to break it costs the control time that grows with the square of its
// length (an 800 KB line took half a minute), and every block and line costs it memory (a 16 MB
// document of empty paragraphs took 2 GB): so a long run without a break gets invisible break
// opportunities, a long paragraph goes on in a new block, and the document ends after a number
// of lines, said to the user.
#pragma once

#include <QString>
#include <cstddef>
#include <utility>
#include <vector>

#include "text/rtfreader.h"

namespace qf {

struct TTextBounds {
  // Characters in a row without a break opportunity, after which one (U+200B, which shows as
  // nothing) is put in: the control then never looks further than this for a place to break.
  // Far more than any word or path, which keep their text as it is.
  int RunLength = 256;
  // While such a run goes on, a break opportunity every this many characters: few enough that
  // the run fills its wrapped lines as one broken anywhere would, but for a character or two.
  int BreakStep = 16;
  // UTF-16 units of one block: a block is laid out as a whole, so a longer paragraph goes on in
  // the next block.
  int BlockLength = 16384;
  // Forced line breaks (U+2028) in one block, for the same reason.
  int BlockLines = 1024;
  // Lines of the whole document: its blocks and the forced line breaks in them.
  int Lines = 300000;
};

// A look of a run: nullptr for plain text.
using TTextLook = const TRtfFormat*;

// The document's text, built paragraph by paragraph within the bounds, with the looks of the
// runs of each block it was made into.
class TBoundedText {
 public:
  explicit TBoundedText(const TTextBounds& Bounds = {}) : bounds_(Bounds) {}

  // Appends Paragraph as the next block (or blocks). Runs gives the looks: UTF-16 lengths in
  // order, covering the paragraph; empty for plain text. False when the bounds ended the
  // document in or before this paragraph: nothing more is taken then.
  bool Add(QStringView Paragraph, const std::vector<std::pair<qsizetype, TTextLook>>& Runs = {});
  // Plain text: one paragraph per line, lines ended as a text control ends them (CR LF, LF, CR,
  // U+2029).
  bool AddLines(const QString& Text);

  // The blocks, separated by line feeds, as setPlainText takes them.
  const QString& Text() const { return text_; }
  // The runs of each block, neighbours that look alike joined; the lengths count the break
  // opportunities put in.
  const std::vector<std::vector<std::pair<qsizetype, TTextLook>>>& Looks() const { return looks_; }
  int Blocks() const { return static_cast<int>(looks_.size()); }
  // The document was longer than the bounds: its end is not in Text.
  bool Cut() const { return cut_; }

 private:
  bool StartBlock();
  // Appends Paragraph at once when it needs no break, block end or cut: the common case, and
  // far quicker than a character at a time. False when it needs one of them.
  bool AddWhole(QStringView Paragraph, const std::vector<std::pair<qsizetype, TTextLook>>& Runs);
  void Extend(TTextLook Look, qsizetype Length);

  TTextBounds bounds_;
  QString text_;
  std::vector<std::vector<std::pair<qsizetype, TTextLook>>> looks_;
  bool cut_ = false;
  int lines_ = 0;
  qsizetype inBlock_ = 0;
  int linesInBlock_ = 0;
  int sinceBreak_ = 0;
};

}  // namespace qf
