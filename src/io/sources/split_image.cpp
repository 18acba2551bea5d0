// A raw image cut into numbered parts (NAME.001, NAME.002, ...), as imaging tools write it to fit
// file systems with a size limit, read as the one device it was taken from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/sources/sources.h"

namespace qf {

namespace {

constexpr const char* kFirstPart = ".001";
constexpr int kLastPartNumber = 999;

std::string PartName(const std::string& Base, int Number) {
  char ending[16];
  std::snprintf(ending, sizeof ending, ".%03d", Number);
  return Base + ending;
}

// The number of a part's name, from its three last characters.
int PartNumber(const std::string& Part) {
  int number = 0;
  if (Part.size() >= 3)
    std::from_chars(Part.data() + Part.size() - 3, Part.data() + Part.size(), number);
  return number;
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
  // Every numbered name that exists, in order, gaps and all: a part that follows a missing one
  // belongs to the image as much as the others, and opening says what is wrong with the set.
  std::vector<std::string> parts{Path};
  for (int number = 2; number <= kLastPartNumber; ++number) {
    std::string next = PartName(base, number);
    struct stat st {};
    if (lstat(next.c_str(), &st) == 0) parts.push_back(std::move(next));
  }
  if (parts.size() < 2) return {};
  return parts;
}

std::unique_ptr<ISectorSource> OpenSplitImage(const std::vector<std::string>& Parts,
                                              std::string& Error) {
  if (Parts.empty()) {
    Error = "no parts";
    return nullptr;
  }
  const std::string& first = Parts.front();
  const std::string base = first.substr(0, first.size() - std::strlen(kFirstPart));
  auto source = std::make_unique<TSplitSource>();
  uint64_t firstSize = 0;
  for (size_t i = 0; i < Parts.size(); ++i) {
    const std::string& part = Parts[i];
    // A number left out would shift every later byte to where the missing ones belong.
    if (const int want = static_cast<int>(i) + 1; PartNumber(part) != want) {
      Error = first + ": " + PartName(base, want) + " is missing (" + part + " follows it)";
      return nullptr;
    }
    // Not blocking: a FIFO put in a part's place must not hang the open.
    const int fd = open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      Error = first + ": " + part + ": " + (fd < 0 ? std::strerror(errno) : "is not a file");
      if (fd >= 0) close(fd);
      return nullptr;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    if (i == 0) firstSize = size;
    // Every part but the last is as long as the first; a shorter one is an interrupted copy, and
    // one of another length is from another split, and either moves what follows it.
    if (i > 0 && i + 1 < Parts.size() && size != firstSize) {
      Error = first + ": " + part + " holds " + std::to_string(size) + " bytes where " + first +
              " holds " + std::to_string(firstSize) +
              (size < firstSize ? ": the part is cut short and the copy of the image is not "
                                  "complete"
                                : ": the parts are not of one split image");
      close(fd);
      return nullptr;
    }
    source->Add(fd, size);
  }
  return source;
}

}  // namespace qf
