// A volume of realistic size described by a few pieces at chosen places of an otherwise empty
// image: mounted, listed live and deleted with the list's texts, and saved whole through the
// save's ports into a fresh folder, which must be the only place anything is written.
//
// The input:
//   bytes 0-3   the image's size in 512-byte sectors (little-endian), cut to kMinSectors ...
//               kMaxSectors
//   byte 4      the FAT choice of the save: 0 the one the volume suggests, 1-3 "Ignore FAT",
//               "FAT 1", "FAT 2"
//   bytes 5-7   unused
//   then pieces, to the end of the input: a sector number (4 bytes, taken modulo the image's
//   size), a length (2 bytes) and that many bytes, laid into the image from the start of that
//   sector; a later piece overwrites an earlier one. fuzz/make_seeds.sh turns images into this.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "disk/fat/fatlayout.h"
#include "fakes.h"
#include "fuzz_support.h"
#include "io/bytes.h"
#include "io/statusdlg.h"

using namespace qf;
namespace fs = std::filesystem;

namespace {

// FAT32 needs 65,525 clusters: with one sector a cluster that is a little over 32 MiB. A file is
// read at most as far as its volume's data area, so the image's size caps every file.
constexpr uint32_t kMinSectors = 64;
constexpr uint32_t kMaxSectors = 64u << 11;  // 64 MiB
// Bytes one save may copy before the harness cancels it, as a user would: files beyond it are
// not started, the one being copied stops after its current piece.
constexpr uint32_t kSaveBudget = 4u << 20;

[[noreturn]] void Fail(const std::string& What) {
  std::fprintf(stderr, "fuzz_sparse_save: %s\n", What.c_str());
  std::abort();
}

// The folders a run writes into, made once per process: ROOT/sentinel, ROOT/wrap/sentinel and
// ROOT/wrap/dest, the save's destination. A name that climbs out of dest lands beside it or
// beside wrap, where the walk after every save looks.
class TScratch {
 public:
  TScratch() {
    const char* shm = "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    std::string base = access(shm, W_OK | X_OK) == 0 ? shm : tmp && *tmp ? tmp : "/tmp";
    RemoveStale(base);
    std::string pattern = base + "/qf-fuzz-save." + std::to_string(getpid()) + ".XXXXXX";
    if (!mkdtemp(pattern.data())) Fail("cannot make a folder under " + base);
    root_ = pattern;
    for (const fs::path& p : {root_ / "sentinel", root_ / "wrap", root_ / "wrap" / "sentinel"})
      fs::create_directory(p);
    Fresh();
  }
  ~TScratch() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  fs::path Dest() const { return root_ / "wrap" / "dest"; }

  // An empty destination.
  void Fresh() {
    std::error_code ec;
    fs::remove_all(Dest(), ec);
    if (!fs::create_directory(Dest(), ec)) Fail("cannot make " + Dest().string());
  }

  // Everything under the root is one of the folders made above or lies inside dest, and inside
  // dest there are only folders and regular files.
  void Check() const {
    const std::set<fs::path> fixed = {root_ / "sentinel", root_ / "wrap",
                                      root_ / "wrap" / "sentinel", Dest()};
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::end(it); ++it) {
      const fs::path& p = it->path();
      if (p == Dest()) {
        it.disable_recursion_pending();
        continue;
      }
      if (!fixed.count(p)) Fail("the save wrote outside its destination: " + p.string());
    }
    for (const auto& e : fs::recursive_directory_iterator(Dest())) {
      const fs::file_type type = e.symlink_status().type();
      if (type != fs::file_type::regular && type != fs::file_type::directory)
        Fail("the save made something that is neither a file nor a folder: " + e.path().string());
    }
  }

 private:
  // Folders left by runs that ended without cleaning up (a crash, a kill).
  static void RemoveStale(const std::string& Base) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Base, ec)) {
      const std::string name = e.path().filename().string();
      const std::string prefix = "qf-fuzz-save.";
      if (name.rfind(prefix, 0) != 0) continue;
      const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
      if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
    }
  }

  fs::path root_;
};

// The ports of a save nobody watches: boxes get the answer that changes nothing, log lines and
// list texts are taken in, and the progress dialog is cancelled once the budget is spent.
class TSaveHost : public IMessageBox, public ILogSink, public IEventPump, public IClock {
 public:
  TMsgResult Show(const std::string& Text, const std::string& Caption, TMsgIcon,
                  TMsgButtons Buttons) override {
    Seen += Text.size() + Caption.size();
    return DefaultAnswer(Buttons);
  }
  void AddLine(const std::string& Line) override { Seen += Line.size(); }
  void ProcessPendingMessages() override { Enforce(); }
  // The save steps its progress once a piece, and the step asks the clock.
  uint32_t TickCount() override {
    Enforce();
    return now_ += 16;
  }

  THost Ports() { return test::PortsOf(this, &Progress); }

  TStatusDialog Progress;
  size_t Seen = 0;

 private:
  void Enforce() {
    if (Progress.Position > kSaveBudget) Progress.Cancel();
  }
  uint32_t now_ = 1000;
};

// Takes in every text a list would show.
class TTextList : public fuzz::TNullList {
 public:
  void AddItem(TListItem Item) override {
    Seen += Item.Caption.size();
    for (const auto& s : Item.SubItems) Seen += s.size();
  }
  size_t Seen = 0;
};

struct TDescribed {
  uint32_t Sectors = 0;
  int FatChoice = -1;
  std::unique_ptr<test::TSparseSource> Source;
};

TDescribed Describe(const uint8_t* Data, size_t Size) {
  TDescribed d;
  if (Size < 8) return d;
  d.Sectors = std::clamp(GetLE32(Data), kMinSectors, kMaxSectors);
  d.FatChoice = Data[4] % 4 - 1;
  d.Source = std::make_unique<test::TSparseSource>(d.Sectors);
  size_t at = 8;
  while (Size - at >= 6) {
    const uint32_t sector = GetLE32(Data + at) % d.Sectors;
    const size_t length = std::min<size_t>(GetLE16(Data + at + 4), Size - at - 6);
    at += 6;
    for (size_t done = 0; done < length && sector + done / 512 < d.Sectors; done += 512) {
      auto& bytes = d.Source->Sectors[sector + done / 512];
      bytes.resize(512);
      std::copy_n(Data + at + done, std::min<size_t>(512, length - done), bytes.begin());
    }
    at += length;
  }
  // The volume may claim no more sectors than the image holds, so that its data area, and with it
  // every file, stays within the image.
  auto boot = d.Source->Sectors.find(0);
  if (boot != d.Source->Sectors.end()) {
    uint8_t* b = boot->second.data();
    if (GetLE16(b + fat::kBpbTotalSectors16) > d.Sectors)
      PutLE16(b + fat::kBpbTotalSectors16, static_cast<uint16_t>(d.Sectors));
    if (GetLE32(b + fat::kBpbTotalSectors32) > d.Sectors)
      PutLE32(b + fat::kBpbTotalSectors32, d.Sectors);
  }
  return d;
}

void List(TFATdrive& Drive, bool Deleted, TTextList& List) {
  TFATDirectory* top = Deleted ? Drive.DeletedFolder() : Drive.RootFolder();
  top->FillList(List, Deleted);
  top->ForEach(
      [&](TObject* entry) {
        if (auto* folder = dynamic_cast<TFATDirectory*>(entry)) {
          std::string path;
          folder->GetPath(top, path);
          List.Seen += path.size();
          folder->FillList(List, Deleted);
        }
        return true;
      },
      Deleted, true, Deleted);
}

void Save(TFATdrive& Drive, bool Deleted, int FatChoice, TScratch& Scratch) {
  TFATDirectory* top = Deleted ? Drive.DeletedFolder() : Drive.RootFolder();
  if (!top->Entries) top->ReadEntries(Deleted, Deleted);
  test::TFakeList selection;
  if (top->Entries)
    for (auto& e : *top->Entries) selection.Selected.push_back(e.get());
  test::TFakeDirSelect dialog;
  dialog.Dir = Scratch.Dest().string();
  dialog.ForcedChoice = FatChoice;
  test::TFakeBrowser browser;
  browser.InDeletedArea = Deleted;
  const TScopedDiskHost dirSelect(&TDiskHost::DirSelect, &dialog);
  const TScopedDiskHost browserPort(&TDiskHost::Browser, &browser);
  Drive.SaveSelection(selection);
  Scratch.Check();
  Scratch.Fresh();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TScratch scratch;
  TDescribed described = Describe(Data, Size);
  if (!described.Source) return 0;
  DetachAll();
  TSaveHost host;
  const TScopedHost ports(host.Ports());
  const TDriveGeometry geometry = ImageGeometry(uint64_t{described.Sectors} * kSectorSize);
  auto number = AttachBiosDevice(std::move(described.Source), geometry, "sparse");
  if (!number) return 0;
  TDevice device;
  device.Name = "sparse";
  device.MediaType = mtFixed;
  device.DriveNumber = *number;
  device.TotalSectors = geometry.TotalSectors;
  TFATdrive drive;
  drive.Device = &device;
  if (!drive.Mount(true) || !drive.Root) return 0;
  TTextList list;
  for (bool deleted : {false, true}) List(drive, deleted, list);
  for (bool deleted : {false, true}) Save(drive, deleted, described.FatChoice, scratch);
  return 0;
}
