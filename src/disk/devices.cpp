#include "disk/devices.h"

namespace qf {

TCustomDrive::~TCustomDrive() = default;

TCustomDirectory::~TCustomDirectory() {
  ClearEntries();
}

void TCustomDirectory::Assign(TCustomDirectory& Target) const {
  Target.Name = Name;
  Target.Drive = Drive;
  Target.TreeFilled = TreeFilled;
  Target.Deleted = Deleted;
  Target.Recovery = Recovery;
  Target.Entries.reset();
  Target.Parent = Parent;
}

void TCustomDirectory::ClearEntries() {
  if (Entries) Entries->clear();
}

void TCustomFile::Assign(TCustomFile& Target) const {
  Target.Name = Name;
  Target.Drive = Drive;
  Target.Deleted = Deleted;
  Target.Recovery = Recovery;
  Target.Parent = Parent;
}

std::string RecoveryText(uint8_t Deleted, uint8_t Recovery) {
  if (!(Deleted & 1)) return "";
  return Recovery == 1 ? kRecoveryLikely : kRecoveryUnlikely;
}

}  // namespace qf
