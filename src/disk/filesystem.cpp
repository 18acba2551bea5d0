#include "disk/filesystem.h"

#include "disk/verdicts.h"

namespace qf {

TCustomDrive::~TCustomDrive() = default;

TCustomDirectory::~TCustomDirectory() {
  ClearEntries();
}

void TCustomEntry::AssignEntry(TCustomEntry& Target) const {
  Target.Name = Name;
  Target.Drive = Drive;
  Target.Deleted = Deleted;
  Target.Recovery = Recovery;
  Target.Parent = Parent;
}

void TCustomDirectory::Assign(TCustomDirectory& Target) const {
  AssignEntry(Target);
  Target.TreeFilled = TreeFilled;
  Target.Entries.reset();
}

void TCustomDirectory::ClearEntries() {
  if (Entries) Entries->clear();
}

TEntryFacts TCustomEntry::Facts() const {
  TEntryFacts facts;
  facts.Size = ListedSize();
  facts.Start = ListedStart();
  return facts;
}

// A folder that knows no records holds nothing.
void TCustomDirectory::ReadEntries(bool, bool) {
  RetireEntries();
}

void TCustomDirectory::RetireEntries() {
  if (Entries && !Entries->empty() && Drive) Drive->Retired.push_back(std::move(Entries));
  if (Entries) ClearEntries();
  Entries = std::make_unique<TEntryList>();
}

int TCustomDrive::IndexOfRecoveryMode(uint8_t Choice) const {
  const std::vector<TRecoveryMode> modes = RecoveryModes();
  for (size_t i = 0; i < modes.size(); ++i)
    if (modes[i].Choice == Choice) return static_cast<int>(i);
  return -1;
}

uint8_t TCustomDrive::RecoveryModeAt(int Index) const {
  const std::vector<TRecoveryMode> modes = RecoveryModes();
  if (modes.empty()) return 0;
  if (Index <= 0) return modes.front().Choice;
  if (Index >= static_cast<int>(modes.size())) return modes.back().Choice;
  return modes[static_cast<size_t>(Index)].Choice;
}

int TCustomDrive::AllocationCopies() const {
  int copies = 0;
  for (const TRecoveryMode& mode : RecoveryModes())
    if (mode.Choice != 0 && mode.Choice < kModeFirstWalk) ++copies;
  return copies;
}

std::vector<uint8_t> TCustomDrive::AutomaticWalks(const TCustomFile& File) const {
  // A deleted file's chain was cleared with it: its clusters one after another are its best
  // guess where a volume knows no better one.
  return {File.Deleted ? uint8_t{0} : DefaultRecoveryMode()};
}

std::string TCustomDrive::WalkName(uint8_t Mode) const {
  for (const TRecoveryMode& mode : RecoveryModes())
    if (mode.Choice == Mode) return mode.Name;
  return "mode " + std::to_string(Mode);
}

void TCustomFile::Assign(TCustomFile& Target) const {
  AssignEntry(Target);
  Target.Checked = Checked;
}

std::unique_ptr<TFileReader> TCustomFile::OpenReader(uint8_t Mode) {
  if (!Drive) return nullptr;
  if (Mode == kModeAutomatic) Mode = ChooseWalk(*this).Mode;
  const TEntryFacts facts = Facts();
  return Drive->OpenReader(facts.Start, facts.Size, Mode, Deleted & kEntryDeleted);
}

std::string RecoveryText(uint8_t Deleted, uint8_t Recovery) {
  if (!(Deleted & 1)) return "";
  return Recovery == 1 ? kRecoveryLikely : kRecoveryUnlikely;
}

std::string FindPattern(const std::string& Entry) {
  const std::string pattern = Entry.empty() ? "*" : Entry;
  if (pattern.find('.') == std::string::npos) return "*" + pattern + "*";
  return pattern;
}

}  // namespace qf
