// The content scan: files found by the starts of their types in the free units no listed entry
// claims, each followed to its end by its structure, whatever the file system.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/checks.h"
#include "disk/carved.h"
#include "disk/filesystem.h"
#include "disk/verdicts.h"
#include "io/device.h"
#include "io/helpers.h"
#include "io/log.h"
#include "io/ports.h"
#include "io/statusdlg.h"

namespace qf {

namespace {

using content::TContentType;
using content::TVerdictKind;

constexpr const char* kScanCaption = "Scanning free clusters for files, wait...";
constexpr uint32_t kScanInterval = 500;
// The free area is read in runs of up to this many bytes: few enough reads for the scan to go at
// the speed of the disk, while every unit's first bytes are looked at in memory.
constexpr uint64_t kRunBytes = uint64_t{4} << 20;
// A find that does not check whole is kept when its damage lies past this share (tenths) of what
// was followed of it: it ran on to the end of what could be followed, and all before holds.
constexpr uint64_t kKeptTenths = 9;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// As far as a file of a type is followed from its start, beyond what files of the type are made
// as large as: a start whose structure never ends (a JPEG over zeros) costs no more than this.
uint64_t MostBytes(TContentType Type) {
  switch (Type) {
    case TContentType::Gif:
      return 32 * kMiB;
    case TContentType::Pdf:
      return 512 * kMiB;
    case TContentType::Zip:
      return 2048 * kMiB;
    case TContentType::Mp4:
      // As large as a FAT file can be: a video is read box by box, never through.
      return 4096 * kMiB - 1;
    default:
      return 64 * kMiB;
  }
}

// One bit for each unit of the scan's area.
class TUnitBits {
 public:
  TUnitBits(uint64_t First, uint64_t Last)
      : first_(First), last_(Last), bits_(Last >= First ? (Last - First) / 64 + 1 : 0, 0) {}
  bool Test(uint64_t Unit) const {
    if (Unit < first_ || Unit > last_) return false;
    const uint64_t i = Unit - first_;
    return (bits_[i / 64] >> (i % 64)) & 1;
  }
  // Units outside the area are not kept: the scan never looks at them.
  void Set(uint64_t First, uint64_t Count) {
    const uint64_t from = std::max(First, first_);
    const uint64_t to = Count == 0 ? 0 : std::min(First + Count - 1, last_);
    for (uint64_t u = from; Count != 0 && u <= to; ++u) {
      const uint64_t i = u - first_;
      bits_[i / 64] |= uint64_t{1} << (i % 64);
    }
  }

 private:
  uint64_t first_, last_;
  std::vector<uint64_t> bits_;
};

// Whatever way the scan ends, the main window is usable again and the dialog gone.
class TScanWindow {
 public:
  explicit TScanWindow(TStatusDialog& Progress) : progress_(Progress) {
    if (IBrowser* browser = DiskHost().Browser) browser->SetEnabled(false);
  }
  ~TScanWindow() {
    if (IBrowser* browser = DiskHost().Browser) browser->SetEnabled(true);
    progress_.Hide();
  }
  TScanWindow(const TScanWindow&) = delete;
  TScanWindow& operator=(const TScanWindow&) = delete;

 private:
  TStatusDialog& progress_;
};

// One scan over the units From to To of a volume.
class TContentScan {
 public:
  TContentScan(TCustomDrive& Drive, TStatusDialog& Progress, uint64_t From, uint64_t To)
      : drive_(Drive),
        progress_(Progress),
        from_(From),
        to_(To),
        unitBytes_(Drive.UnitBytes()),
        claimed_(From, To) {}

  // Claims the units the listed entries' data lies in, as their walks read it.
  void ClaimListed();
  void Run();
  bool Stopped() const { return progress_.Cancelled || TReadErrorRun::Aborted(); }
  uint64_t Found() const { return found_; }
  uint64_t Followed() const { return followed_; }

 private:
  bool Eligible(uint64_t Unit) { return !claimed_.Test(Unit) && drive_.IsUnitFree(Unit); }
  void Claim(uint64_t Start, uint64_t Size, uint8_t Mode, bool* AllFree = nullptr);
  void Look(uint64_t Unit, const uint8_t* Bytes);
  void Follow(uint64_t Unit, TContentType Type);
  TCarvedFolder& FolderOf(TContentType Type);
  void Advance(uint64_t Unit, uint64_t Units);

  TCustomDrive& drive_;
  TStatusDialog& progress_;
  uint64_t from_, to_;
  uint32_t unitBytes_;
  TUnitBits claimed_;
  // The progress bar counts units in steps that fit its 32 bits.
  uint64_t unitsPerStep_ = 1;
  uint64_t pending_ = 0;
  uint64_t scanned_ = 0;
  uint64_t found_ = 0;
  uint64_t followed_ = 0;
};

void TContentScan::Claim(uint64_t Start, uint64_t Size, uint8_t Mode, bool* AllFree) {
  drive_.ForEachWalkRun(Start, Size, Mode, [&](uint64_t First, uint64_t Count) {
    if (AllFree)
      for (uint64_t u = First; *AllFree && u < First + Count; ++u) *AllFree = drive_.IsUnitFree(u);
    claimed_.Set(First, Count);
    return true;
  });
}

void TContentScan::ClaimListed() {
  // What a listed file reads is its own even where its content does not check; the free walk is
  // taken for a file whose walk has not been chosen, as it reads the free units a deleted file
  // most often lies in, and asks no check of anything. A start that is no longer free leads to
  // no data of the file, and a size larger than the volume to no real one.
  const uint64_t volumeBytes =
      (drive_.LastUnit() >= drive_.FirstUnit() ? drive_.LastUnit() - drive_.FirstUnit() + 1 : 0) *
      uint64_t{unitBytes_};
  const TForEachCallback claim = [&](TObject* Entry) {
    if (auto* file = dynamic_cast<TCustomFile*>(Entry)) {
      const TEntryFacts facts = file->Facts();
      if (facts.Size > 0 && facts.Size <= volumeBytes && drive_.IsUnitFree(facts.Start))
        Claim(facts.Start, facts.Size, file->Checked ? file->Checked->Mode : kModeFreeClusters);
    }
    if (progress_.UpdateDue()) ProcessPendingMessages();
    return !Stopped();
  };
  if (drive_.DeletedFiles) drive_.DeletedFiles->ForEach(claim, true, true, true);
  if (!Stopped() && drive_.LostAndFound && drive_.LostAndFound->Entries &&
      !drive_.LostAndFound->Entries->empty())
    drive_.LostAndFound->ForEach(claim, false, true, false);
}

TCarvedFolder& TContentScan::FolderOf(TContentType Type) {
  TEntryList& folders = *drive_.FoundByContent->Entries;
  const std::string name(content::TypeName(Type));
  for (auto& entry : folders) {
    auto* folder = static_cast<TCarvedFolder*>(entry.get());
    if (folder->Name == name) return *folder;
  }
  auto folder = std::make_unique<TCarvedFolder>();
  folder->Drive = &drive_;
  folder->Name = name;
  folder->Parent = drive_.FoundByContent.get();
  folder->Entries = std::make_unique<TEntryList>();
  // In the order of their names, as a listing shows folders; the files come in cluster order.
  const auto at = std::find_if(folders.begin(), folders.end(), [&](const auto& Other) {
    return static_cast<TCarvedFolder*>(Other.get())->Name > name;
  });
  return static_cast<TCarvedFolder&>(**folders.insert(at, std::move(folder)));
}

void TContentScan::Follow(uint64_t Unit, TContentType Type) {
  ++followed_;
  const std::string name = CarvedFileName(Type, Unit);
  auto file = std::make_unique<TCarvedFile>();
  file->Drive = &drive_;
  file->Name = name;
  file->Type = Type;
  file->Start = Unit;
  file->Deleted = kEntryDeleted;
  const uint64_t most = MostBytes(Type);
  const uint64_t toAreaEnd = (to_ - Unit + 1) * uint64_t{unitBytes_};
  const uint64_t toVolumeEnd =
      (std::max(drive_.LastUnit(), Unit) - Unit + 1) * uint64_t{unitBytes_};
  file->Size = std::min(most, toVolumeEnd);

  // The units one after the other first: that is how most files are written. Then the walks the
  // volume tries for a deleted file, and its walk over free units where it has one.
  std::vector<uint8_t> walks = {0};
  auto add = [&](uint8_t Mode) {
    if (Mode != kModeAutomatic && std::find(walks.begin(), walks.end(), Mode) == walks.end())
      walks.push_back(Mode);
  };
  for (const uint8_t mode : drive_.AutomaticWalks(*file)) add(mode);
  if (drive_.IndexOfRecoveryMode(kModeFreeClusters) >= 0) add(kModeFreeClusters);

  std::optional<TWalkChoice> best;
  uint64_t bestSize = 0, bestFollowed = 0;
  for (const uint8_t mode : walks) {
    if (Stopped()) return;
    const uint64_t ask = std::min(most, mode == 0 ? toAreaEnd : toVolumeEnd);
    const std::unique_ptr<TFileReader> reader = drive_.OpenReader(Unit, ask, mode, true);
    if (!reader) continue;
    TReaderSource source(*reader);
    const content::TVerdict verdict = content::CheckAs(Type, source);
    const uint64_t followed = reader->Size();
    if (verdict.Kind == TVerdictKind::Whole && verdict.End > 0) {
      best = TWalkChoice{mode, verdict};
      bestSize = std::min(verdict.End, followed);
      bestFollowed = followed;
      break;
    }
    // A type without a check says nothing under any walk, and a check whose reading was given up
    // (a cancel, an abort) nothing more about this start.
    if (verdict.Kind == TVerdictKind::NotChecked) break;
    if (verdict.DamagedFrom * 10 >= followed * kKeptTenths &&
        (!best || verdict.DamagedFrom > best->Verdict.DamagedFrom)) {
      best = TWalkChoice{mode, verdict};
      bestSize = followed;
      bestFollowed = followed;
    }
    if (!best)
      WriteLog("content scan: " + name + " under " + drive_.WalkName(mode) + ": " +
                   content::VerdictText(verdict) + " of " + std::to_string(followed) +
                   " bytes followed" + (verdict.Why.empty() ? "" : " (" + verdict.Why + ")"),
               2);
  }
  if (!best || Stopped()) return;

  file->Walk = best->Mode;
  file->Size = bestSize;
  file->Checked = best;
  bool allFree = true;
  Claim(Unit, bestSize, best->Mode, &allFree);
  // As for a deleted file: likely when nothing took any unit it is read from.
  file->Recovery = allFree ? 1 : 2;
  WriteLog("content scan: found " + std::string(content::TypeName(Type)) + "\\" + name + ", " +
               std::to_string(bestSize) + " bytes under " + drive_.WalkName(best->Mode) + " (" +
               std::to_string(bestFollowed) + " followed): " + content::VerdictText(best->Verdict),
           1);
  TCarvedFolder& folder = FolderOf(Type);
  file->Parent = &folder;
  folder.Entries->push_back(std::move(file));
  ++found_;
}

void TContentScan::Look(uint64_t Unit, const uint8_t* Bytes) {
  const TContentType type = content::StartOfFile(Bytes, unitBytes_);
  if (type != TContentType::Unknown) Follow(Unit, type);
}

void TContentScan::Advance(uint64_t Unit, uint64_t Units) {
  scanned_ += Units;
  pending_ += Units;
  if (pending_ >= unitsPerStep_) {
    progress_.Step = static_cast<uint32_t>(pending_ / unitsPerStep_);
    pending_ %= unitsPerStep_;
    progress_.StepProgress();
  }
  if (progress_.UpdateDue()) {
    const uint64_t total = (to_ - from_ + 1) * uint64_t{unitBytes_};
    progress_.SetTexts(
        "", "Scanning cluster " + std::to_string(Unit), "Files found: " + std::to_string(found_),
        SizeText(scanned_ * uint64_t{unitBytes_}) + " of " + SizeText(total) + " scanned", "");
    ProcessPendingMessages();
  }
}

void TContentScan::Run() {
  const uint64_t units = to_ - from_ + 1;
  while (units / unitsPerStep_ > 0x7FFFFFFFu) unitsPerStep_ *= 2;
  progress_.Total = static_cast<uint32_t>(units / unitsPerStep_);
  progress_.Step = 1;

  const uint64_t runUnits = std::max<uint64_t>(1, kRunBytes / unitBytes_);
  std::vector<uint8_t> buffer(runUnits * unitBytes_);
  uint64_t unit = from_;
  while (unit <= to_ && !Stopped()) {
    if (!Eligible(unit)) {
      Advance(unit, 1);
      ++unit;
      continue;
    }
    uint64_t count = 1;
    while (count < runUnits && unit + count <= to_ && Eligible(unit + count)) ++count;
    const uint64_t bytes = count * unitBytes_;
    const std::unique_ptr<TFileReader> reader = drive_.OpenReader(unit, bytes, 0, true);
    uint32_t got = 0;
    if (!reader || !reader->ReadAt(0, buffer.data(), static_cast<uint32_t>(bytes), got)) break;
    std::fill(buffer.begin() + got, buffer.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
    // Each unit counts as it is looked at, so that a Cancel is seen between one start followed
    // and the next.
    for (uint64_t k = 0; k < count && !Stopped(); ++k) {
      if (!claimed_.Test(unit + k)) Look(unit + k, buffer.data() + k * unitBytes_);
      Advance(unit + k, 1);
    }
    unit += count;
  }
}

}  // namespace

void TCustomDrive::ForEachWalkRun(uint64_t Start, uint64_t Size, uint8_t Mode,
                                  const std::function<bool(uint64_t, uint64_t)>& Run) {
  // Without knowing its allocation, a volume can tell only where units one after the other lie.
  const uint32_t unit = UnitBytes();
  if (Mode == 0 && unit != 0 && Size != 0) Run(Start, (Size + unit - 1) / unit);
}

void TCustomDrive::FindByContent(TStatusDialog& Progress) {
  IClusterDialog* dialog = DiskHost().ClusterRange;
  const uint32_t unitBytes = UnitBytes();
  const uint64_t first = FirstUnit(), last = LastUnit();
  if (!dialog || unitBytes == 0 || last < first) return;
  dialog->ClusterCount = static_cast<uint32_t>(std::min<uint64_t>(last - first + 1, UINT32_MAX));
  dialog->FirstCluster = static_cast<uint32_t>(std::min<uint64_t>(first, UINT32_MAX));
  dialog->LastCluster = static_cast<uint32_t>(std::min<uint64_t>(last, UINT32_MAX));
  dialog->BytesPerCluster = unitBytes;
  if (!dialog->Execute()) return;

  // The finds of the last scan may still be shown, or held by a front end.
  if (!FoundByContent) {
    auto top = std::make_unique<TCarvedFolder>();
    top->Drive = this;
    top->Name = "Found by content";
    FoundByContent = std::move(top);
  }
  FoundByContent->RetireEntries();
  FoundByContent->TreeFilled = false;
  const uint64_t from = std::max<uint64_t>(dialog->FirstCluster, first);
  const uint64_t to = std::min<uint64_t>(dialog->LastCluster, last);
  if (from > to) return;

  TScanWindow window(Progress);
  Progress.Start(kScanCaption, "", "", "", "", true, true);
  Progress.Interval = kScanInterval;
  Progress.Show();
  // A damaged area asks once for the whole scan: Ignore goes on past every unreadable sector,
  // Abort ends the scan with what it found until then.
  TReadErrorRun reads(true);
  TContentScan scan(*this, Progress, from, to);
  Progress.SetTexts("", "Looking at the listed files", "", "", "");
  scan.ClaimListed();
  if (!scan.Stopped()) scan.Run();
  WriteLog("content scan of clusters " + std::to_string(from) + " to " + std::to_string(to) +
               (Progress.Cancelled         ? " cancelled"
                : TReadErrorRun::Aborted() ? " aborted"
                                           : " done") +
               ": " + std::to_string(scan.Followed()) + " starts followed, " +
               std::to_string(scan.Found()) + " files found",
           1);
}

}  // namespace qf
