// The sectors of a volume that could not be read, whichever reader met them: its folders, its FAT
// or a file's data. Each reader delivers zeros in place of such a sector and notes it here once;
// the front ends read the record to say what is incomplete and to end with a failure status.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qf {

class TCustomEntry;

enum class TReadArea : uint8_t { Folder, Fat, Data };

struct TUnreadableSector {
  TReadArea Area = TReadArea::Data;
  // The sector's number within the volume.
  uint32_t Sector = 0;
  // For a FAT sector: the FAT copy (1, 2, ...) it belongs to, and a later copy whose sector at the
  // same place could be read (0: none), which the user may read the chains from instead.
  uint8_t FatCopy = 0;
  uint8_t ReadableCopy = 0;
};

class TUnreadableRecord {
 public:
  // Called for every sector noted for the first time, with the folder or file whose read met it
  // when the reader knows one (nullptr otherwise); Where lives only for the call.
  using TListener = std::function<void(const TUnreadableSector&, const TCustomEntry* Where)>;

  // Notes a sector of an area; true when it is new to the record. A sector read again and again
  // (a folder listed twice, a FAT sector every chain passes) counts once.
  bool Note(const TUnreadableSector& Sector, const TCustomEntry* Where = nullptr);

  bool Has(const TUnreadableSector& Sector) const {
    return seen_.count({static_cast<uint8_t>(Sector.Area), Sector.Sector}) != 0;
  }
  uint64_t Count() const { return total_; }
  uint64_t Count(TReadArea Area) const { return byArea_[static_cast<size_t>(Area)]; }
  // The first sectors noted, in the order met; the counts go on past them.
  const std::vector<TUnreadableSector>& Listed() const { return listed_; }
  void Clear();

  TListener Listener;

  static constexpr size_t kListed = 1000;

 private:
  // Kept apart from the list so that a damaged disk of millions of sectors costs no more than a
  // set of its numbers.
  std::set<std::pair<uint8_t, uint32_t>> seen_;
  std::vector<TUnreadableSector> listed_;
  uint64_t total_ = 0;
  uint64_t byArea_[3] = {0, 0, 0};
};

// "1 sector" or "N sectors".
std::string SectorCountText(uint64_t Count);

}  // namespace qf
