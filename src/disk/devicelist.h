// The storage devices of the machine, found by probing every BIOS number and drive letter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/device.h"

namespace qf {

class TStatusDialog;

class TDeviceList {
 public:
  TDeviceList() = default;
  ~TDeviceList() { Clear(); }
  TDeviceList(const TDeviceList&) = delete;
  TDeviceList& operator=(const TDeviceList&) = delete;

  // Frees every device; whatever refers to them (the drive list) must be cleared first.
  void Clear() { devices_.clear(); }
  int Count() const { return static_cast<int>(devices_.size()); }
  TDevice* Items(int Index) const { return devices_.at(static_cast<size_t>(Index)).get(); }
  int IndexOf(const TDevice* Device) const;
  std::string DeviceName(int Index, bool WithSize) const;
  // Appends the devices found, BIOS devices first, then FAT logical drives. StatusDialog may be
  // nullptr; detection does not stop on its Cancel button.
  void Detect(TStatusDialog* StatusDialog);
  // Appends one device as it is (tests, and devices the user names).
  TDevice* Add(const TDevice& Device);

 private:
  std::vector<std::unique_ptr<TDevice>> devices_;
};

// The size part of a device name: "   (1.41 MB)" or "   (0.98 GB)".
std::string DeviceSizeText(uint64_t TotalSectors);

}  // namespace qf
