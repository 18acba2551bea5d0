#include "io/sources/sources.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "io/unique_fd.h"

namespace qf {

namespace {

bool (*g_readCancelled)() = nullptr;

}  // namespace

bool ReadsCancelled() {
  return g_readCancelled && g_readCancelled();
}

void SetReadCancelCheck(bool (*Cancelled)()) {
  g_readCancelled = Cancelled;
}

int64_t ReadFully(int Fd, uint64_t Offset, uint8_t* Out, size_t Length, int& Error) {
  size_t done = 0;
  while (done < Length) {
    if (ReadsCancelled()) {
      Error = EINTR;
      return -1;
    }
    ssize_t r = pread(Fd, Out + done, Length - done, static_cast<off_t>(Offset + done));
    if (r < 0) {
      // A signal that is no cancel (a resized terminal) only interrupted the wait; the check at
      // the top of the loop ends a cancelled one.
      if (errno == EINTR) continue;
      Error = errno;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

TFileSource::~TFileSource() {
  close(Fd_);
}

int64_t TFileSource::ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) {
  return ReadFully(Fd_, Offset, Out, Length, Error);
}

// Image files and device nodes are read with pread, never mapped: a mapped file that another
// program truncates turns our next read into SIGBUS, where pread answers a short read.
//
// The FAT engine reads one sector per call, and a system call (or an EnCase chunk's
// decompression) for each would cost more than the copy a mapping gave. So an image is read in
// aligned blocks of 64 KiB, and the last few blocks are kept: neighbouring sectors come from
// memory, and the FAT, the folders and the data a walk goes back and forth between do not push
// each other out. Block devices are read exactly as asked, so that a damaged sector fails only the
// reads that touch it.
TCachedSource::TCachedSource(std::unique_ptr<ISectorSource> Inner, size_t Blocks, size_t BlockBytes)
    : blockBytes_(BlockBytes), inner_(std::move(Inner)) {
  blocks_.resize(Blocks);
}

int64_t TCachedSource::ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) {
  const uint64_t start = Offset / blockBytes_ * blockBytes_;
  if (Length == 0 || Offset + Length > start + blockBytes_)
    return inner_->ReadAt(Offset, Out, Length, Error);
  TBlock* block = Find(start);
  if (!block) {
    block = Oldest();
    if (!block->Data) block->Data.reset(new uint8_t[blockBytes_]);
    int64_t n = inner_->ReadAt(start, block->Data.get(), blockBytes_, Error);
    if (n < 0) {
      // The failure may lie in another part of the block: the request alone decides.
      block->Valid = false;
      return inner_->ReadAt(Offset, Out, Length, Error);
    }
    block->Start = start;
    block->Length = static_cast<size_t>(n);
    block->Valid = true;
  }
  block->Used = ++clock_;
  const size_t from = static_cast<size_t>(Offset - start);
  if (from >= block->Length) return 0;
  const size_t n = std::min(Length, block->Length - from);
  std::memcpy(Out, block->Data.get() + from, n);
  return static_cast<int64_t>(n);
}

TCachedSource::TBlock* TCachedSource::Find(uint64_t Start) {
  for (auto& b : blocks_)
    if (b.Valid && b.Start == Start) return &b;
  return nullptr;
}

TCachedSource::TBlock* TCachedSource::Oldest() {
  TBlock* oldest = &blocks_.front();
  for (auto& b : blocks_) {
    if (!b.Valid) return &b;
    if (b.Used < oldest->Used) oldest = &b;
  }
  return oldest;
}

TContainer ContainerOf(const std::string& Path) {
  switch (CheckEwfSignature(Path)) {
    case TSignature::Found:
      return TContainer::Ewf;
    case TSignature::Unopenable:
      return TContainer::None;
    default:
      return SplitImageParts(Path).empty() ? TContainer::None : TContainer::Split;
  }
}

std::unique_ptr<ISectorSource> OpenContainer(const std::string& Path, TContainer Kind,
                                             std::string& Error) {
  if (Kind == TContainer::Ewf) {
    size_t chunk = 0;
    auto image = OpenEwfImage(Path, Error, chunk);
    if (!image) return nullptr;
    return std::make_unique<TCachedSource>(std::move(image),
                                           TCachedSource::kContainerCacheBytes / chunk, chunk);
  }
  auto image = OpenSplitImage(SplitImageParts(Path), Error);
  if (!image) return nullptr;
  return std::make_unique<TCachedSource>(std::move(image), TCachedSource::kFileBlocks);
}

std::vector<std::string> ContainerFiles(const std::string& Path) {
  switch (ContainerOf(Path)) {
    case TContainer::Ewf:
      return EwfSegmentFiles(Path);
    case TContainer::Split:
      return SplitImageParts(Path);
    case TContainer::None:
      break;
  }
  return {Path};
}

int64_t TMemorySource::ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) {
  ++ReadCalls;
  if (Length > 0 && !BadSectors.empty()) {
    auto first = BadSectors.lower_bound(Offset / kSectorSize);
    if (first != BadSectors.end() && *first <= (Offset + Length - 1) / kSectorSize) {
      Error = EIO;
      return -1;
    }
  }
  if (Offset >= Data_.size()) return 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(Length, Data_.size() - Offset));
  std::memcpy(Out, Data_.data() + Offset, n);
  return static_cast<int64_t>(n);
}

std::unique_ptr<ISectorSource> OpenSourceFile(const std::string& Path, std::string& Error) {
  // Refuse anything but files and block devices before opening: opening a FIFO would block.
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0) {
    Error = Path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    Error = Path + ": is a folder, not a disk image";
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    Error = Path + ": is neither a disk image file nor a block device";
    return nullptr;
  }
  if (S_ISREG(st.st_mode)) {
    const TContainer kind = ContainerOf(Path);
    if (kind != TContainer::None) return OpenContainer(Path, kind, Error);
  }
  int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Error = Path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (fstat(fd, &st) != 0) {
    Error = Path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  uint64_t size = 0;
  if (S_ISREG(st.st_mode)) {
    size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISBLK(st.st_mode)) {
    if (ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
  } else {
    // Swapped for something else between the two looks.
    Error = Path + ": is neither a disk image file nor a block device";
    close(fd);
    return nullptr;
  }
  auto file = std::make_unique<TFileSource>(fd, size);
  if (S_ISBLK(st.st_mode)) return file;
  return std::make_unique<TCachedSource>(std::move(file), TCachedSource::kFileBlocks);
}

}  // namespace qf
