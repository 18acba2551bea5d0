// Whether 32 bytes could be a short directory record that a system wrote: the tests the lost-folder
// scan asks of every record of a cluster it takes for a folder, and the listing asks of the records
// of deleted and lost folders, where a cluster that now holds something else is read as records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "disk/fat/fatdrive.h"

namespace qf {

// What of the volume bounds a record: its clusters and the sectors of its data area.
struct TRecordBounds {
  uint32_t ClusterCount = 0;
  uint32_t DataSectors = 0;
};
TRecordBounds BoundsOf(const TFATdrive& Drive);

// The first test a short record fails, in the order they are asked.
enum class TRecordFault : uint8_t {
  None,
  Name,        // a byte no 8.3 name holds
  Start,       // a start cluster outside the volume (a label's must be 0)
  Attributes,  // bit 0x40 or 0x80, which no system sets
  Size,        // more than the data area holds
  Time,        // a time of last write or of creation that no clock shows
  Date,        // a date of last write, creation or last access that no calendar has
};

// Whether an empty file, which has no cluster, passes: the lost-folder scan wants records that
// name clusters, the listing keeps the empty files a system wrote.
enum class TEmptyFiles : uint8_t { Refused, Allowed };

// Bytes no 8.3 name holds, at Position of the eleven. "." among them, so that the first sector of
// a subfolder never passes the scan's test; subfolders are told by their "." and ".." instead.
bool IsInvalidNameChar(uint8_t Byte, size_t Position);
// A time word: seconds/2 up to 29, minutes up to 59, hours up to 23; 0 is no time.
bool PlausibleTime(uint16_t Time);
// A date word: a day of 1 or more, a month from 1 to 12; 0 is no date.
bool PlausibleDate(uint16_t Date);

// The first test Record fails as a short record (not a long-name part); None when it passes all.
TRecordFault ShortRecordFault(const TDirEntry& Record, const TRecordBounds& Bounds,
                              TEmptyFiles Empty = TEmptyFiles::Refused);
// Why a record failed, for the log: "its start cluster 9000 lies outside the volume's clusters 2
// to 2848", and so on.
std::string RecordFaultText(TRecordFault Fault, const TDirEntry& Record,
                            const TRecordBounds& Bounds);

}  // namespace qf
