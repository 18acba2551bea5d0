// Reading a recovered RTF file into paragraphs of formatted runs for the viewer's text page. No
// Qt here: the fuzz targets build it too. Every input gives a result and nothing throws: the
// bytes come from damaged disks, so malformed documents are read as far as they make sense.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

// The look of a run of text. Sizes are in half-points, as RTF keeps them (24 is 12 points).
struct TRtfFormat {
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  uint16_t HalfPoints = 24;
  // 0xRRGGBB from the document's colour table; nothing for the reader's own text colour.
  std::optional<uint32_t> Color;

  bool operator==(const TRtfFormat&) const = default;
};

struct TRtfRun {
  // UTF-8. A line break inside the paragraph (\line) is '\n', a tab '\t'.
  std::string Text;
  TRtfFormat Format;
};

struct TRtfParagraph {
  std::vector<TRtfRun> Runs;  // never an empty run; an empty paragraph has no runs
};

struct TRtfDocument {
  std::vector<TRtfParagraph> Paragraphs;
  // Only the start of the input was read: it was longer than the limit the caller set, or so
  // damaged that its model would have grown far beyond its size.
  bool Cut = false;
};

// No document group nests deeper than this; deeper groups are read as part of the group at this
// depth.
constexpr size_t kRtfMaxDepth = 256;

// The document in Bytes, reading at most Limit bytes of it; nothing when the bytes do not start
// with "{\rtf" (after an optional UTF-8 byte order mark and white space), so that the caller shows
// them as plain text instead. The model's size stays within a small multiple of the bytes read.
std::optional<TRtfDocument> ReadRtf(std::string_view Bytes, size_t Limit = SIZE_MAX);

// Whether Bytes start as an RTF document does; the same test ReadRtf makes.
bool LooksLikeRtf(std::string_view Bytes);

// The document's text without formatting: paragraphs end with '\n'.
std::string RtfPlainText(const TRtfDocument& Document);

// The UTF-8 form of a byte in one of the code pages RTF documents name with \ansicpg; code pages
// this reader does not know are read as 1252, the one Windows writers use most.
std::string_view CodePageCharacter(int CodePage, uint8_t Byte);

}  // namespace qf
