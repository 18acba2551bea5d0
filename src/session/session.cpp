#include "session/session.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "disk/detection.h"
#include "io/platform/platform.h"

namespace qf::session {

namespace {

constexpr TProblemKind kText = TProblemKind::VolumeText;
constexpr TProblemKind kNoVolume = TProblemKind::NoVolume;

struct TVolumeText {
  std::string Path;
  std::optional<int> Index;        // FILE@N
  std::optional<uint64_t> Sector;  // FILE@sS
  // A number after "@" too large for what it names; the text is then no volume at all.
  std::optional<TProblem> Problem;
};

enum class TDigits { None, Fits, TooLarge };

// Text that is digits only, read whole into Value.
template <typename T>
TDigits ReadDigits(std::string_view Text, T& Value) {
  if (Text.empty() || Text.find_first_not_of("0123456789") != std::string_view::npos)
    return TDigits::None;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (error == std::errc::result_out_of_range) return TDigits::TooLarge;
  return error == std::errc() && end == Text.data() + Text.size() ? TDigits::Fits : TDigits::None;
}

// A name that exists as it stands is a path, even if it holds "@".
TVolumeText SplitVolumeText(const std::string& Volume) {
  struct stat st {};
  size_t at = Volume.rfind('@');
  if (at == std::string::npos || stat(Volume.c_str(), &st) == 0) return {Volume, {}, {}, {}};
  std::string path = Volume.substr(0, at), suffix = Volume.substr(at + 1);
  int index = 0;
  switch (ReadDigits(suffix, index)) {
    case TDigits::Fits:
      return {path, index, {}, {}};
    case TDigits::TooLarge:
      return {path, {}, {}, TProblem{Volume, suffix + " is too large a volume number", kText}};
    case TDigits::None:
      break;
  }
  uint64_t sector = 0;
  if (suffix.size() > 1 && suffix[0] == 's') {
    switch (ReadDigits(std::string_view(suffix).substr(1), sector)) {
      case TDigits::Fits:
        return {path, {}, sector, {}};
      case TDigits::TooLarge:
        return {
            path,
            {},
            {},
            TProblem{Volume,
                     "sector " + suffix.substr(1) +
                         " lies past sector 18446744073709551615, the last a volume can start at",
                     kText}};
      case TDigits::None:
        break;
    }
  }
  return {Volume, {}, {}, {}};
}

// The volumes on the devices a path was attached as: its BIOS device, and the logical drive
// an image with a FAT boot sector at its start also becomes.
std::vector<TCustomDrive*> VolumesOfPath(TSession& Session, const std::string& Path) {
  std::vector<TCustomDrive*> out;
  for (int i = 0; i < Session.Drives.Count(); ++i) {
    TCustomDrive* d = Session.Drives.Items(i);
    const TDevice* dev = d->Device;
    if (!dev) continue;
    if (DevicePath(*dev) == Path) out.push_back(d);
  }
  return out;
}

}  // namespace

std::vector<TProblem> AttachDevices(const std::vector<std::string>& Paths, bool ScanMachine) {
  TPlatformSetup setup;
  setup.ScanMachine = ScanMachine;
  setup.Images = Paths;
  std::vector<TProblem> problems;
  for (TSetupProblem& p : SetUpDevices(setup)) {
    // A path the user named and one of the machine's disks are told apart by the path as given,
    // never by the start of a message.
    const bool named = std::find(Paths.begin(), Paths.end(), p.Path) != Paths.end();
    problems.push_back({std::move(p.Path), std::move(p.Reason),
                        named ? TProblemKind::Named : TProblemKind::Machine});
  }
  return problems;
}

bool OpenSession(TSession& Session, const std::vector<std::string>& Paths, bool ScanMachine) {
  Session.Problems = AttachDevices(Paths, ScanMachine && Paths.empty());
  return DetectDevices(Session.Devices, Session.Drives);
}

TDevice* DeviceOfPath(TSession& Session, const std::string& Path) {
  for (int i = 0; i < Session.Devices.Count(); ++i) {
    TDevice* d = Session.Devices.Items(i);
    if (d->AccessMethod == amBiosDrive && BiosDevicePath(d->DriveNumber) == Path) return d;
  }
  return nullptr;
}

TCustomDrive* OpenVolume(TSession& Session, const std::string& Volume,
                         std::optional<uint64_t> StartSector, TProblem& Error) {
  TVolumeText named = SplitVolumeText(Volume);
  if (named.Problem) {
    Error = *named.Problem;
    return nullptr;
  }
  if (StartSector) named.Sector = StartSector;
  if (!OpenSession(Session, {named.Path}, false)) {
    Error = {"", "cancelled", TProblemKind::Cancelled};
    return nullptr;
  }
  TDevice* device = DeviceOfPath(Session, named.Path);
  if (!device) {
    Error = Session.Problems.empty() ? TProblem{named.Path, "cannot be read", TProblemKind::Named}
                                     : Session.Problems.front();
    return nullptr;
  }
  std::vector<TCustomDrive*> volumes = VolumesOfPath(Session, named.Path);
  TCustomDrive* chosen = nullptr;
  if (named.Sector) {
    const uint64_t s = *named.Sector;
    if (s >= device->TotalSectors) {
      Error = {named.Path,
               "sector " + std::to_string(s) + " lies beyond its " +
                   std::to_string(device->TotalSectors) + " sectors",
               kNoVolume};
      return nullptr;
    }
    for (TCustomDrive* v : volumes)
      if (v->Device == device && v->BootSector == s) chosen = v;
    if (!chosen) chosen = Session.Drives.AddLostDrive(*device, s, s, 0, true);
    if (!chosen->Facts().Mounted) {
      Error = {named.Path, "no usable FAT volume at sector " + std::to_string(s), kNoVolume};
      return nullptr;
    }
  } else if (named.Index) {
    const int n = *named.Index;
    if (n < 1 || n > static_cast<int>(volumes.size())) {
      Error = {named.Path,
               "there is no volume " + std::to_string(n) + " (it has " +
                   std::to_string(volumes.size()) + ")",
               kNoVolume};
      return nullptr;
    }
    chosen = volumes[static_cast<size_t>(n - 1)];
    if (!chosen->Facts().Mounted) {
      Error = {named.Path, "volume " + std::to_string(n) + " could not be mounted", kNoVolume};
      return nullptr;
    }
  } else {
    for (TCustomDrive* v : volumes)
      if (!chosen && v->Facts().Mounted) chosen = v;
    if (!chosen) {
      Error = {named.Path, "no FAT volume found", kNoVolume};
      return nullptr;
    }
  }
  if (const std::string problem = chosen->Facts().Problem; !problem.empty()) {
    Error = {named.Path, problem, kNoVolume};
    return nullptr;
  }
  return chosen;
}

std::optional<TProblem> VolumeTextProblem(const std::string& Volume) {
  return SplitVolumeText(Volume).Problem;
}

}  // namespace qf::session
