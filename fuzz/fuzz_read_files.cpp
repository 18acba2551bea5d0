// Reading every file of a volume made of arbitrary bytes, under each FAT choice, by the cursor
// and by the stream.
#include <vector>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "disk/fat/fatstream.h"
#include "fuzz_support.h"

using namespace qf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto volume = fuzz::MountBytes(Data, Size);
  if (!volume) return 0;
  TFATdrive& drive = *volume->Drive;
  std::vector<uint8_t> buffer(4096);
  for (bool deleted : {false, true}) {
    TFATDirectory* top = deleted ? drive.DeletedFolder() : drive.RootFolder();
    top->ForEach(
        [&](TObject* entry) {
          auto* file = dynamic_cast<TFATFile*>(entry);
          if (!file) return true;
          for (uint8_t choice = 0; choice <= 2; ++choice) {
            // The first few pieces of each file: enough to walk its chain's start, and bounded
            // so that a file claiming gigabytes does not stall the fuzzer.
            TFileCursor cursor;
            drive.OpenFile(file->StartCluster, file->Size, cursor);
            uint32_t n = 0;
            for (int piece = 0; piece < 8; ++piece)
              if (!drive.ReadFile(cursor, static_cast<uint32_t>(buffer.size()), n, choice,
                                  buffer.data()) ||
                  n == 0)
                break;
            TFATStream stream(drive, choice, file->Size, file->StartCluster);
            stream.Seek(static_cast<int32_t>(file->Size / 2), soFromBeginning);
            stream.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
            stream.Seek(-1, soFromEnd);
            stream.Read(buffer.data(), 16);
            stream.GetSize();
          }
          return true;
        },
        deleted, true, deleted);
  }
  return 0;
}
