// EnCase images through libewf and the checks made when one is opened: the input is a set of
// segment files laid end to end, each beginning with the EnCase signature, written as NAME.E01,
// NAME.E02, ... under /dev/shm (or $TMPDIR). The set is opened as an image is, its media read
// through (up to a bound), walked for partitions and volumes, and verified against its hashes.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "disk/drivelist.h"
#include "fuzz_support.h"
#include "io/sources/verify.h"

using namespace qf;

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kSignature[] = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00};
// More than the engine reads of any volume it is shown here, little enough to keep runs quick.
constexpr uint64_t kMostMediaRead = 16 << 20;

const fs::path& Folder() {
  static const fs::path folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::path(tmp ? tmp : "/tmp");
    fs::path f = base / ("qf-fuzz-ewf-" + std::to_string(getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

std::string SegmentPath(int Number) {
  char ending[8];
  std::snprintf(ending, sizeof ending, ".E%02d", Number);
  return (Folder() / ("image" + std::string(ending))).string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const std::string_view signature(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
  // The segments: the input cut before every signature after its first byte, at most 99.
  static int written = 0;
  for (int n = 1; n <= written; ++n) fs::remove(SegmentPath(n));
  written = 0;
  size_t start = 0;
  for (int n = 1; n <= 99 && start < Size; ++n, ++written) {
    size_t next = n == 99 ? std::string_view::npos : input.find(signature, start + 1);
    if (next == std::string_view::npos) next = Size;
    std::ofstream(SegmentPath(n), std::ios::binary)
        .write(input.data() + start, static_cast<std::streamsize>(next - start));
    start = next;
  }
  if (Size == 0) return 0;

  DetachAll();
  std::string error;
  auto source = OpenSourceFile(SegmentPath(1), error);
  if (!source) return 0;
  const uint64_t size = source->Size();
  std::vector<uint8_t> buffer(65536);
  for (uint64_t at = 0; at < std::min(size, kMostMediaRead); at += buffer.size()) {
    int err = 0;
    source->ReadAt(at, buffer.data(), buffer.size(), err);
  }
  auto bios = AttachBiosDevice(std::move(source), ImageGeometry(size), SegmentPath(1));
  if (bios) {
    TDevice device;
    device.Name = "fuzz";
    device.DriveNumber = *bios;
    device.TotalSectors = ImageGeometry(size).TotalSectors;
    device.MediaType = mtFixed;
    device.Partitioned = dpPartitioned;
    TDriveList drives;
    drives.AddDrivesOfDevice(device);
  }
  DetachAll();
  if (size <= kMostMediaRead) VerifyImage(SegmentPath(1));
  return 0;
}
