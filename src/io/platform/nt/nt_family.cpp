// The NT family's read paths over the attached devices.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "io/platform/family.h"
#include "io/platform/registry.h"
#include "io/ports.h"
#include "io/readerror.h"

namespace qf {

namespace {

constexpr size_t kTransferBytes = 65536;
constexpr uint32_t kLogicalRunSectors = 128;

// Reads Length bytes at Offset completely; a short read is a failure like any other. A failed
// read leaves zeros in Out where nothing could be read.
bool ReadExactly(ISectorSource& Source, uint64_t Offset, uint8_t* Out, size_t Length, int& Error) {
  Error = 0;
  int64_t n = Source.ReadAt(Offset, Out, Length, Error);
  if (n == static_cast<int64_t>(Length)) return true;
  if (n >= 0) {
    // Past the end of the device: what there was, zeros for the rest.
    std::memset(Out + n, 0, Length - static_cast<size_t>(n));
    Error = EIO;
  } else {
    std::memset(Out, 0, Length);
    if (Error == 0) Error = EIO;
  }
  return false;
}

// Whether the Count sectors of Unit bytes from Sector have byte offsets that 64 bits hold. A
// sector number no device has would otherwise wrap round to an offset near the start and read
// the wrong bytes instead of failing.
bool Addressable(uint64_t Sector, uint64_t Count, uint64_t Unit) {
  const uint64_t units = std::numeric_limits<uint64_t>::max() / Unit;
  return Sector <= units && Count <= units - Sector;
}

std::string ReadErrorText(int Error, uint8_t Drive, uint64_t Sector, uint8_t Count) {
  return "error no." + std::to_string(Error) + "\r\n" + "drv:" + std::to_string(Drive) +
         " LBA:" + std::to_string(Sector) + " blocks:" + std::to_string(Count) + "\r\n\r\n" +
         "Abort, Retry or Ignore?";
}

// The one handle a layer keeps open between reads, with the number of the device it is open on.
// Reading another device of the layer closes it and opens that one.
struct TKeptHandle {
  int Number = -1;
  TReadHandle Handle;

  void Close() {
    Handle.Close();
    Number = -1;
  }
};

class TNTFamilyPaths final : public IFamilyPaths {
 public:
  bool ReadPhysicalSectors(uint8_t BiosDrive, uint64_t Sector, uint8_t Count, uint8_t* Buffer,
                           bool Prompt) override {
    if (!Addressable(Sector, Count, kSectorSize)) return false;
    // A device that cannot be opened (gone since detection, or never there) fails the read
    // without a word, whatever Prompt says.
    if (!Keep(bios_, TLayer::Bios, BiosDrive)) return false;
    ISectorSource& source = *bios_.Handle.Source();
    uint64_t offset = Sector * kSectorSize;
    size_t remaining = static_cast<size_t>(Count) * kSectorSize;
    while (remaining > 0) {
      const size_t chunk = std::min(remaining, kTransferBytes);
      int error = 0;
      // Straight into the caller's buffer: a unit that fails leaves zeros and whatever part of
      // it could be read there, which is what an ignored unit delivers.
      const bool good = ReadAskingAboutErrors(
          Prompt, [&] { return ReadExactly(source, offset, Buffer, chunk, error); },
          [&] {
            return TReadQuestion{ReadErrorText(error, BiosDrive, Sector, Count), "Read error"};
          },
          offset / kSectorSize, static_cast<uint32_t>(chunk / kSectorSize));
      if (!good) return false;
      Buffer += chunk;
      offset += chunk;
      remaining -= chunk;
    }
    return true;
  }

  bool ReadPhysicalRun(uint8_t BiosDrive, uint64_t Sector, uint32_t Count,
                       uint8_t* Buffer) override {
    if (!Addressable(Sector, Count, kSectorSize) || !Keep(bios_, TLayer::Bios, BiosDrive))
      return false;
    const size_t length = static_cast<size_t>(Count) * kSectorSize;
    int error = 0;
    // Not ReadExactly: its zeros over a failed read would overwrite what the units read again
    // afterwards leave as it was.
    return bios_.Handle.Source()->ReadAt(Sector * kSectorSize, Buffer, length, error) ==
           static_cast<int64_t>(length);
  }

  bool ReadLogicalSectors(uint8_t DriveNumber, uint64_t Sector, uint8_t Count,
                          uint8_t* Buffer) override {
    if (logical_.Number != DriveNumber || !logical_.Handle) {
      if (!Keep(logical_, TLayer::Logical, DriveNumber)) return false;
      // The sector size is learnt once per opening; without it no offset can be computed.
      if (!GetLogicalDriveGeometry(DriveNumber, logicalGeometry_) ||
          logicalGeometry_.BytesPerSector == 0) {
        logical_.Close();
        return false;
      }
      logicalShift_ =
          static_cast<unsigned>(std::lround(std::log2(logicalGeometry_.BytesPerSector)));
    }
    ISectorSource& source = *logical_.Handle.Source();
    const uint64_t unit = logicalGeometry_.BytesPerSector;
    const uint64_t run = std::min<uint64_t>(kLogicalRunSectors * unit, kTransferBytes);
    if (!Addressable(Sector, Count, unit)) return false;
    uint64_t offset = Sector << logicalShift_;
    uint64_t remaining = Count * unit;
    while (remaining > 0) {
      const size_t chunk = static_cast<size_t>(std::min(remaining, run));
      int error = 0;
      if (!ReadExactly(source, offset, transfer_.data(), chunk, error)) return false;
      std::memcpy(Buffer, transfer_.data(), chunk);
      Buffer += chunk;
      offset += chunk;
      remaining -= chunk;
    }
    return true;
  }

  bool GetBiosDriveGeometry(uint8_t BiosDrive, TDriveGeometry& Geometry) override {
    const TAttachedDevice* device = FindAttached(TLayer::Bios, BiosDrive);
    return device && QueryAttachedGeometry(TLayer::Bios, *device, Geometry);
  }

  bool GetLogicalDriveGeometry(uint8_t DriveNumber, TDriveGeometry& Geometry) override {
    const TAttachedDevice* device = FindAttached(TLayer::Logical, DriveNumber);
    return device && QueryAttachedGeometry(TLayer::Logical, *device, Geometry);
  }

  void ReleaseHandles() override {
    bios_.Close();
    logical_.Close();
  }

 private:
  // Makes Kept the handle of device Number of Layer, opening it if it is open on another device
  // or not at all.
  static bool Keep(TKeptHandle& Kept, TLayer Layer, uint8_t Number) {
    if (Kept.Number == Number && Kept.Handle) return true;
    Kept.Close();
    TAttachedDevice* device = FindAttached(Layer, Number);
    if (!device || !Kept.Handle.Open(*device)) return false;
    Kept.Number = Number;
    return true;
  }

  TKeptHandle bios_;
  TKeptHandle logical_;
  TDriveGeometry logicalGeometry_;
  unsigned logicalShift_ = 9;
  // Every read passes through it; an ignored BIOS chunk delivers what it holds.
  std::vector<uint8_t> transfer_ = std::vector<uint8_t>(kTransferBytes);
};

}  // namespace

IFamilyPaths& NTFamilyPaths() {
  static TNTFamilyPaths paths;
  return paths;
}

}  // namespace qf
