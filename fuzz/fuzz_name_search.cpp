// The name search over arbitrary volumes, through all three trees: the deleted files, what the
// lost-folder scan found, and the live tree.
#include "disk/fat/fatdirectory.h"
#include "fuzz_support.h"
#include "io/ports.h"
#include "io/statusdlg.h"

using namespace qf;

namespace {

// Answers the find dialog with a pattern the input chose.
class TPatternFinder : public IFindDialog {
 public:
  explicit TPatternFinder(std::string Pattern) : pattern_(std::move(Pattern)) {}
  bool Execute() override { return true; }
  std::string Pattern() override { return pattern_; }
  void SetScanning(const std::string&) override {}
  void AddFound(const std::string&, TObject* Found, TFindView) override {
    if (!Found) __builtin_trap();
  }
  bool Cancelled() override { return false; }
  void Hide() override {}

 private:
  std::string pattern_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The first byte: how many of the next bytes are the pattern; the rest is the volume.
  if (Size < 1) return 0;
  const size_t length = std::min<size_t>(Data[0] % 16, Size - 1);
  TPatternFinder finder(std::string(reinterpret_cast<const char*>(Data + 1), length));
  auto v = fuzz::MountBytes(Data + 1 + length, Size - 1 - length);
  if (!v) return 0;
  fuzz::TWholeVolume range(*v);
  TDiskHost ports = DiskHost();
  ports.ClusterRange = &range;
  ports.Find = &finder;
  const TScopedDiskHost scope(ports);
  v->Drive->FindLostDirs(ProgressDialog());
  v->Drive->FindByName();
  // The copies read their entries afresh when opened.
  auto* results = static_cast<TFATDirectory*>(v->Drive->SearchResults.get());
  results->ForEach([](TObject*) { return true; }, false, false, false);
  return 0;
}
