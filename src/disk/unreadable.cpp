#include "disk/unreadable.h"

#include "io/platform/platform.h"

namespace qf {

bool TUnreadableRecord::Note(const TUnreadableSector& Sector, const TCustomEntry* Where) {
  // A read the user's cancel made fail is no sector the disk could not give.
  if (ReadsCancelled()) return false;
  const uint8_t key = static_cast<uint8_t>(Sector.Area);
  if (!seen_.emplace(key, Sector.Sector).second) return false;
  ++total_;
  ++byArea_[key];
  if (listed_.size() < kListed) listed_.push_back(Sector);
  if (Listener) Listener(Sector, Where);
  return true;
}

void TUnreadableRecord::Clear() {
  seen_.clear();
  listed_.clear();
  total_ = 0;
  byArea_[0] = byArea_[1] = byArea_[2] = 0;
}

std::string SectorCountText(uint64_t Count) {
  return std::to_string(Count) + (Count == 1 ? " sector" : " sectors");
}

}  // namespace qf
