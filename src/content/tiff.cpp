// The check of a TIFF file: the byte order and the chain of IFDs, every entry's data, and the
// strips or tiles the IFDs point to, all within the file. Nothing in a TIFF need be in order, so
// the file ends at the furthest byte any of them reaches.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "content/checkers.h"
#include "content/window.h"

namespace qf::content {

namespace {

// The sizes of TIFF's field types 1 to 13 (BYTE ... IFD8), in bytes; 0 for a type TIFF does not
// define, whose data a reader passes over.
constexpr uint8_t kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
// A file with more IFDs than this is taken for one whose chain runs in a circle.
constexpr size_t kMostIfds = 4096;
// More entries than this in one array of strip offsets is not a picture's.
constexpr uint32_t kMostStrips = 1u << 22;

enum : uint16_t {
  kStripOffsets = 273,
  kStripByteCounts = 279,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kSubIfds = 330,
  kJpegOffset = 513,
  kJpegLength = 514,
  kExifIfd = 34665,
  kGpsIfd = 34853,
  kInteropIfd = 40965,
};

class TTiffCheck {
 public:
  explicit TTiffCheck(IByteSource& Source) : w_(Source) {}
  TVerdict Run();

 private:
  struct TEntry {
    uint64_t Where;  // the entry's own 12 bytes
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint64_t Data;  // where its values lie: inside the entry, or at its offset
  };

  // Notes damage found at From; the earliest is the verdict's.
  void Fault(uint64_t From, std::string Why) {
    if (!damaged_ || From < from_) {
      from_ = From;
      why_ = std::move(Why);
    }
    damaged_ = true;
  }
  // A piece of Length bytes at Start, which the entry at Entry points to, must lie in the file.
  bool Covers(uint64_t Entry, uint64_t Start, uint64_t Length, const char* What);
  bool ReadIfd(uint64_t Offset, uint64_t PointedFrom, std::vector<uint64_t>& Next);
  // The Index-th value of an entry of SHORT or LONG values.
  bool Value(const TEntry& E, uint32_t Index, uint32_t& Out);

  TReadWindow w_;
  bool big_ = false;
  uint64_t end_ = 8;
  bool damaged_ = false;
  uint64_t from_ = 0;
  std::string why_;
};

bool TTiffCheck::Covers(uint64_t Entry, uint64_t Start, uint64_t Length, const char* What) {
  if (Start > w_.Size() || Length > w_.Size() - Start) {
    // The piece may be cut by the file's end, or the entry pointing to it may be what is wrong:
    // the damage begins no later than either.
    Fault(std::min({Entry, Start, w_.Size()}),
          std::string(What) + " runs past the end of the file");
    return false;
  }
  end_ = std::max(end_, Start + Length);
  return true;
}

bool TTiffCheck::Value(const TEntry& E, uint32_t Index, uint32_t& Out) {
  if (E.Type == 3) {
    uint16_t v = 0;
    if (!w_.U16(E.Data + 2ull * Index, big_, v)) return false;
    Out = v;
    return true;
  }
  return w_.U32(E.Data + 4ull * Index, big_, Out);
}

bool TTiffCheck::ReadIfd(uint64_t Offset, uint64_t PointedFrom, std::vector<uint64_t>& Next) {
  uint16_t count = 0;
  if (!w_.U16(Offset, big_, count)) {
    if (!w_.GaveUp())
      Fault(std::min(PointedFrom, w_.Size()), "an IFD lies past the end of the file");
    return false;
  }
  if (count == 0) {
    Fault(Offset, "an IFD has no entries");
    return false;
  }
  const uint64_t length = 2 + 12ull * count + 4;
  if (!Covers(PointedFrom, Offset, length, "an IFD")) return false;
  std::vector<TEntry> entries;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t where = Offset + 2 + 12ull * i;
    TEntry e{where, 0, 0, 0, where + 8};
    uint32_t value = 0;
    if (!w_.U16(where, big_, e.Tag) || !w_.U16(where + 2, big_, e.Type) ||
        !w_.U32(where + 4, big_, e.Count) || !w_.U32(where + 8, big_, value))
      return false;
    const uint64_t unit = e.Type < std::size(kTypeSize) ? kTypeSize[e.Type] : 0;
    const uint64_t bytes = unit * e.Count;
    if (bytes > 4) {
      e.Data = value;
      if (!Covers(where, e.Data, bytes, "an entry's data")) continue;
    }
    if (unit != 0) entries.push_back(e);
  }
  uint32_t next = 0;
  if (!w_.U32(Offset + 2 + 12ull * count, big_, next)) return false;
  if (next != 0) Next.push_back(next);

  auto find = [&](uint16_t Tag) -> const TEntry* {
    for (const TEntry& e : entries)
      if (e.Tag == Tag) return &e;
    return nullptr;
  };
  // The pixels: each strip or tile, at its offset, of its byte count.
  for (auto [offsetsTag, countsTag] :
       {std::pair{kStripOffsets, kStripByteCounts}, std::pair{kTileOffsets, kTileByteCounts}}) {
    const TEntry* offsets = find(offsetsTag);
    if (!offsets) continue;
    const TEntry* counts = find(countsTag);
    if ((offsets->Type != 3 && offsets->Type != 4) || offsets->Count > kMostStrips) {
      Fault(offsets->Where, "the strip offsets are not SHORT or LONG values");
      continue;
    }
    if (counts && ((counts->Type != 3 && counts->Type != 4) || counts->Count != offsets->Count)) {
      Fault(counts->Where, "the strip byte counts do not match the strip offsets");
      continue;
    }
    for (uint32_t i = 0; i < offsets->Count; ++i) {
      uint32_t start = 0, length = 0;
      if (!Value(*offsets, i, start) || (counts && !Value(*counts, i, length))) return false;
      if (!Covers(offsets->Where, start, length, "a strip")) break;
    }
  }
  // An embedded JPEG thumbnail, as in EXIF's IFD 1.
  if (const TEntry* jpeg = find(kJpegOffset)) {
    uint32_t start = 0, length = 0;
    if (Value(*jpeg, 0, start)) {
      if (const TEntry* l = find(kJpegLength); l && Value(*l, 0, length))
        Covers(jpeg->Where, start, length, "the embedded JPEG");
    }
  }
  // IFDs hanging off this one.
  for (uint16_t tag : {kSubIfds, kExifIfd, kGpsIfd, kInteropIfd}) {
    const TEntry* e = find(tag);
    if (!e || (e->Type != 4 && e->Type != 13)) continue;
    for (uint32_t i = 0; i < e->Count && i < 64; ++i) {
      uint32_t at = 0;
      if (!w_.U32(e->Data + 4ull * i, big_, at)) return false;
      if (at != 0) Next.push_back(at);
    }
  }
  return true;
}

TVerdict TTiffCheck::Run() {
  const uint8_t* head = w_.At(0, 8);
  if (!head) {
    if (w_.GaveUp()) return {};
    TVerdict v;
    v.Kind = TVerdictKind::Damaged;
    v.Why = "the file ends inside the TIFF header";
    return v;
  }
  if (head[0] == 'I' && head[1] == 'I') {
    big_ = false;
  } else if (head[0] == 'M' && head[1] == 'M') {
    big_ = true;
  } else {
    Fault(0, "no TIFF byte order mark");
  }
  uint16_t magic = 0;
  uint32_t first = 0;
  if (!damaged_ && (!w_.U16(2, big_, magic) || magic != 42))
    Fault(2, "the TIFF header's 42 is missing");
  if (!damaged_ && w_.U32(4, big_, first) && first < 8)
    Fault(4, "the first IFD lies inside the header");
  // The IFDs are followed breadth first; the pointer to each is remembered with it, since a
  // pointer past the end may be where the damage is.
  std::vector<std::pair<uint64_t, uint64_t>> todo;
  if (!damaged_) todo.push_back({first, 4});
  std::set<uint64_t> seen;
  while (!todo.empty() && !damaged_) {
    const auto [offset, from] = todo.front();
    todo.erase(todo.begin());
    if (!seen.insert(offset).second) {
      Fault(from, "the IFDs point back to one already read");
      break;
    }
    if (seen.size() > kMostIfds) {
      Fault(from, "more IFDs than any picture has");
      break;
    }
    std::vector<uint64_t> next;
    if (!ReadIfd(offset, from, next)) {
      if (w_.GaveUp()) return {};
      if (!damaged_) Fault(offset, "an IFD cannot be read");
      break;
    }
    // The next IFD's pointer is the last four bytes of the IFD; others point from its entries.
    for (uint64_t n : next) todo.push_back({n, offset});
  }
  if (w_.GaveUp()) return {};
  TVerdict v;
  if (damaged_) {
    v.Kind = TVerdictKind::Damaged;
    v.DamagedFrom = from_;
    v.Why = why_;
    return v;
  }
  v.Kind = TVerdictKind::Whole;
  v.End = end_;
  return v;
}

}  // namespace

TVerdict CheckTiff(IByteSource& Source) {
  TTiffCheck check(Source);
  return check.Run();
}

}  // namespace qf::content
