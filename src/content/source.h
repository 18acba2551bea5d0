// The bytes a content check reads: a recovered file as a walk finds it, or a stretch of a volume
// that the content scan follows from a cluster where a file seems to begin.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qf::content {

class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // How many bytes there are: a file's size, or for a stretch being followed, as far as the file
  // found there may go.
  virtual uint64_t Size() const = 0;
  // Up to Count bytes from Offset on; Got is fewer only at the end. False when reading was given
  // up (the user aborted it): the check then says nothing about the file.
  [[nodiscard]] virtual bool Read(uint64_t Offset, uint8_t* Buffer, size_t Count, size_t& Got) = 0;
};

// A source over bytes in memory, for the checks' own tests and for what a caller holds already.
class TMemorySource : public IByteSource {
 public:
  TMemorySource(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t Offset, uint8_t* Buffer, size_t Count, size_t& Got) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace qf::content
