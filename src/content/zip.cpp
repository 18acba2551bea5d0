// The check of a ZIP file and of the formats built on it (DOCX, XLSX, PPTX, ODT, EPUB, JAR). The
// archive is followed from its first byte as its writer laid it out: each member's local header and
// data (stored members summed with CRC-32, deflated ones inflated and the output summed), then the
// central directory, whose every entry must name a member found on the way with the same CRC and
// sizes, then the end-of-central-directory record and its comment. Walking forward rather than
// starting from the record at the end is what lets the content scan use the same check: there the
// source runs on past the archive, and End is where the record's comment stops.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "content/bytewindow.h"
#include "content/checkers.h"

namespace qf::content {

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kLocator64Sig = 0x07064b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr uint32_t kFull32 = 0xFFFFFFFF;

struct TMember {
  uint32_t Crc = 0;
  uint64_t Packed = 0;
  uint64_t Unpacked = 0;
  std::string Name;
  bool Referenced = false;
};

TVerdict Aborted() {
  return {};
}

// The ZIP64 sizes in an extra field, in the order the format gives them: each present only where
// the fixed field holds all ones (a local header's carries both sizes whenever it is there).
void ReadZip64Extra(const std::vector<uint8_t>& Extra, bool Local, uint64_t& Unpacked,
                    uint64_t& Packed, uint64_t* HeaderOffset, bool& Found) {
  Found = false;
  size_t at = 0;
  while (at + 4 <= Extra.size()) {
    const uint16_t id = Le16(&Extra[at]);
    const uint16_t len = Le16(&Extra[at + 2]);
    const size_t data = at + 4;
    if (data + len > Extra.size()) return;
    if (id == 0x0001) {
      Found = true;
      size_t p = data;
      auto take = [&](uint64_t& Field, bool Wanted) {
        if (Wanted && p + 8 <= data + len) {
          Field = Le64(&Extra[p]);
          p += 8;
        }
      };
      const bool both = Local && len >= 16;
      take(Unpacked, both || Unpacked == kFull32);
      take(Packed, both || Packed == kFull32);
      if (HeaderOffset) take(*HeaderOffset, *HeaderOffset == kFull32);
      return;
    }
    at = data + len;
  }
}

}  // namespace

TVerdict CheckZip(IByteSource& Source) {
  TByteWindow w(Source);
  const uint64_t size = w.Size();
  std::map<uint64_t, TMember> members;  // by the offset of the local header
  uint64_t pos = 0;
  uint8_t h[46];

  // The members, each a local header, its data and, where the header says so, a data descriptor.
  while (true) {
    if (!w.Get(pos, h, 4)) {
      if (w.Aborted()) return Aborted();
      return Damaged(pos, "the archive ends before its central directory");
    }
    const uint32_t sig = Le32(h);
    if (sig != kLocalSig) break;
    if (!w.Get(pos, h, 30)) {
      if (w.Aborted()) return Aborted();
      return Damaged(pos, "a member's local header runs past the end");
    }
    const uint16_t flags = Le16(h + 6);
    const uint16_t method = Le16(h + 8);
    TMember m;
    m.Crc = Le32(h + 14);
    m.Packed = Le32(h + 18);
    m.Unpacked = Le32(h + 22);
    const uint16_t nameLen = Le16(h + 26);
    const uint16_t extraLen = Le16(h + 28);
    std::vector<uint8_t> extra(extraLen);
    if (extraLen && !w.Get(pos + 30 + nameLen, extra.data(), extraLen)) {
      if (w.Aborted()) return Aborted();
      return Damaged(pos, "a member's local header runs past the end");
    }
    bool zip64 = false;
    ReadZip64Extra(extra, true, m.Unpacked, m.Packed, nullptr, zip64);
    const uint64_t header = pos;
    const uint64_t data = pos + 30 + nameLen + extraLen;
    if (data > size) return Damaged(pos, "a member's local header runs past the end");
    m.Name.resize(nameLen);
    if (nameLen && !w.Get(pos + 30, m.Name.data(), nameLen)) {
      if (w.Aborted()) return Aborted();
      return Damaged(pos, "a member's local header runs past the end");
    }
    const bool encrypted = flags & 1;
    const bool described = flags & 8;
    uint64_t dataEnd = 0;

    if (method == 8 && !encrypted) {
      const uint64_t limit = described ? size : data + m.Packed;
      if (limit > size) return Damaged(data, "a member's data runs past the end");
      TInflated z = InflateStretch(w, data, limit, true, true, nullptr, 0,
                                   described ? UINT64_MAX : m.Unpacked);
      if (z.Aborted) return Aborted();
      // Where the data and the CRC-32 or sizes the header gives disagree, either may be the
      // damaged one: the damage is counted from the header.
      if (!described && z.Produced > m.Unpacked)
        return Damaged(header, "a member's CRC-32 or size does not match its data");
      if (z.Broken || !z.Ended) return Damaged(data, "a member's deflated data does not inflate");
      dataEnd = z.InputEnd;
      if (!described) {
        if (dataEnd != data + m.Packed || z.Produced != m.Unpacked || z.Crc != m.Crc)
          return Damaged(header, "a member's CRC-32 or size does not match its data");
      } else {
        m.Packed = dataEnd - data;
        m.Unpacked = z.Produced;
        m.Crc = z.Crc;
      }
    } else if (!described) {
      if (data + m.Packed > size) return Damaged(data, "a member's data runs past the end");
      dataEnd = data + m.Packed;
      if (method == 0 && !encrypted) {
        uint32_t crc = 0;
        if (!CrcStretch(w, data, m.Packed, crc))
          return w.Aborted() ? Aborted() : Damaged(data, "a member's data runs past the end");
        if (m.Packed != m.Unpacked || crc != m.Crc)
          return Damaged(header, "a member's CRC-32 or size does not match its data");
      }
    } else {
      // Stored or otherwise packed data whose length only its descriptor tells: the descriptor is
      // the first signed one whose packed size is the distance from the data's start.
      uint64_t at = data;
      bool found = false;
      for (; at + 16 <= size; ++at) {
        if (w.Byte(at) != 0x50 || !w.Get(at, h, 24)) {
          if (w.Aborted()) return Aborted();
          continue;
        }
        if (Le32(h) != kDescriptorSig) continue;
        const uint64_t packed = zip64 ? Le64(h + 8) : Le32(h + 8);
        if (packed == at - data) {
          found = true;
          break;
        }
      }
      if (w.Aborted()) return Aborted();
      if (!found) return Damaged(data, "a member's data runs past the end");
      dataEnd = at;
      m.Packed = at - data;
      m.Unpacked = zip64 ? Le64(h + 16) : Le32(h + 12);
      m.Crc = Le32(h + 4);
      if (method == 0 && !encrypted) {
        uint32_t crc = 0;
        if (!CrcStretch(w, data, m.Packed, crc))
          return w.Aborted() ? Aborted() : Damaged(data, "a member's data runs past the end");
        if (m.Packed != m.Unpacked || crc != m.Crc)
          return Damaged(header, "a member's CRC-32 or size does not match its data");
      }
    }

    pos = dataEnd;
    if (described) {
      // The descriptor: its signature is optional, its sizes are 8 bytes each in a ZIP64 member.
      if (!w.Get(pos, h, 24)) {
        if (w.Aborted()) return Aborted();
        if (!w.Get(pos, h, 12)) return Damaged(pos, "a member's data descriptor runs past the end");
      }
      const size_t sigLen = Le32(h) == kDescriptorSig ? 4 : 0;
      const uint8_t* d = h + sigLen;
      const size_t wide = zip64 ? 8 : 4;
      const uint64_t packed = zip64 ? Le64(d + 4) : Le32(d + 4);
      const uint64_t unpacked = zip64 ? Le64(d + 12) : Le32(d + 8);
      if (pos + sigLen + 4 + 2 * wide > size)
        return Damaged(pos, "a member's data descriptor runs past the end");
      if (Le32(d) != m.Crc || packed != m.Packed || unpacked != m.Unpacked)
        return Damaged(header, "a member's CRC-32 or size does not match its data");
      pos += sigLen + 4 + 2 * wide;
    }
    members.emplace(header, std::move(m));
  }

  // The central directory: one entry per member, each pointing at a member found above.
  const uint64_t directory = pos;
  uint64_t entries = 0;
  while (w.Get(pos, h, 4) && Le32(h) == kCentralSig) {
    if (!w.Get(pos, h, 46)) {
      if (w.Aborted()) return Aborted();
      return Damaged(pos, "a central directory entry runs past the end");
    }
    uint64_t packed = Le32(h + 20);
    uint64_t unpacked = Le32(h + 24);
    const uint16_t nameLen = Le16(h + 28);
    const uint16_t extraLen = Le16(h + 30);
    const uint16_t commentLen = Le16(h + 32);
    uint64_t local = Le32(h + 42);
    const uint32_t crc = Le32(h + 16);
    const uint64_t next = pos + 46 + nameLen + extraLen + commentLen;
    if (next > size) return Damaged(pos, "a central directory entry runs past the end");
    std::vector<uint8_t> extra(extraLen);
    if (extraLen && !w.Get(pos + 46 + nameLen, extra.data(), extraLen)) {
      if (w.Aborted()) return Aborted();
      return Damaged(pos, "a central directory entry runs past the end");
    }
    bool zip64 = false;
    ReadZip64Extra(extra, false, unpacked, packed, &local, zip64);
    auto member = members.find(local);
    if (member == members.end() || member->second.Referenced)
      return Damaged(pos, "a central directory entry points where no member begins");
    const TMember& m = member->second;
    std::string name(nameLen, '\0');
    if (nameLen && !w.Get(pos + 46, name.data(), nameLen)) {
      if (w.Aborted()) return Aborted();
      return Damaged(pos, "a central directory entry runs past the end");
    }
    // Which of the two names is the damaged one cannot be told: the damage is counted from the
    // earlier, the member's.
    if (name != m.Name) return Damaged(local, "a member's name differs from its directory entry's");
    if (m.Crc != crc || m.Packed != packed || m.Unpacked != unpacked)
      return Damaged(pos, "a central directory entry does not match its member");
    member->second.Referenced = true;
    ++entries;
    pos = next;
  }
  if (w.Aborted()) return Aborted();
  const uint64_t directoryEnd = pos;
  if (entries != members.size()) {
    for (const auto& [offset, m] : members)
      if (!m.Referenced)
        return Damaged(std::min(offset, pos), "a member is missing from the central directory");
  }

  // The ZIP64 record and its locator, where the archive outgrew the classic record's fields.
  uint64_t end64Entries = 0, end64Size = 0, end64Offset = 0;
  bool have64 = false;
  const uint64_t endRecords = pos;  // the first of the end records, ZIP64 or classic
  if (w.Get(pos, h, 4) && Le32(h) == kEnd64Sig) {
    uint8_t r[56];
    if (!w.Get(pos, r, 56)) {
      if (w.Aborted()) return Aborted();
      return Damaged(pos, "the ZIP64 end record runs past the end");
    }
    const uint64_t recordEnd = pos + 12 + Le64(r + 4);
    if (recordEnd > size || recordEnd < pos + 56)
      return Damaged(pos, "the ZIP64 end record runs past the end");
    end64Entries = Le64(r + 32);
    end64Size = Le64(r + 40);
    end64Offset = Le64(r + 48);
    const uint64_t record = pos;
    pos = recordEnd;
    uint8_t l[20];
    if (!w.Get(pos, l, 20) || Le32(l) != kLocator64Sig) {
      if (w.Aborted()) return Aborted();
      return Damaged(pos, "the ZIP64 locator is missing");
    }
    if (Le64(l + 8) != record) return Damaged(pos, "the ZIP64 locator points elsewhere");
    pos += 20;
    have64 = true;
  }
  if (w.Aborted()) return Aborted();

  // The end-of-central-directory record and its comment.
  uint8_t e[22];
  if (!w.Get(pos, e, 22)) {
    if (w.Aborted()) return Aborted();
    return Damaged(pos, "the end-of-central-directory record is missing");
  }
  if (Le32(e) != kEndSig) return Damaged(pos, "the end-of-central-directory record is missing");
  uint64_t total = Le16(e + 10);
  uint64_t dirSize = Le32(e + 12);
  uint64_t dirOffset = Le32(e + 16);
  if (have64) {
    if (total == 0xFFFF) total = end64Entries;
    if (dirSize == kFull32) dirSize = end64Size;
    if (dirOffset == kFull32) dirOffset = end64Offset;
  }
  if (total != entries || dirOffset != directory || dirSize != directoryEnd - directory)
    return Damaged(endRecords, "the end records do not match the central directory");
  const uint64_t end = pos + 22 + Le16(e + 20);
  if (end > size) return Damaged(pos, "the archive's comment runs past the end");
  TVerdict v;
  v.Kind = TVerdictKind::Whole;
  v.End = end;
  return v;
}

}  // namespace qf::content
