// What every fuzz target shares: arbitrary bytes become a device, and the user interface becomes
// ports that answer nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "disk/fat/fatdrive.h"
#include "disk/ui_ports.h"
#include "io/device.h"
#include "io/platform/platform.h"
#include "memory_volume.h"

namespace qf::fuzz {

// The bytes as the only device, with 512-byte sectors; partial last sectors read as zeros.
inline TDevice AttachBytes(const uint8_t* Data, size_t Size, bool Partitioned) {
  DetachAll();
  TDevice d = test::AttachBytes(std::vector<uint8_t>(Data, Data + Size), "fuzz");
  d.MediaType = mtFixed;
  d.Partitioned = Partitioned ? dpPartitioned : 0;
  return d;
}

// Mounts the bytes, the only device, as one volume starting at sector 0; nullptr when no folders
// came of it.
inline std::unique_ptr<test::TMemoryVolume> MountBytes(const uint8_t* Data, size_t Size) {
  DetachAll();
  auto v = test::MountBytes(std::vector<uint8_t>(Data, Data + Size));
  if (!v->Drive->Root) return nullptr;
  return v;
}

// The scan-area dialog of the lost-folder scan, answered with the whole volume as far as the bytes
// reach.
class TWholeVolume : public IClusterDialog {
 public:
  explicit TWholeVolume(const test::TMemoryVolume& V) : volume_(V) {}
  bool Execute() override {
    const TFATdrive& d = *volume_.Drive;
    const uint32_t spc = d.SectorsPerCluster();
    const uint64_t held = volume_.Device.TotalSectors;
    if (spc == 0 || held <= d.FirstDataSector) {
      LastCluster = FirstCluster - 1;
    } else {
      const uint64_t last = (held - d.FirstDataSector) / spc + 1;
      if (last < LastCluster) LastCluster = static_cast<uint32_t>(last);
    }
    return true;
  }

 private:
  const test::TMemoryVolume& volume_;
};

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
  void AddItem(TListItem) override { ++Items; }
  void Sort() override {}
  std::vector<TObject*> SelectedData() override { return {}; }
  size_t Items = 0;
};

}  // namespace qf::fuzz
