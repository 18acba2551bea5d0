// The lost-folder scan over arbitrary volumes, then a listing of every folder it found.
#include "disk/fat/fatdirectory.h"
#include "fuzz_support.h"
#include "io/ports.h"
#include "io/statusdlg.h"

using namespace qf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto v = fuzz::MountBytes(Data, Size);
  if (!v) return 0;
  // The whole volume, but no cluster past what the bytes hold: a boot sector may claim a volume
  // of terabytes, and a scan of clusters that read as nothing finds nothing.
  fuzz::TWholeVolume range(*v);
  const TScopedDiskHost port(&TDiskHost::ClusterRange, &range);
  SetReadAheadEnabled(true);
  v->Drive->FindLostDirs(ProgressDialog());
  auto* found = static_cast<TFATDirectory*>(v->Drive->LostAndFound.get());
  found->ForEach([](TObject*) { return true; }, false, true, false);
  fuzz::TNullList list;
  for (auto& e : *found->Entries) static_cast<TFATDirectory*>(e.get())->FillList(list, false);
  SetReadAheadEnabled(false);
  return 0;
}
