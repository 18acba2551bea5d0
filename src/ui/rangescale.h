// The arithmetic of the range dialogs: where a track bar's position falls in a range of sectors or
// clusters, where a range's ends put the bars, and the size texts. Kept apart from the widgets so
// that each rule can be checked with plain numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qf {

// Both track bars run from 0 to this position.
constexpr int kRangeBarMax = 50;

// A number the user typed into a range edit: optional leading blanks, a sign, then decimal digits
// or hexadecimal ones after "$" or "0x", within 64 bits. Nothing for anything else.
std::optional<int64_t> ParseRangeNumber(const std::string& Text);

// The bar position that shows Value of a device of TotalSectors sectors.
int SectorBarPosition(uint32_t Value, uint32_t TotalSectors);
// The sector a bar position stands for: 0 at the top, the device's last sector at the bottom.
int64_t SectorAtBar(int Position, uint32_t TotalSectors);
// The last sector a device of TotalSectors sectors has, which the end caption names; 0 for a device
// without sectors.
uint32_t LastSectorOf(uint32_t TotalSectors);
// "976.56 MB", or in gigabytes from 1000 megabytes on, for sectors First to Last.
std::string SectorRangeSizeText(uint32_t First, uint32_t Last, uint16_t BytesPerSector);

// The first and the last cluster the start and end bars stand for. With both bars at one position
// the range holds two clusters; the end bar at the bottom reaches cluster ClusterCount + 1.
int64_t StartClusterAtBar(int Position, uint32_t ClusterCount);
int64_t EndClusterAtBar(int Position, uint32_t ClusterCount);
// Whole megabytes of clusters First to Last, followed by " MB".
std::string ClusterRangeSizeText(int64_t First, int64_t Last, uint32_t BytesPerCluster);

// The end of the range the lost-volume search proposes: the device's last sector, but no further
// than sector 10,000,000, so that the proposal on a large disk is a search of minutes.
uint32_t ProposedLastSector(uint32_t TotalSectors);

}  // namespace qf
