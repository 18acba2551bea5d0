// The list of file-system types: the one place that names every kind the program reads. A new
// kind is a folder under disk/ with its IFileSystemType, and one line here.
#include <array>

#include "disk/fat/fattype.h"
#include "disk/filesystemtype.h"
#include "io/linux/fs_probe.h"

namespace qf {

namespace {

const TFATFileSystemType kFat;

constexpr std::array<const IFileSystemType*, 1> kTypes = {&kFat};

// Answers the platform layer's questions with the first type that recognises the volume.
class TTypesRecogniser final : public IVolumeRecogniser {
 public:
  std::optional<TRecognisedVolume> FromProbe(const TFileSystemInfo& Info) const override {
    for (const IFileSystemType* type : kTypes)
      if (auto facts = type->RecogniseProbe(Info)) return facts;
    return std::nullopt;
  }
  std::optional<TRecognisedVolume> FromBootSector(const uint8_t* Sector) const override {
    for (const IFileSystemType* type : kTypes)
      if (auto facts = type->RecogniseBootSector(Sector)) return facts;
    return std::nullopt;
  }
};

const TTypesRecogniser kRecogniser;

// Installed while the program starts, before any front end sets up the platform layer: every
// program that lists volumes links this unit, as TDriveList is handed FileSystemTypes().
[[maybe_unused]] const bool kRecogniserInstalled = [] {
  (void)SetVolumeRecogniser(&kRecogniser);
  return true;
}();

}  // namespace

TFileSystemTypes FileSystemTypes() {
  return kTypes;
}

}  // namespace qf
