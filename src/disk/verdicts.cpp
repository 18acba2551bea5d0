#include "disk/verdicts.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "content/checks.h"

namespace qf {

bool TReaderSource::Read(uint64_t Offset, uint8_t* Buffer, size_t Count, size_t& Got) {
  Got = 0;
  while (Got < Count) {
    const uint32_t ask = static_cast<uint32_t>(
        std::min<size_t>(Count - Got, std::numeric_limits<uint32_t>::max() & ~uint32_t{0xFFFF}));
    uint32_t n = 0;
    if (!reader_.ReadAt(Offset + Got, Buffer + Got, ask, n)) return false;
    Got += n;
    if (n < ask) break;
  }
  return true;
}

content::TVerdict CheckFile(TCustomFile& File, uint8_t Mode) {
  content::TVerdict verdict;
  if (!File.Drive) return verdict;
  const TEntryFacts facts = File.Facts();
  const std::unique_ptr<TFileReader> reader =
      File.Drive->OpenReader(facts.Start, facts.Size, Mode, File.Deleted & kEntryDeleted);
  if (!reader) return verdict;
  TReaderSource source(*reader);
  verdict = content::CheckContent(source, File.Name);
  // What the volume cannot deliver is lost whatever the bytes before it say.
  if (reader->Size() < facts.Size &&
      (verdict.Kind != content::TVerdictKind::Damaged || verdict.DamagedFrom > reader->Size())) {
    verdict.Kind = content::TVerdictKind::Damaged;
    verdict.DamagedFrom = reader->Size();
    verdict.Why = "the volume holds only " + std::to_string(reader->Size()) + " of its " +
                  std::to_string(facts.Size) + " bytes";
  }
  return verdict;
}

namespace {

TWalkChoice FirstWholeWalk(TCustomFile& File) {
  TWalkChoice first;
  bool haveFirst = false;
  if (!File.Drive) return first;
  for (const uint8_t mode : File.Drive->AutomaticWalks(File)) {
    TWalkChoice tried{mode, CheckFile(File, mode)};
    if (tried.Verdict.Kind == content::TVerdictKind::Whole) return tried;
    // A type without a check gains nothing from another walk: the first is the one to trust.
    if (!haveFirst) {
      first = tried;
      haveFirst = true;
      if (tried.Verdict.Kind == content::TVerdictKind::NotChecked) break;
    }
  }
  return first;
}

}  // namespace

const TWalkChoice& ChooseWalk(TCustomFile& File) {
  if (File.Checked) return *File.Checked;
  File.Checked = FirstWholeWalk(File);
  // A deleted file whose first cluster another file now holds reads that file's bytes from byte
  // 0 on: text, or a picture of about its size, may look sound, but it is not this file.
  if ((File.Deleted & kEntryDeleted) && File.Recovery == 2 &&
      File.Checked->Verdict.Kind == content::TVerdictKind::Whole) {
    File.Checked->Verdict.Kind = content::TVerdictKind::Damaged;
    File.Checked->Verdict.DamagedFrom = 0;
    File.Checked->Verdict.Why = "its first cluster now belongs to another file";
  }
  // Whatever its clusters say, a deleted file that no walk gives back whole is no likely
  // recovery.
  if ((File.Deleted & kEntryDeleted) && File.Recovery == 1 &&
      File.Checked->Verdict.Kind == content::TVerdictKind::Damaged)
    File.Recovery = kRecoveryRestLost;
  return *File.Checked;
}

}  // namespace qf
