// Checking a file's content as a walk reads it, and choosing the walk that gives it back whole.
#pragma once

#include <cstdint>
#include <memory>

#include "content/source.h"
#include "content/verdict.h"
#include "disk/filesystem.h"

namespace qf {

// A file's bytes as a reader delivers them under one walk, for the content checks.
class TReaderSource : public content::IByteSource {
 public:
  explicit TReaderSource(TFileReader& Reader) : reader_(Reader) {}
  uint64_t Size() const override { return reader_.Size(); }
  bool Read(uint64_t Offset, uint8_t* Buffer, size_t Count, size_t& Got) override;

 private:
  TFileReader& reader_;
};

// The verdict on File's content read under Mode (not kModeAutomatic). A file whose volume delivers
// fewer bytes than its size is damaged from where they end, whatever its content says.
content::TVerdict CheckFile(TCustomFile& File, uint8_t Mode);

// The walk kModeAutomatic reads File by: the first of its volume's AutomaticWalks whose reading
// checks whole; when none does, the first of them, with its verdict. Kept in File.Checked. A
// deleted file found damaged loses its ":-)".
const TWalkChoice& ChooseWalk(TCustomFile& File);

}  // namespace qf
