// The check of an MP4, QuickTime (MOV) or 3GP file: a sequence of boxes whose sizes add up, the
// first an "ftyp" (or, in a QuickTime file from before that box existed, another box of a known
// type), a "moov" among them, and every chunk offset in moov's sample tables landing inside an
// "mdat". The media data itself carries no checksum; what can be checked is that the boxes and
// the tables that point into them agree.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "content/bytewindow.h"
#include "content/checkers.h"

namespace qf::content {

namespace {

// The box types that stand at a file's top level.
constexpr std::array<const char*, 16> kTopLevel{"ftyp", "moov", "mdat", "free", "skip", "wide",
                                                "uuid", "pdin", "moof", "mfra", "meta", "styp",
                                                "sidx", "ssix", "prft", "pnot"};
// The boxes on the way from moov to the chunk offset tables.
constexpr std::array<const char*, 5> kToTables{"trak", "mdia", "minf", "stbl", "edts"};

bool OneOf(const char* Type, const auto& List) {
  return std::any_of(List.begin(), List.end(),
                     [&](const char* Known) { return std::memcmp(Type, Known, 4) == 0; });
}

struct TBox {
  uint64_t Start = 0;
  uint64_t Payload = 0;  // where the box's content begins, after its header
  uint64_t End = 0;
  char Type[5] = {};
};

enum class TRead { Ok, Short, Aborted, Malformed };

// The box whose header is at Start, within a parent ending at Limit. A size of 0 runs to Limit.
TRead ReadBox(TByteWindow& W, uint64_t Start, uint64_t Limit, TBox& Box) {
  uint8_t h[16];
  if (!W.Get(Start, h, 8)) return W.Aborted() ? TRead::Aborted : TRead::Short;
  Box.Start = Start;
  std::memcpy(Box.Type, h + 4, 4);
  uint64_t size = Be32(h);
  uint64_t header = 8;
  if (size == 1) {
    if (!W.Get(Start, h, 16)) return W.Aborted() ? TRead::Aborted : TRead::Short;
    size = Be64(h + 8);
    header = 16;
  } else if (size == 0) {
    size = Limit - Start;
  }
  if (size < header) return TRead::Malformed;
  Box.Payload = Start + header;
  Box.End = Start + size;
  return TRead::Ok;
}

struct TOffsetTable {
  uint64_t Box = 0;      // the stco or co64 box, for the verdict
  uint64_t Entries = 0;  // where its offsets begin
  uint64_t Count = 0;
  bool Wide = false;
};

// Walks a container's children for the chunk offset tables, checking that each child lies
// within its parent. Returns the offset of the first child that does not, or 0.
uint64_t FindTables(TByteWindow& W, uint64_t From, uint64_t To, std::vector<TOffsetTable>& Tables,
                    int Depth, bool& Aborted) {
  for (uint64_t at = From; at + 8 <= To;) {
    TBox box;
    const TRead r = ReadBox(W, at, To, box);
    if (r == TRead::Aborted) {
      Aborted = true;
      return 0;
    }
    if (r != TRead::Ok || box.End > To) return at;
    if (std::memcmp(box.Type, "stco", 4) == 0 || std::memcmp(box.Type, "co64", 4) == 0) {
      uint8_t head[8];
      if (!W.Get(box.Payload, head, 8)) {
        Aborted = W.Aborted();
        return at;
      }
      TOffsetTable t{at, box.Payload + 8, Be32(head + 4), box.Type[0] == 'c'};
      if (t.Entries + t.Count * (t.Wide ? 8 : 4) > box.End) return at;
      Tables.push_back(t);
    } else if (Depth < 8 && OneOf(box.Type, kToTables)) {
      if (const uint64_t bad = FindTables(W, box.Payload, box.End, Tables, Depth + 1, Aborted))
        return bad;
      if (Aborted) return 0;
    }
    at = box.End;
  }
  return 0;
}

}  // namespace

TVerdict CheckMp4(IByteSource& Source) {
  TByteWindow w(Source);
  const uint64_t size = w.Size();
  std::vector<std::pair<uint64_t, uint64_t>> media;  // each mdat's content
  std::vector<TOffsetTable> tables;
  bool haveMoov = false;
  uint64_t at = 0;
  while (at < size) {
    TBox box;
    const TRead r = ReadBox(w, at, size, box);
    if (r == TRead::Aborted) return {};
    if (r == TRead::Short) return Damaged(at, "a box header runs past the end");
    // A type outside the list is taken for a box still when it reads as one (four printable
    // characters, a size within the file); anything else is what follows the last box, which is
    // not the file's: a stretch the content scan follows ends there.
    const bool known = OneOf(box.Type, kTopLevel);
    const bool printable =
        std::all_of(box.Type, box.Type + 4, [](char c) { return c >= 0x20 && c < 0x7F; });
    if (r == TRead::Malformed || (!known && (!printable || box.End > size))) {
      if (at == 0) return Damaged(0, "the file does not begin with a box");
      break;
    }
    if (at == 0 && !known) return Damaged(0, "the file does not begin with a box of a known type");
    // A second "ftyp" or "moov" is the start of another file, as when the content scan follows one
    // movie that was written right after another.
    if (at > 0 && (std::memcmp(box.Type, "ftyp", 4) == 0 ||
                   (haveMoov && std::memcmp(box.Type, "moov", 4) == 0)))
      break;
    if (box.End > size) {
      // The media data is the bulk of the file: what of it there is, is there.
      if (std::memcmp(box.Type, "mdat", 4) == 0) return Damaged(size, "the media data is cut");
      return Damaged(at, std::string("box ") + box.Type + " runs past the end");
    }
    if (std::memcmp(box.Type, "mdat", 4) == 0) media.emplace_back(box.Payload, box.End);
    if (std::memcmp(box.Type, "moov", 4) == 0) {
      haveMoov = true;
      bool aborted = false;
      if (const uint64_t bad = FindTables(w, box.Payload, box.End, tables, 0, aborted))
        return Damaged(bad, "a box inside moov does not fit in its parent");
      if (aborted) return {};
    }
    at = box.End;
  }
  if (!haveMoov) return Damaged(at, "the movie box (moov) is missing");

  // Every chunk the tables name lies in media data.
  std::sort(media.begin(), media.end());
  std::vector<uint8_t> piece;
  for (const TOffsetTable& t : tables) {
    const size_t width = t.Wide ? 8 : 4;
    constexpr uint64_t kPerRead = 16384;
    for (uint64_t i = 0; i < t.Count; i += kPerRead) {
      const uint64_t n = std::min(kPerRead, t.Count - i);
      piece.resize(n * width);
      if (!w.Get(t.Entries + i * width, piece.data(), piece.size()))
        return w.Aborted() ? TVerdict{} : Damaged(t.Box, "a chunk offset table runs past the end");
      for (uint64_t k = 0; k < n; ++k) {
        const uint64_t offset = t.Wide ? Be64(&piece[k * 8]) : Be32(&piece[k * 4]);
        auto it = std::upper_bound(media.begin(), media.end(), std::make_pair(offset, UINT64_MAX));
        const bool inside =
            it != media.begin() && offset >= std::prev(it)->first && offset < std::prev(it)->second;
        if (!inside)
          return Damaged(std::min(t.Box, offset), "a chunk offset points outside the media data");
      }
    }
  }
  TVerdict v;
  v.Kind = TVerdictKind::Whole;
  v.End = at;
  return v;
}

}  // namespace qf::content
