// EnCase (Expert Witness) images, read through libewf: the media the image was taken from, with
// its chunks decompressed and checked.
#include <fcntl.h>
#include <libewf.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "io/platform/sources.h"
#include "io/platform/unique_fd.h"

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

// The descriptor of a segment file's last section fills its last 76 bytes and starts with the
// section's type.
constexpr size_t kSectionDescriptorBytes = 76;

// The type of the section a segment file ends with: "next", "done", or "" for a file cut short.
std::string LastSectionType(const std::string& Segment) {
  TUniqueFd fd(open(Segment.c_str(), O_RDONLY | O_CLOEXEC));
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
  char** names = nullptr;
  int count = 0;
  if (libewf_glob(Path.c_str(), Path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, nullptr) != 1)
    return {Path};
  std::vector<std::string> files(names, names + count);
  libewf_glob_free(names, count, nullptr);
  return files;
}

std::unique_ptr<ISectorSource> OpenEwfImage(const std::string& Path, std::string& Error,
                                            size_t& ChunkBytes) {
  libewf_error_t* error = nullptr;
  char** names = nullptr;
  int count = 0;
  if (libewf_glob(Path.c_str(), Path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) != 1) {
    Error = Path + ": " + EwfErrorText(error);
    return nullptr;
  }
  // A set whose later segment files are missing, or whose last file was cut short, opens without
  // complaint and reads as zeros where the data is missing: recovered files would be silently
  // wrong, so the user hears it at once. Every segment but the last ends with a "next" section,
  // the last with "done".
  const std::string last = names[count - 1];
  const std::string type = LastSectionType(last);
  if (type != "done") {
    libewf_glob_free(names, count, nullptr);
    Error = Path + (type == "next" ? ": the segment file after " + last + " is missing"
                                   : ": " + last +
                                         " is cut short: the copy of the image is not "
                                         "complete");
    return nullptr;
  }
  libewf_handle_t* handle = nullptr;
  bool opened = false;
  if (libewf_handle_initialize(&handle, &error) == 1) {
    opened = libewf_handle_open(handle, names, count, LIBEWF_OPEN_READ, &error) == 1;
    if (!opened) libewf_handle_free(&handle, nullptr);
  }
  libewf_glob_free(names, count, nullptr);
  if (!opened) {
    Error = Path + ": cannot be opened as an EnCase image (" + EwfErrorText(error) + ")";
    return nullptr;
  }
  size32_t chunk = 0;
  // A chunk size that is no whole number of sectors, or absurd, is not used as the cache's unit.
  ChunkBytes = libewf_handle_get_chunk_size(handle, &chunk, nullptr) == 1 && chunk >= 512 &&
                       chunk <= (1u << 24) && chunk % 512 == 0
                   ? chunk
                   : TCachedSource::kFileBlockBytes;
  return std::make_unique<TEwfSource>(handle);
}

}  // namespace qf
