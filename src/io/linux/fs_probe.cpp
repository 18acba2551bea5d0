#include "io/linux/fs_probe.h"

#include <blkid.h>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace qf {

namespace {

std::string LookupValue(blkid_probe Probe, const char* Name) {
  const char* data = nullptr;
  size_t length = 0;
  if (blkid_probe_lookup_value(Probe, Name, &data, &length) != 0 || !data) return {};
  // blkid counts the terminating zero in the length.
  std::string value(data, length);
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

}  // namespace

std::optional<TFileSystemInfo> ProbeFileSystem(int Fd) {
  std::unique_ptr<std::remove_pointer_t<blkid_probe>, decltype(&blkid_free_probe)> probe(
      blkid_new_probe(), &blkid_free_probe);
  if (!probe) return std::nullopt;
  if (blkid_probe_set_device(probe.get(), Fd, 0, 0) != 0) return std::nullopt;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(),
                                    BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_VERSION);
  // The safe probe refuses a device on which two file systems claim the same sectors, where a
  // plain probe would answer whichever it tried first.
  if (blkid_do_safeprobe(probe.get()) != 0) return std::nullopt;
  TFileSystemInfo info;
  info.Type = LookupValue(probe.get(), "TYPE");
  if (info.Type.empty()) return std::nullopt;
  info.Version = LookupValue(probe.get(), "VERSION");
  info.Label = LookupValue(probe.get(), "LABEL");
  return info;
}

namespace {

// Constant-initialised, so that an engine installing its recogniser while the program starts
// cannot be overtaken by this variable's own initialisation.
const IVolumeRecogniser* gRecogniser = nullptr;

}  // namespace

const IVolumeRecogniser* SetVolumeRecogniser(const IVolumeRecogniser* Recogniser) {
  const IVolumeRecogniser* before = gRecogniser;
  gRecogniser = Recogniser;
  return before;
}

std::optional<TRecognisedVolume> RecogniseProbedVolume(const TFileSystemInfo& Info) {
  if (!gRecogniser) return std::nullopt;
  return gRecogniser->FromProbe(Info);
}

std::optional<TRecognisedVolume> RecogniseBootSector(const uint8_t* Sector) {
  if (!gRecogniser) return std::nullopt;
  return gRecogniser->FromBootSector(Sector);
}

std::string VolumeFileSystemName(const TFileSystemInfo& Info) {
  if (auto ours = RecogniseProbedVolume(Info)) return ours->FileSystemName;
  std::string name = Info.Type;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  });
  return name;
}

}  // namespace qf
