// A raw image cut into numbered parts (NAME.001, NAME.002, ...), as imaging tools write it to fit
// file systems with a size limit, read as the one device it was taken from.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/platform/sources.h"

namespace qf {

namespace {

constexpr const char* kFirstPart = ".001";
constexpr int kLastPartNumber = 999;

bool IsRegularFile(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class TSplitSource : public ISectorSource {
 public:
  struct TPart {
    int Fd;
    uint64_t Start;
    uint64_t Size;
  };
  ~TSplitSource() override {
    for (const TPart& part : parts_) close(part.Fd);
  }
  // Takes the descriptor.
  void Add(int Fd, uint64_t Size) {
    parts_.push_back({Fd, size_, Size});
    size_ += Size;
  }
  uint64_t Size() const override { return size_; }

  int64_t ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) override {
    size_t done = 0;
    for (const TPart& part : parts_) {
      if (done == Length) break;
      const uint64_t at = Offset + done;
      if (at >= part.Start + part.Size) continue;
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>(Length - done, part.Start + part.Size - at));
      const int64_t got = ReadFully(part.Fd, at - part.Start, Out + done, n, Error);
      if (got < 0) return -1;
      done += static_cast<size_t>(got);
      // A part that shrank since it was opened: what lies past it is not there any more.
      if (static_cast<size_t>(got) < n) break;
    }
    return static_cast<int64_t>(done);
  }

 private:
  std::vector<TPart> parts_;
  uint64_t size_ = 0;
};

}  // namespace

std::vector<std::string> SplitImageParts(const std::string& Path) {
  const size_t suffix = std::strlen(kFirstPart);
  if (Path.size() <= suffix || Path.compare(Path.size() - suffix, suffix, kFirstPart) != 0)
    return {};
  const std::string base = Path.substr(0, Path.size() - suffix);
  std::vector<std::string> parts{Path};
  for (int number = 2; number <= kLastPartNumber; ++number) {
    char ending[8];
    std::snprintf(ending, sizeof ending, ".%03d", number);
    std::string next = base + ending;
    if (!IsRegularFile(next)) break;
    parts.push_back(std::move(next));
  }
  if (parts.size() < 2) return {};
  return parts;
}

std::unique_ptr<ISectorSource> OpenSplitImage(const std::vector<std::string>& Parts,
                                              std::string& Error) {
  auto source = std::make_unique<TSplitSource>();
  for (const std::string& part : Parts) {
    const int fd = open(part.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      Error = part + ": " + (fd < 0 ? std::strerror(errno) : "is not a file");
      if (fd >= 0) close(fd);
      return nullptr;
    }
    source->Add(fd, static_cast<uint64_t>(st.st_size));
  }
  return source;
}

}  // namespace qf
