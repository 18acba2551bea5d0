// The byte sources behind attached images and devices, and the containers an image may come in:
// an EnCase (Expert Witness) image in its segment files, or a raw image split into numbered
// parts. Shared by the layer's own units only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/sources/source.h"

namespace qf {

// Reads Length bytes at Offset with pread, as far as the file goes, unless the user has
// cancelled (SetReadCancelCheck). -1 with Error on failure.
int64_t ReadFully(int Fd, uint64_t Offset, uint8_t* Out, size_t Length, int& Error);

// One open file or device node, read exactly as asked. Owns the descriptor.
class TFileSource : public ISectorSource {
 public:
  TFileSource(int Fd, uint64_t Size) : Fd_(Fd), Size_(Size) {}
  ~TFileSource() override;
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;
  uint64_t Size() const override { return Size_; }
  int64_t ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) override;

 private:
  int Fd_;
  uint64_t Size_;
};

// Another source read in aligned blocks of 64 KiB, the last Blocks of them kept (see sources.cpp).
class TCachedSource : public ISectorSource {
 public:
  // Enough for the neighbourhood of a walk when a block costs a system call.
  static constexpr size_t kFileBlocks = 8;
  // A container's block costs decompressing a chunk: a walk that goes back and forth between the
  // FAT and its folders must find them again in memory.
  static constexpr size_t kContainerCacheBytes = 16 << 20;
  // BlockBytes: 64 KiB for files; an EnCase image's chunk size, so that a miss inflates one chunk.
  TCachedSource(std::unique_ptr<ISectorSource> Inner, size_t Blocks,
                size_t BlockBytes = kFileBlockBytes);
  static constexpr size_t kFileBlockBytes = 65536;
  uint64_t Size() const override { return inner_->Size(); }
  int64_t ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) override;

 private:
  size_t blockBytes_;
  struct TBlock {
    // Not zero-filled: a block is read into before it is used, and the cache of a container is
    // large.
    std::unique_ptr<uint8_t[]> Data;
    uint64_t Start = 0;
    size_t Length = 0;
    uint64_t Used = 0;
    bool Valid = false;
  };
  TBlock* Find(uint64_t Start);
  TBlock* Oldest();

  std::unique_ptr<ISectorSource> inner_;
  std::vector<TBlock> blocks_;
  uint64_t clock_ = 0;
};

// The containers an image file may be, told by its content (and, for a split image, by the part
// beside it, which is all that marks one).
enum class TContainer : uint8_t { None, Ewf, Split };
TContainer ContainerOf(const std::string& Path);

// The media inside the container Path of the given kind (not None), behind the block cache that
// suits it; nullptr with Error ("PATH: reason") when it cannot be read.
std::unique_ptr<ISectorSource> OpenContainer(const std::string& Path, TContainer Kind,
                                             std::string& Error);

// Every file of the container whose first file is Path (its segment files or parts), Path first.
std::vector<std::string> ContainerFiles(const std::string& Path);

// Whether Path begins with the signature of an EnCase segment file, as libewf tells it.
enum class TSignature : uint8_t { Found, Absent, Unopenable };
TSignature CheckEwfSignature(const std::string& Path);

// An EnCase image from its first segment file; the later segments (.E02, ...) are found beside
// it. A chunk whose checksum fails reads as an I/O error. Error is "PATH: reason".
// ChunkBytes: the image's chunk size, the unit it is compressed and checked in.
std::unique_ptr<ISectorSource> OpenEwfImage(const std::string& Path, std::string& Error,
                                            size_t& ChunkBytes);
// The segment files of an EnCase image that exist, from the first.
std::vector<std::string> EwfSegmentFiles(const std::string& Path);

// The parts of a split raw image whose first part is Path (NAME.001: NAME.001, and every one of
// NAME.002 to NAME.999 that exists, gaps included); empty when Path is not the first of at least
// two parts.
std::vector<std::string> SplitImageParts(const std::string& Path);
// The image the parts hold; refused (Error "FIRST: reason") when a number is missing before the
// last part, a part is no file, or a part before the last differs in size from the first.
std::unique_ptr<ISectorSource> OpenSplitImage(const std::vector<std::string>& Parts,
                                              std::string& Error);

}  // namespace qf
