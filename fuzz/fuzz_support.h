// What every fuzz target shares: arbitrary bytes become a device, and the user interface becomes
// ports that answer nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "disk/fat/fatdrive.h"
#include "disk/ui_ports.h"
#include "io/device.h"
#include "io/platform/platform.h"

namespace qf::fuzz {

// The bytes as a BIOS device with 512-byte sectors; partial last sectors read as zeros.
inline TDevice AttachBytes(const uint8_t* Data, size_t Size, bool Partitioned) {
  DetachAll();
  std::vector<uint8_t> bytes(Data, Data + Size);
  const uint64_t size = bytes.size();
  auto number = AttachBiosDevice(std::make_unique<TMemorySource>(std::move(bytes)),
                                 ImageGeometry((size + 511) / 512 * 512), "fuzz");
  TDevice d;
  d.Name = "fuzz";
  d.DriveNumber = number.value_or(0x80);
  d.TotalSectors = static_cast<uint32_t>((size + 511) / 512);
  d.MediaType = mtFixed;
  d.Partitioned = Partitioned ? dpPartitioned : 0;
  return d;
}

// Mounts the bytes as one volume starting at sector 0; false when no folders came of it.
inline bool MountBytes(const uint8_t* Data, size_t Size, TDevice& Device, TFATdrive& Drive) {
  Device = AttachBytes(Data, Size, false);
  Drive.Device = &Device;
  Drive.Mount(true);
  return Drive.Root != nullptr;
}

class TNullTree : public ITreeView {
 public:
  TTreeNode AddChild(TTreeNode, const std::string&, TCustomDirectory* Data, int, int,
                     bool) override {
    nodes_.push_back(Data);
    return &nodes_.back();
  }
  TCustomDirectory* NodeData(TTreeNode Node) override {
    return Node ? *static_cast<TCustomDirectory**>(Node) : nullptr;
  }
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void SortChildren(TTreeNode, bool) override {}

 private:
  std::deque<TCustomDirectory*> nodes_;
};

class TNullList : public IListView {
 public:
  void AddColumn(const std::string&, int) override {}
  void Clear() override { Items = 0; }
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void AddItem(const TListItem&) override { ++Items; }
  void Sort() override {}
  std::vector<TObject*> SelectedData() override { return {}; }
  size_t Items = 0;
};

}  // namespace qf::fuzz
