// EnCase (Expert Witness) images, read through libewf: their segment files, the checks made when
// one is opened, and the media the image was taken from, with its chunks decompressed and checked.
#include <fcntl.h>
#include <libewf.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "io/bytes.h"
#include "io/sources/ewf_handle.h"
#include "io/sources/sources.h"
#include "io/unique_fd.h"

namespace qf {

namespace {

std::string EwfErrorText(libewf_error_t* Error) {
  if (!Error) return "cannot be read as an EnCase image";
  char text[512] = {};
  libewf_error_sprint(Error, text, sizeof text);
  libewf_error_free(&Error);
  std::string s(text);
  // libewf's messages are a trace, one call per line; the last line says what went wrong.
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  const size_t line = s.rfind('\n');
  if (line != std::string::npos) s = s.substr(line + 1);
  return s.empty() ? "cannot be read as an EnCase image" : s;
}

// The descriptor of every section: its type (16 bytes), the offset of the next section and the
// section's size, 76 bytes in all; the section's data follows it.
constexpr size_t kSectionDescriptorBytes = 76;
// The largest chunk acquisition tools write: 32,768 sectors of 512 bytes.
constexpr uint32_t kMostChunkBytes = 16u << 20;
// Signature, fields start, segment number (16 bits), fields end.
constexpr size_t kFileHeaderBytes = 13;
constexpr size_t kSegmentNumberAt = 9;

// Opens a segment file for reading without waiting on it (a FIFO put in its place); -1 unless it
// is a regular file.
int OpenSegment(const std::string& Segment) {
  const int fd = open(Segment.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

// The type of the section a segment file ends with: "next", "done", or "" for a file cut short.
std::string LastSectionType(const std::string& Segment) {
  TUniqueFd fd(OpenSegment(Segment));
  struct stat st {};
  if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 ||
      st.st_size < static_cast<off_t>(kSectionDescriptorBytes))
    return "";
  char type[5] = {};
  int error = 0;
  if (ReadFully(fd.Get(), static_cast<uint64_t>(st.st_size) - kSectionDescriptorBytes,
                reinterpret_cast<uint8_t*>(type), 4, error) != 4)
    return "";
  return type;
}

// The name of segment Number of the set whose first segment is First, as EnCase names them: .E01
// to .E99, then .EAA to .EZZ, .FAA and so on to .ZZZ (likewise .s01 for SMART sets and .L01 for
// logical ones, in the case of the first); .Ex01 sets go on with .ExAA. Nothing when First is not
// named as a first segment, or the names have run out.
std::optional<std::string> SegmentName(const std::string& First, int Number) {
  const size_t dot = First.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string ext = First.substr(dot + 1);
  const bool two = ext.size() == 4 && (ext[1] == 'x' || ext[1] == 'X');
  if ((ext.size() != 3 && !two) || ext.compare(ext.size() - 2, 2, "01") != 0 ||
      !std::strchr("EeLlSs", ext[0]))
    return std::nullopt;
  const bool lower = std::islower(static_cast<unsigned char>(ext[0])) != 0;
  const std::string stem = First.substr(0, dot + 1) + ext.substr(0, two ? 2 : 1);
  char tail[4] = {};
  if (Number < 1) return std::nullopt;
  if (Number <= 99) {
    std::snprintf(tail, sizeof tail, "%02d", Number);
    return stem + tail;
  }
  int rest = Number - 100;
  const char a = lower ? 'a' : 'A';
  tail[1] = static_cast<char>(a + rest % 26);
  rest /= 26;
  tail[0] = static_cast<char>(a + rest % 26);
  rest /= 26;
  if (two) return rest == 0 ? std::optional<std::string>(stem + tail) : std::nullopt;
  const int first = ext[0] + rest;
  if (first > (lower ? 'z' : 'Z')) return std::nullopt;
  return First.substr(0, dot + 1) + static_cast<char>(first) + tail;
}

// The segment files of a set: the regular files named in sequence from the first, up to the first
// name that is missing or is something else. A FIFO, a folder or a link that leads nowhere under a
// segment's name is no segment: opening a FIFO would wait for good.
struct TSegmentFiles {
  std::vector<std::string> Files;
  std::string Stray;  // "NAME: reason" of the name that ended the set, when it exists
};

TSegmentFiles FindSegmentFiles(const std::string& Path) {
  TSegmentFiles set;
  set.Files.push_back(Path);
  for (int number = 2;; ++number) {
    const auto name = SegmentName(Path, number);
    if (!name) break;
    struct stat st {};
    if (stat(name->c_str(), &st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) set.Stray = *name + ": " + std::strerror(errno);
      break;
    }
    if (!S_ISREG(st.st_mode)) {
      set.Stray = *name + (S_ISDIR(st.st_mode) ? ": is a folder, not a segment file"
                                               : ": is not a regular file");
      break;
    }
    set.Files.push_back(*name);
  }
  return set;
}

// What a segment's volume (or data, or disk) section says of the media.
struct TVolumeFacts {
  uint32_t Chunks = 0;
  uint32_t SectorsPerChunk = 0;
  uint32_t BytesPerSector = 0;
  uint64_t Sectors = 0;
  std::array<uint8_t, 16> SetIdentifier{};
  bool operator==(const TVolumeFacts&) const = default;
};

std::string Describe(const TVolumeFacts& F) {
  return std::to_string(F.Sectors) + " sectors of " + std::to_string(F.BytesPerSector) +
         " bytes in " + std::to_string(F.Chunks) + " chunks of " +
         std::to_string(F.SectorsPerChunk) + " sectors";
}

// Walks the sections of every segment file, within the file's size and a count, and checks what
// libewf does not compare between them: each file's segment number, the media each volume or
// data section describes (its geometry and the set identifier), the chunks the tables hold
// against the chunks the geometry needs, the order of the chunks in each table, the size of each
// chunk stored uncompressed against the chunk size, and what a few compressed ones inflate to.
// Returns "" when all agree, else what does not; First: what the first volume section says, when
// there is one.
std::string CheckSegments(const std::vector<std::string>& Files,
                          std::optional<TVolumeFacts>& First) {
  constexpr int kMostSections = 1 << 16;
  // Chunks inflated to check their size: a few tell a wrong chunk size as well as all would.
  constexpr size_t kMostInflated = 8;
  std::optional<TVolumeFacts>& first = First;
  std::string firstName;
  uint64_t tableChunks = 0;
  // The stored sizes of uncompressed chunks, checked once the geometry is known: (size, index).
  std::vector<std::pair<uint64_t, uint64_t>> plain;
  // The stored size of every chunk, compressed or not: (size, index).
  std::vector<std::pair<uint64_t, uint64_t>> stored;
  // The first compressed chunk of each table, inflated once the geometry is known.
  struct TPacked {
    std::string File;
    uint64_t Offset, Stored, Index;
  };
  std::vector<TPacked> packed;
  for (size_t index = 0; index < Files.size(); ++index) {
    const std::string& file = Files[index];
    TUniqueFd fd(OpenSegment(file));
    struct stat st {};
    if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0) return file + ": cannot be read";
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    uint8_t head[kFileHeaderBytes] = {};
    int error = 0;
    if (ReadFully(fd.Get(), 0, head, sizeof head, error) != static_cast<int64_t>(sizeof head))
      return file + ": cut short";
    // Only the first version of the format keeps its sections this way (EVF or LVF, then 09 0D
    // 0A FF 00; the second version's signature goes on "2\r\n").
    static constexpr uint8_t kTail[] = {0x09, 0x0D, 0x0A, 0xFF, 0x00};
    if ((head[0] != 'E' && head[0] != 'L') || head[1] != 'V' || head[2] != 'F' ||
        std::memcmp(head + 3, kTail, sizeof kTail) != 0)
      return "";
    if (const uint16_t number = GetLE16(head + kSegmentNumberAt); number != index + 1)
      return file + " is segment " + std::to_string(number) + " of its set, not segment " +
             std::to_string(index + 1);
    uint64_t at = kFileHeaderBytes;
    for (int count = 0; count < kMostSections && at + kSectionDescriptorBytes <= fileSize;
         ++count) {
      uint8_t d[kSectionDescriptorBytes];
      if (ReadFully(fd.Get(), at, d, sizeof d, error) != static_cast<int64_t>(sizeof d)) break;
      const std::string type(reinterpret_cast<const char*>(d),
                             strnlen(reinterpret_cast<char*>(d), 16));
      const uint64_t next = GetLE64(d + 16);
      const uint64_t size = GetLE64(d + 24);
      const uint64_t end = size > fileSize - at ? fileSize : at + size;
      const uint64_t data = at + kSectionDescriptorBytes;
      if ((type == "volume" || type == "data" || type == "disk") && end >= data + 24) {
        std::vector<uint8_t> v(static_cast<size_t>(std::min<uint64_t>(end - data, 1052)));
        if (ReadFully(fd.Get(), data, v.data(), v.size(), error) != static_cast<int64_t>(v.size()))
          return file + ": its " + type + " section cannot be read";
        // A section that fails its own checksum is libewf's to refuse, with its reason; the
        // checks here are of what passes it. The checksum follows the section's fields.
        const size_t summed = v.size() >= 1052 ? 1048 : v.size() >= 94 ? 90 : 0;
        if (summed == 0 || adler32(adler32(0, nullptr, 0), v.data(), static_cast<uInt>(summed)) !=
                               GetLE32(v.data() + summed)) {
          if (type == "next" || type == "done" || next <= at) break;
          at = next;
          continue;
        }
        TVolumeFacts facts;
        facts.Chunks = GetLE32(v.data() + 4);
        facts.SectorsPerChunk = GetLE32(v.data() + 8);
        facts.BytesPerSector = GetLE32(v.data() + 12);
        // The short form of older writers keeps 32 bits of sector count and no set identifier.
        const bool full = v.size() >= 1052;
        facts.Sectors = full ? GetLE64(v.data() + 16) : GetLE32(v.data() + 16);
        if (full) std::copy(v.begin() + 64, v.begin() + 80, facts.SetIdentifier.begin());
        if (!first) {
          first = facts;
          firstName = file;
        } else if (facts.SetIdentifier != first->SetIdentifier) {
          return file + " belongs to another set than " + firstName +
                 " (its set identifier differs): the segments are not of one acquisition";
        } else if (!(facts == *first)) {
          return file + " describes other media than " + firstName + " (" + Describe(facts) +
                 ", not " + Describe(*first) + "): the segments are not of one acquisition";
        }
      } else if (type == "table" && end >= data + 24) {
        uint8_t t[24];
        if (ReadFully(fd.Get(), data, t, sizeof t, error) != static_cast<int64_t>(sizeof t))
          return file + ": its table cannot be read";
        const uint32_t entries = GetLE32(t);
        const uint64_t base = GetLE64(t + 8);
        if (entries > (end - data - 24) / 4) return file + ": a table holds more than its section";
        std::vector<uint8_t> raw(static_cast<size_t>(entries) * 4);
        if (ReadFully(fd.Get(), data + 24, raw.data(), raw.size(), error) !=
            static_cast<int64_t>(raw.size()))
          return file + ": its table cannot be read";
        bool inflating = true;
        for (uint32_t i = 0; i < entries; ++i) {
          const uint32_t entry = GetLE32(raw.data() + 4 * i);
          const uint64_t offset = base + (entry & 0x7FFFFFFFu);
          // The last chunk of a table ends where its data ends, which the table does not say
          // (a sectors section may hold the chunks of several tables): its size goes unchecked.
          const uint64_t stop =
              i + 1 < entries ? base + (GetLE32(raw.data() + 4 * (i + 1)) & 0x7FFFFFFFu) : 0;
          // libewf takes a chunk's stored size from the next entry: an entry before its
          // predecessor, or a chunk past the file, has it read gigabytes.
          if (offset >= fileSize || (i + 1 < entries && stop <= offset))
            return file + ": its table lists a chunk " +
                   (offset >= fileSize ? "past the end of the file"
                                       : "before the one listed ahead of it") +
                   ": the table is corrupt";
          if (stop <= offset) continue;
          stored.emplace_back(stop - offset, tableChunks + i);
          if (!(entry & 0x80000000u)) {
            plain.emplace_back(stop - offset, tableChunks + i);
          } else if (inflating && packed.size() < kMostInflated) {
            // A compressed chunk's stored size says nothing of the chunk's: what it inflates to
            // does. One a table is enough to tell a chunk size the data was not written in.
            packed.push_back({file, offset, stop - offset, tableChunks + i});
            inflating = false;
          }
        }
        tableChunks += entries;
      }
      if (type == "next" || type == "done" || next <= at) break;
      at = next;
    }
  }
  if (!first) return "";
  const TVolumeFacts& f = *first;
  const uint64_t chunkBytes = uint64_t{f.SectorsPerChunk} * f.BytesPerSector;
  if (f.SectorsPerChunk == 0 || f.BytesPerSector == 0)
    return firstName + ": the volume section gives no chunk size";
  const uint64_t needed = (f.Sectors + f.SectorsPerChunk - 1) / f.SectorsPerChunk;
  if (f.Chunks != needed)
    return "the volume section claims " + Describe(f) + ", where that many sectors fill " +
           std::to_string(needed) + " chunks: its sections do not describe its data";
  if (tableChunks != needed)
    return "the tables of the segment files list " + std::to_string(tableChunks) +
           " chunks where the media fills " + std::to_string(needed) + " of " +
           std::to_string(chunkBytes) + " bytes: the sections do not describe the data";
  const uint64_t mediaBytes = f.Sectors * f.BytesPerSector;
  for (const auto& [stored, index] : plain) {
    const uint64_t want = index + 1 == needed ? mediaBytes - (needed - 1) * chunkBytes : chunkBytes;
    // An uncompressed chunk is stored with its 4-byte checksum after it.
    if (stored != want + 4 && stored != want)
      return "chunk " + std::to_string(index) + " is stored in " + std::to_string(stored) +
             " bytes where a chunk holds " + std::to_string(want) +
             ": the sections describe another chunk size than the data has";
  }
  for (const TPacked& p : packed) {
    const uint64_t want =
        p.Index + 1 == needed ? mediaBytes - (needed - 1) * chunkBytes : chunkBytes;
    // Beyond any chunk size libewf takes, or larger than its chunk could ever compress to: left to
    // libewf, which fails to read it.
    if (want > kMostChunkBytes || p.Stored > want + want / 2 + 1024) continue;
    std::vector<uint8_t> in(static_cast<size_t>(p.Stored));
    TUniqueFd fd(OpenSegment(p.File));
    int error = 0;
    if (fd.Get() < 0 || ReadFully(fd.Get(), p.Offset, in.data(), in.size(), error) !=
                            static_cast<int64_t>(in.size()))
      continue;
    std::vector<uint8_t> out(static_cast<size_t>(want) + 1);
    uLongf length = out.size();
    const int inflated = uncompress(out.data(), &length, in.data(), in.size());
    // A buffer one byte larger than the chunk that fills up: the chunk is larger than claimed.
    if ((inflated == Z_OK || inflated == Z_BUF_ERROR) && length != want)
      return "chunk " + std::to_string(p.Index) + " inflates to " +
             (length > want ? "more than " + std::to_string(want) : std::to_string(length)) +
             " bytes where a chunk holds " + std::to_string(want) +
             ": the sections describe another chunk size than the data has";
  }
  // Compressed data outgrows what it holds by a few bytes in a thousand at worst.
  for (const auto& [size, index] : stored)
    if (size > chunkBytes + chunkBytes / 8 + 1024)
      return "chunk " + std::to_string(index) + " is stored in " + std::to_string(size) +
             " bytes, far more than a chunk of " + std::to_string(chunkBytes) +
             " bytes takes: the table is corrupt";
  return "";
}

}  // namespace

// Opens the set whose first segment is Path after the checks above; nullptr with Error ("PATH:
// reason") when it cannot be opened or read truly.
libewf_handle_t* OpenEwfHandle(const std::string& Path, std::string& Error) {
  TSegmentFiles set = FindSegmentFiles(Path);
  // A set whose later segment files are missing, or whose last file was cut short, opens without
  // complaint and reads as zeros where the data is missing: recovered files would be silently
  // wrong, so the user hears it at once. Every segment but the last ends with a "next" section,
  // the last with "done".
  const std::string& last = set.Files.back();
  const std::string type = LastSectionType(last);
  if (type != "done") {
    if (type == "next")
      Error = Path + (set.Stray.empty() ? ": the segment file after " + last + " is missing"
                                        : ": the segment file after " + last + ", " + set.Stray);
    else
      Error = Path + ": " + last + " is cut short: the copy of the image is not complete";
    return nullptr;
  }
  // libewf reads a set that these checks refuse without complaint, and wrongly: sections that
  // claim another chunk size than the data was written in, a segment from another acquisition.
  // They come first, so that a set libewf refuses too is refused with the reason.
  std::optional<TVolumeFacts> facts;
  if (std::string problem = CheckSegments(set.Files, facts); !problem.empty()) {
    Error = Path + ": " + problem;
    return nullptr;
  }
  std::vector<char*> names;
  for (std::string& name : set.Files) names.push_back(name.data());
  libewf_error_t* error = nullptr;
  libewf_handle_t* handle = nullptr;
  if (libewf_handle_initialize(&handle, &error) != 1) {
    Error = Path + ": cannot be opened as an EnCase image (" + EwfErrorText(error) + ")";
    return nullptr;
  }
  if (libewf_handle_open(handle, names.data(), static_cast<int>(names.size()), LIBEWF_OPEN_READ,
                         &error) != 1) {
    libewf_handle_free(&handle, nullptr);
    Error = Path + ": cannot be opened as an EnCase image (" + EwfErrorText(error) + ")";
    return nullptr;
  }
  // libewf allocates a chunk's size for every chunk it reads: a size beyond what any acquisition
  // tool writes (32,768 sectors of 512 bytes) is a corrupt volume section, which would have it ask
  // for gigabytes on the first read.
  size32_t chunk = 0;
  if (libewf_handle_get_chunk_size(handle, &chunk, nullptr) != 1 || chunk == 0 ||
      chunk > kMostChunkBytes) {
    libewf_handle_close(handle, nullptr);
    libewf_handle_free(&handle, nullptr);
    Error = Path + ": its chunks are said to hold " + std::to_string(chunk) +
            " bytes, beyond any EnCase image";
    return nullptr;
  }
  // The media libewf will read is the one the sections describe.
  uint32_t perChunk = 0, bytes = 0;
  size64_t sectors = 0;
  if (facts && (libewf_handle_get_sectors_per_chunk(handle, &perChunk, nullptr) != 1 ||
                libewf_handle_get_bytes_per_sector(handle, &bytes, nullptr) != 1 ||
                libewf_handle_get_number_of_sectors(handle, &sectors, nullptr) != 1 ||
                perChunk != facts->SectorsPerChunk || bytes != facts->BytesPerSector ||
                sectors != facts->Sectors)) {
    libewf_handle_close(handle, nullptr);
    libewf_handle_free(&handle, nullptr);
    Error = Path + ": the volume section describes " + Describe(*facts) +
            ", which is not the media libewf reads";
    return nullptr;
  }
  return handle;
}

namespace {

class TEwfSource : public ISectorSource {
 public:
  explicit TEwfSource(libewf_handle_t* Handle) : handle_(Handle) {
    size64_t size = 0;
    if (libewf_handle_get_media_size(handle_, &size, nullptr) == 1) size_ = size;
    uint32_t bytes = 0;
    if (libewf_handle_get_bytes_per_sector(handle_, &bytes, nullptr) == 1 && bytes > 0)
      bytesPerSector_ = bytes;
  }
  ~TEwfSource() override {
    libewf_handle_close(handle_, nullptr);
    libewf_handle_free(&handle_, nullptr);
  }
  TEwfSource(const TEwfSource&) = delete;
  TEwfSource& operator=(const TEwfSource&) = delete;

  uint64_t Size() const override { return size_; }

  int64_t ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) override {
    if (ReadsCancelled()) {
      Error = EINTR;
      return -1;
    }
    if (Offset >= size_ || Length == 0) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(Length, size_ - Offset));
    const ssize_t got =
        libewf_handle_read_random(handle_, Out, n, static_cast<off64_t>(Offset), nullptr);
    if (got < 0 || TouchesChecksumError(Offset, static_cast<size_t>(got))) {
      Error = EIO;
      return -1;
    }
    return got;
  }

 private:
  // libewf hands back a chunk whose checksum fails and only notes it in its list; for us those
  // bytes are as unreadable as a damaged sector, so that the save says the copy is not whole.
  bool TouchesChecksumError(uint64_t Offset, size_t Length) {
    uint32_t count = 0;
    if (Length == 0 || libewf_handle_get_number_of_checksum_errors(handle_, &count, nullptr) != 1)
      return false;
    const uint64_t first = Offset / bytesPerSector_;
    const uint64_t last = (Offset + Length - 1) / bytesPerSector_;
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t start = 0, sectors = 0;
      if (libewf_handle_get_checksum_error(handle_, i, &start, &sectors, nullptr) != 1) continue;
      if (sectors > 0 && start <= last && start + sectors - 1 >= first) return true;
    }
    return false;
  }

  libewf_handle_t* handle_;
  uint64_t size_ = 0;
  uint32_t bytesPerSector_ = 512;
};

}  // namespace

std::vector<std::string> EwfSegmentFiles(const std::string& Path) {
  return FindSegmentFiles(Path).Files;
}

std::unique_ptr<ISectorSource> OpenEwfImage(const std::string& Path, std::string& Error,
                                            size_t& ChunkBytes) {
  libewf_handle_t* handle = OpenEwfHandle(Path, Error);
  if (!handle) return nullptr;
  size32_t chunk = 0;
  // A chunk size that is no whole number of sectors, or absurd, is not used as the cache's unit.
  ChunkBytes = libewf_handle_get_chunk_size(handle, &chunk, nullptr) == 1 && chunk >= 512 &&
                       chunk <= (1u << 24) && chunk % 512 == 0
                   ? chunk
                   : TCachedSource::kFileBlockBytes;
  return std::make_unique<TEwfSource>(handle);
}

TSignature CheckEwfSignature(const std::string& Path) {
  libewf_error_t* error = nullptr;
  const int found = libewf_check_file_signature(Path.c_str(), &error);
  if (error) libewf_error_free(&error);
  if (found == 1) return TSignature::Found;
  if (found == 0) return TSignature::Absent;
  // libewf fails alike on a file it cannot open and on one shorter than a signature; only the
  // first is no image at all.
  TUniqueFd fd(open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.Get() < 0 ? TSignature::Unopenable : TSignature::Absent;
}

}  // namespace qf
