// What a check of a file's content finds: whole, damaged from a byte on, or not checked, and the
// type it took the file for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qf::content {

// The types a check knows the structure of. Unknown: no check applies, the verdict is "not
// checked".
enum class TContentType { Unknown, Jpeg, Png, Gif, Bmp, Tiff, Pdf, Zip, Mp4, Mp3, Text, Rtf };

// The short name ("jpeg", "png", ...; "" for Unknown): the content scan's folder for the type,
// the listings' field.
std::string_view TypeName(TContentType Type);
// The file-name ending a found file of the type gets (".jpg", ...; "" for Unknown).
std::string_view TypeExtension(TContentType Type);

enum class TVerdictKind { NotChecked, Whole, Damaged };

struct TVerdict {
  TVerdictKind Kind = TVerdictKind::NotChecked;
  TContentType Type = TContentType::Unknown;
  // Damaged: the first byte at which the structure no longer holds (a length running past the
  // end, a checksum that fails over a block starting there, the scan data a decoder stops in).
  uint64_t DamagedFrom = 0;
  // Whole: where the structure ends, its last byte + 1. A file may hold bytes past it (a camera's
  // padding); a stretch the content scan follows is cut there.
  uint64_t End = 0;
  // What failed, for the log and the report ("chunk IDAT's CRC does not match"); empty when whole.
  std::string Why;
};

// "whole", "damaged from byte N", "not checked": the words every front end shows.
std::string VerdictText(const TVerdict& Verdict);

}  // namespace qf::content
