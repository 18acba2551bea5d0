#include "disk/fat/fatplausible.h"

#include <string_view>

#include "disk/fat/fatlayout.h"
#include "io/bytes.h"

namespace qf {

TRecordBounds BoundsOf(const TFATdrive& Drive) {
  return {Drive.ClusterCount, Drive.DataSectors};
}

bool IsInvalidNameChar(uint8_t Byte, size_t Position) {
  if (Byte < 0x20) return !(Byte == fat::kStandsForE5 && Position == 0);
  return std::string_view("\"*+,./:;<=>?[\\]|").find(static_cast<char>(Byte)) !=
         std::string_view::npos;
}

bool PlausibleTime(uint16_t Time) {
  return Time == 0 || ((Time & 0x1F) <= 29 && ((Time >> 5) & 0x3F) <= 59 && (Time >> 11) <= 23);
}

bool PlausibleDate(uint16_t Date) {
  const unsigned month = (Date >> 5) & 0x0F;
  return Date == 0 || ((Date & 0x1F) != 0 && month >= 1 && month <= 12);
}

namespace {

bool InVolume(uint32_t Cluster, const TRecordBounds& Bounds) {
  return Cluster >= 2 && Cluster - 2 < Bounds.ClusterCount;
}

uint32_t SizeOf(const TDirEntry& Record) {
  return GetLE32(Record.data() + fat::kDirFileSize);
}

}  // namespace

TRecordFault ShortRecordFault(const TDirEntry& Record, const TRecordBounds& Bounds,
                              TEmptyFiles Empty) {
  for (size_t i = 0; i < fat::kShortNameLength; ++i)
    if (IsInvalidNameChar(Record[fat::kDirName + i], i)) return TRecordFault::Name;
  const uint8_t attributes = Record[fat::kDirAttributes];
  const uint32_t start = EntryStartCluster(Record);
  if (attributes & fat::kAttrVolume) {
    if (start != 0) return TRecordFault::Start;
  } else if (!InVolume(start, Bounds)) {
    // A file that never held a byte has no cluster; a folder always has one.
    const bool emptyFile = Empty == TEmptyFiles::Allowed && start == 0 && SizeOf(Record) == 0 &&
                           !(attributes & fat::kAttrDirectory);
    if (!emptyFile) return TRecordFault::Start;
  }
  if (attributes & 0xC0) return TRecordFault::Attributes;
  if (SizeOf(Record) / 512 > Bounds.DataSectors) return TRecordFault::Size;
  if (!PlausibleTime(GetLE16(Record.data() + fat::kDirWriteTime)) ||
      !PlausibleTime(GetLE16(Record.data() + fat::kDirCreateTime)))
    return TRecordFault::Time;
  if (!PlausibleDate(GetLE16(Record.data() + fat::kDirWriteDate)) ||
      !PlausibleDate(GetLE16(Record.data() + fat::kDirCreateDate)) ||
      !PlausibleDate(GetLE16(Record.data() + fat::kDirAccessDate)))
    return TRecordFault::Date;
  return TRecordFault::None;
}

std::string RecordFaultText(TRecordFault Fault, const TDirEntry& Record,
                            const TRecordBounds& Bounds) {
  switch (Fault) {
    case TRecordFault::None:
      return "";
    case TRecordFault::Name:
      return "its name holds a byte no 8.3 name holds";
    case TRecordFault::Start:
      return "its start cluster " + std::to_string(EntryStartCluster(Record)) +
             " lies outside the volume's clusters 2 to " +
             std::to_string(uint64_t{Bounds.ClusterCount} + 1);
    case TRecordFault::Attributes:
      return "its attributes have bits no system sets";
    case TRecordFault::Size:
      return "its size of " + std::to_string(SizeOf(Record)) +
             " bytes is more than the volume's data area holds";
    case TRecordFault::Time:
      return "its time is no time of day";
    case TRecordFault::Date:
      return "its date is no day of the calendar";
  }
  return "";
}

}  // namespace qf
