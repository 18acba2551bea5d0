// Bytes held in memory as a device, and a FAT volume mounted from them: what the tests build byte
// by byte and what the fuzz targets are given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/fat/fatdrive.h"
#include "io/device.h"
#include "io/platform/platform.h"

namespace qf::test {

// The bytes as a BIOS device of the platform layer with 512-byte sectors; a partial last sector
// reads as zeros. Source, when given, receives the device's source so a test can spoil sectors.
inline TDevice AttachBytes(std::vector<uint8_t> Bytes, const std::string& Name,
                           TMemorySource** Source = nullptr) {
  const uint64_t sectors = (Bytes.size() + kSectorSize - 1) / kSectorSize;
  auto source = std::make_unique<TMemorySource>(std::move(Bytes));
  if (Source) *Source = source.get();
  const TDriveGeometry g = ImageGeometry(sectors * kSectorSize);
  TDevice d;
  d.Name = Name;
  d.DriveNumber = AttachBiosDevice(std::move(source), g, Name).value_or(0);
  d.TotalSectors = g.TotalSectors;
  return d;
}

struct TMemoryVolume {
  TDevice Device;
  TMemorySource* Source = nullptr;
  std::unique_ptr<TFATdrive> Drive;
  bool Mounted = false;
};

// The bytes mounted as the volume whose boot sector is sector Start.
inline std::unique_ptr<TMemoryVolume> MountBytes(std::vector<uint8_t> Bytes, uint32_t Start = 0,
                                                 bool Quiet = true) {
  auto v = std::make_unique<TMemoryVolume>();
  v->Device = AttachBytes(std::move(Bytes), "memory", &v->Source);
  v->Drive = std::make_unique<TFATdrive>();
  v->Drive->Device = &v->Device;
  v->Drive->BootSector = Start;
  v->Drive->StartSector = Start;
  v->Mounted = v->Drive->Mount(Quiet);
  return v;
}

// The bytes mounted as a logical drive with sectors of Unit bytes that is one volume from its
// sector 0, as a floppy, a partition or a volume image is.
inline std::unique_ptr<TMemoryVolume> MountLogicalBytes(std::vector<uint8_t> Bytes,
                                                        uint32_t Unit = kSectorSize) {
  auto v = std::make_unique<TMemoryVolume>();
  TDriveGeometry g = ImageGeometry(Bytes.size());
  g.BytesPerSector = Unit;
  g.TotalSectors = static_cast<uint32_t>(Bytes.size() / Unit);
  auto source = std::make_unique<TMemorySource>(std::move(Bytes));
  v->Source = source.get();
  v->Device.Name = "memory";
  v->Device.AccessMethod = amWindowsDrive;
  v->Device.DriveNumber =
      AttachLogicalDevice(std::move(source), g, "memory", dtFixed, "FAT", "").value_or(0);
  v->Device.TotalSectors = g.TotalSectors;
  v->Device.BytesPerSector = static_cast<uint16_t>(Unit);
  v->Drive = std::make_unique<TFATdrive>();
  v->Drive->Device = &v->Device;
  v->Mounted = v->Drive->Mount(true);
  return v;
}

}  // namespace qf::test
