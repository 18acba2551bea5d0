#include "disk/filesystem.h"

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

void TCustomFile::Assign(TCustomFile& Target) const {
  AssignEntry(Target);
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
