#include "disk/devicelist.h"

#include <algorithm>
#include <cstdio>

#include "io/log.h"
#include "io/platform/platform.h"
#include "io/ports.h"
#include "io/statusdlg.h"

namespace qf {

int TDeviceList::IndexOf(const TDevice* Device) const {
  for (size_t i = 0; i < devices_.size(); ++i)
    if (devices_[i].get() == Device) return static_cast<int>(i);
  return -1;
}

TDevice* TDeviceList::Add(const TDevice& Device) {
  devices_.push_back(std::make_unique<TDevice>(Device));
  return devices_.back().get();
}

std::string DeviceSizeText(uint64_t TotalSectors) {
  // Sectors count as 512 bytes here whatever the device says, as in every size the list shows.
  double size = static_cast<double>(TotalSectors) / 2048.0;
  char buf[64];
  if (size >= 1000)
    std::snprintf(buf, sizeof buf, "   (%.2f GB)", size / 1024);
  else
    std::snprintf(buf, sizeof buf, "   (%.2f MB)", size);
  return buf;
}

std::string TDeviceList::DeviceName(int Index, bool WithSize) const {
  const TDevice& d = *Items(Index);
  std::string name;
  if (d.AccessMethod == amBiosDrive) {
    switch (d.MediaType) {
      case mtFloppy:
        name = "floppy disk #";
        break;
      case mtRemovable:
        name = "removable disk #";
        break;
      case mtFixed:
        name = "fixed disk #";
        break;
      case mtCdRom:
        name = "CD-ROM #";
        break;
      default:
        name = "unknown disk #";
        break;
    }
    name += std::to_string(Index + 1);
  } else {
    name = std::string(1, static_cast<char>('A' + d.DriveNumber - 1)) + ":";
  }
  if (WithSize) name += DeviceSizeText(d.TotalSectors);
  return name;
}

void TDeviceList::Detect(TStatusDialog* StatusDialog) {
  WriteLog("detect devices...", 1);
  for (int number = 0; number <= 255; ++number) {
    if (StatusDialog)
      StatusDialog->SetTexts("Detecting ...", "Checking BIOS drive " + std::to_string(number),
                             " - wait...", "", "");
    ProcessPendingMessages();
    TDriveGeometry g;
    if (!GetBiosDriveGeometry(static_cast<uint8_t>(number), g)) continue;
    TDevice d;
    d.AccessMethod = amBiosDrive;
    d.DriveNumber = static_cast<uint8_t>(number);
    d.TotalSectors = g.TotalSectors;
    d.BytesPerSector = static_cast<uint16_t>(g.BytesPerSector);
    d.MediaType = g.MediaKind <= mkFixed ? static_cast<uint8_t>(g.MediaKind) : uint8_t{mtUnknown};
    d.Partitioned = g.MediaKind == mkFloppy ? 0 : dpPartitioned;
    d.Flags = g.Removable & dfRemovable;
    Add(d);
  }
  for (int number = 1; number <= 26; ++number) {
    const uint8_t letter = static_cast<uint8_t>(number);
    TDriveGeometry g;
    if (!GetLogicalDriveGeometry(letter, g)) continue;
    const std::string root = std::string(1, static_cast<char>('A' + number - 1)) + ":\\";
    if (StatusDialog)
      StatusDialog->SetTexts("Scanning drives", "Checking Windows drive " + root, "- wait...", "",
                             "");
    ProcessPendingMessages();
    std::string volumeName, fileSystem;
    if (!GetVolumeInformation(letter, volumeName, fileSystem)) continue;
    std::transform(fileSystem.begin(), fileSystem.end(), fileSystem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (fileSystem.find("FAT") == std::string::npos) continue;
    TDevice d;
    d.AccessMethod = amWindowsDrive;
    d.DriveNumber = letter;
    switch (GetDriveType(letter)) {
      case dtRemovable:
        d.MediaType = mtRemovable;
        break;
      case dtFixed:
        d.MediaType = mtFixed;
        break;
      case dtRemote:
        d.MediaType = mtRemote;
        break;
      case dtCdRom:
        d.MediaType = mtCdRom;
        break;
      case dtRamDisk:
        d.MediaType = mtRamDisk;
        break;
      default:
        d.MediaType = mtUnknown;
        break;
    }
    d.TotalSectors = g.TotalSectors;
    d.BytesPerSector = static_cast<uint16_t>(g.BytesPerSector);
    d.Flags = g.Removable & dfRemovable;
    d.Partitioned = 0;
    Add(d);
  }
  for (int i = 0; i < Count(); ++i) Items(i)->Name = DeviceName(i, true);
}

}  // namespace qf
