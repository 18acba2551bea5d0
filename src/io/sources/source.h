// The byte-source interface every attached device is read through, and the sources anyone may
// open: an image file or block device, and bytes held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/device.h"

namespace qf {

// A readable run of bytes behind one device: an image file, a block device, or memory.
class ISectorSource {
 public:
  virtual ~ISectorSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to Length bytes at Offset. Returns the bytes delivered (short at the end of the
  // source) or -1 with the system error code in Error.
  virtual int64_t ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) = 0;
};

// Whether the user has cancelled the run, asked by every read of an image file or block device
// before it starts and when a signal interrupts it: after a cancel, reads fail with EINTR rather
// than wait again on a device that has stopped answering. None (the default) never cancels.
void SetReadCancelCheck(bool (*Cancelled)());
// Whether the run is cancelled by that check: a read that fails then failed on purpose, and says
// nothing of the disk.
bool ReadsCancelled();

// An image file or block device opened with O_RDONLY and read with pread. Anything else (a
// folder, a FIFO) is refused with Error "PATH: reason".
std::unique_ptr<ISectorSource> OpenSourceFile(const std::string& Path, std::string& Error);

// Bytes in memory, for tests and fuzzing; reads touching a sector listed in BadSectors fail with
// EIO, as a damaged disk would.
class TMemorySource : public ISectorSource {
 public:
  explicit TMemorySource(std::vector<uint8_t> Data) : Data_(std::move(Data)) {}
  uint64_t Size() const override { return Data_.size(); }
  int64_t ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) override;

  std::set<uint64_t> BadSectors;  // in 512-byte units
  uint64_t ReadCalls = 0;         // how many reads reached the source

 private:
  std::vector<uint8_t> Data_;
};

}  // namespace qf
