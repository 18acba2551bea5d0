// Reading arbitrary bytes as an RTF document, whole and cut at a limit taken from the input, and
// checking what the model promises: runs of valid UTF-8 text and a size near the input's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "io/helpers.h"
#include "text/rtfreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
  // The first byte, when there is one, also picks a limit somewhere inside the input.
  const size_t limit = Size > 0 ? Size * Data[0] / 255 : 0;
  for (const size_t cap : {Size, limit}) {
    const auto doc = qf::ReadRtf(bytes, cap);
    if (!doc) continue;
    size_t model = 0;
    for (const qf::TRtfParagraph& paragraph : doc->Paragraphs) {
      model += sizeof paragraph;
      for (const qf::TRtfRun& run : paragraph.Runs) {
        if (run.Text.empty() || qf::ToValidUtf8(run.Text) != run.Text) std::abort();
        model += sizeof run + run.Text.size();
      }
    }
    if (model > 8 * std::min(cap, Size) + 4096) std::abort();
    if (cap < Size && !doc->Cut) std::abort();
    qf::RtfPlainText(*doc);
  }
  return 0;
}
