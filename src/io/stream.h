// A read-only byte stream: what the viewers read a file through.
#pragma once

#include <cstdint>

namespace qf {

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;
  // Delivers up to Count bytes; returns how many.
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // Returns the new position.
  virtual int32_t Seek(int32_t Offset, int Origin) = 0;
  // The size as a reader asks for it: seek to the end and back to where it was.
  int32_t GetSize() {
    int32_t here = Seek(0, soFromCurrent);
    int32_t size = Seek(0, soFromEnd);
    Seek(here, soFromBeginning);
    return size;
  }
};

}  // namespace qf
