// A read-only stream over one file of any volume, for the viewers: the file's reader seen through
// the stream the hex dump and the text preview read.
#pragma once

#include <cstdint>
#include <memory>

#include "disk/filesystem.h"
#include "io/stream.h"

namespace qf {

// Where a seek from Position by Offset lands in a stream of Size bytes, kept to what 32 bits
// hold; Position itself for an origin that is none of the three.
int32_t SeekTarget(int32_t Position, int32_t Size, int32_t Offset, int Origin);

class TEntryStream : public TStream {
 public:
  explicit TEntryStream(std::unique_ptr<TFileReader> Reader);

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Seek(int32_t Offset, int Origin) override;
  // Sectors of the file read so far that could not be read and gave zeros.
  uint64_t UnreadableSectors() const;

 private:
  std::unique_ptr<TFileReader> reader_;
  int32_t position_ = 0;
  int32_t size_ = 0;
};

}  // namespace qf
