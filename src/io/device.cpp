#include "io/device.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/readerror.h"

namespace qf {

namespace {

constinit TDeviceReadPaths g_readPaths{};

uint64_t g_ignoredSectors = 0;
// While the window is filled: the units the fill let through unread, so that the window knows
// its slots that hold no sector of the device.
std::vector<std::pair<uint64_t, uint32_t>>* g_ignoredUnits = nullptr;

// One window for the whole program. It knows devices by drive number alone, as the sequential
// scans that use it read one device at a time.
struct TReadAhead {
  bool Enabled = false;
  bool Active = false;
  uint8_t WindowDrive = 0;
  uint64_t WindowStart = kWindowEmpty;
  // Sectors the last fill delivered: fewer than 255 at the end of a device, and the slots past
  // them hold nothing of this device.
  uint32_t WindowCount = 0;
  std::vector<uint8_t> WindowBuffer = std::vector<uint8_t>(kReadAheadSectors * kSectorSize);
  // Slots the fill let through unread (the user's Ignore): zeros, counted as ignored when they
  // are handed out rather than when the window was filled.
  std::vector<uint8_t> Ignored = std::vector<uint8_t>(kReadAheadSectors, 0);
};

// Notes the ignored slots among the Count from slot k as ignored sectors of this read.
void CountIgnoredSlots(const TReadAhead& w, uint32_t k, uint32_t Count) {
  g_ignoredSectors += static_cast<uint64_t>(
      std::count(w.Ignored.begin() + k, w.Ignored.begin() + k + Count, uint8_t{1}));
}

TReadAhead& Window() {
  static TReadAhead window;
  return window;
}

bool Usable(const TReadAhead& w) {
  return w.Enabled && w.Active;
}

bool ReadDirect(const TDevice& Device, uint64_t Sector, uint8_t Count, uint8_t* Buffer,
                bool Prompt) {
  if (Device.AccessMethod == amBiosDrive)
    return g_readPaths.ReadPhysicalSectors &&
           g_readPaths.ReadPhysicalSectors(Device.DriveNumber, Sector, Count, Buffer, Prompt);
  return g_readPaths.ReadLogicalSectors &&
         g_readPaths.ReadLogicalSectors(Device.DriveNumber, Sector, Count, Buffer);
}

// Serves what it can of the request from the window and advances the request past it. True when
// the whole request was served.
bool Lookup(const TDevice& Device, uint64_t& Sector, uint32_t& Count, uint8_t*& Buffer) {
  TReadAhead& w = Window();
  if (!Usable(w) || Device.DriveNumber != w.WindowDrive || w.WindowStart == kWindowEmpty ||
      Sector < w.WindowStart || Sector - w.WindowStart >= w.WindowCount)
    return false;
  // Below WindowCount (at most 255), as the test above makes sure.
  const uint32_t k = static_cast<uint32_t>(Sector - w.WindowStart);
  uint32_t available = w.WindowCount - k;
  if (Count <= available) {
    std::memcpy(Buffer, w.WindowBuffer.data() + static_cast<size_t>(k) * kSectorSize,
                static_cast<size_t>(Count) * kSectorSize);
    CountIgnoredSlots(w, k, Count);
    return true;
  }
  std::memcpy(Buffer, w.WindowBuffer.data() + static_cast<size_t>(k) * kSectorSize,
              static_cast<size_t>(available) * kSectorSize);
  CountIgnoredSlots(w, k, available);
  Sector += available;
  Count -= available;
  Buffer += static_cast<size_t>(available) * kSectorSize;
  return false;
}

}  // namespace

bool ReadDeviceSectors(const TDevice& Device, uint64_t Sector, uint8_t Count, uint8_t* Buffer,
                       bool Prompt) {
  if (Count == 0) return true;
  uint64_t sector = Sector;
  uint32_t count = Count;
  uint8_t* buffer = Buffer;
  if (Lookup(Device, sector, count, buffer)) return true;

  TReadAhead& w = Window();
  // The window's slots are 512 bytes: devices with larger sectors are always read directly, and
  // so are requests the device cannot fill from their first sector on (at or past its end), which
  // then fail where the device ends.
  bool fits = Device.BytesPerSector <= kSectorSize || Device.AccessMethod == amBiosDrive;
  if (!Usable(w) || !fits || sector >= Device.TotalSectors || count > Device.TotalSectors - sector)
    return ReadDirect(Device, sector, static_cast<uint8_t>(count), buffer, Prompt);

  const uint32_t n =
      static_cast<uint32_t>(std::min<uint64_t>(kReadAheadSectors, Device.TotalSectors - sector));
  std::vector<std::pair<uint64_t, uint32_t>> ignored;
  const uint64_t ignoredBefore = g_ignoredSectors;
  g_ignoredUnits = &ignored;
  const bool filled =
      ReadDirect(Device, sector, static_cast<uint8_t>(n), w.WindowBuffer.data(), Prompt);
  g_ignoredUnits = nullptr;
  if (!filled) {
    w.WindowStart = kWindowEmpty;
    // A fill fails for any bad sector among its 255, most of which the request did not ask for:
    // the request alone is read again, so that a good sector is never unreadable because of a
    // neighbour. Not after the user's Abort on a path that asked, which would only ask again.
    if (Prompt && Device.AccessMethod == amBiosDrive) return false;
    return ReadDirect(Device, sector, static_cast<uint8_t>(count), buffer, Prompt);
  }
  // The reader that caused the fill asked for some of its slots only: each reader learns of the
  // ignored sectors it is handed, and of no others.
  g_ignoredSectors = ignoredBefore;
  std::fill(w.Ignored.begin(), w.Ignored.end(), uint8_t{0});
  for (const auto& [first, count] : ignored)
    for (uint64_t s = first; s < uint64_t{first} + count; ++s)
      if (s >= sector && s < sector + n) w.Ignored[s - sector] = 1;
  w.WindowStart = sector;
  w.WindowCount = n;
  w.WindowDrive = Device.DriveNumber;
  return Lookup(Device, sector, count, buffer);
}

void SetDeviceReadPaths(const TDeviceReadPaths& Paths) {
  g_readPaths = Paths;
}

uint64_t IgnoredSectors() {
  return g_ignoredSectors;
}

void NoteIgnoredSectors(uint64_t First, uint32_t Count) {
  g_ignoredSectors += Count;
  if (g_ignoredUnits) g_ignoredUnits->push_back({First, Count});
}

namespace {

struct TReadErrorState {
  bool Active = false;
  bool OneQuestion = false;
  bool IgnoreAll = false;
  bool Aborted = false;
  uint64_t Unasked = 0;
};

TReadErrorState& ReadErrors() {
  static TReadErrorState state;
  return state;
}

}  // namespace

TReadErrorRun::TReadErrorRun(bool OneQuestion) : outer_(!ReadErrors().Active) {
  if (!outer_) return;
  ReadErrors() = TReadErrorState{};
  ReadErrors().Active = true;
  ReadErrors().OneQuestion = OneQuestion;
}

TReadErrorRun::~TReadErrorRun() {
  if (outer_) ReadErrors() = TReadErrorState{};
}

bool TReadErrorRun::Aborted() {
  return ReadErrors().Aborted;
}

uint64_t TReadErrorRun::Unasked() {
  return ReadErrors().Unasked;
}

TMsgResult AskAboutReadError(const std::string& Text, const std::string& Caption) {
  TReadErrorState& run = ReadErrors();
  if (!run.Active)
    return ShowMessageBox(Text, Caption, TMsgIcon::Warning, TMsgButtons::AbortRetryIgnore);
  if (run.IgnoreAll || run.Aborted) {
    ++run.Unasked;
    return run.Aborted ? TMsgResult::Abort : TMsgResult::Ignore;
  }
  const TMsgResult answer = ShowMessageBox(
      Text, Caption, TMsgIcon::Warning,
      run.OneQuestion ? TMsgButtons::AbortRetryIgnore : TMsgButtons::AbortRetryIgnoreAll);
  switch (answer) {
    case TMsgResult::Retry:
      return answer;
    case TMsgResult::Ignore:
      if (run.OneQuestion) run.IgnoreAll = true;
      return answer;
    case TMsgResult::All:
      run.IgnoreAll = true;
      return TMsgResult::Ignore;
    default:
      // Abort, and a box closed without an answer.
      run.Aborted = true;
      return TMsgResult::Abort;
  }
}

bool ReadAskingAboutErrors(bool Ask, const std::function<bool()>& Attempt,
                           const std::function<TReadQuestion()>& Question, uint64_t IgnoredFirst,
                           uint32_t IgnoredCount, const std::function<void()>& BeforeRetry) {
  for (;;) {
    if (Attempt()) return true;
    if (!Ask) return false;
    const TReadQuestion question = Question();
    switch (AskAboutReadError(question.Text, question.Caption)) {
      case TMsgResult::Retry:
        if (BeforeRetry) BeforeRetry();
        continue;
      case TMsgResult::Ignore:
        NoteIgnoredSectors(IgnoredFirst, IgnoredCount);
        return true;
      default:
        return false;
    }
  }
}

uint32_t DeviceSectorBytes(const TDevice* Device) {
  if (!Device || Device->AccessMethod == amBiosDrive || Device->BytesPerSector < kSectorSize)
    return kSectorSize;
  return Device->BytesPerSector;
}

bool ReadDeviceRun(const TDevice& Device, uint64_t Sector, uint32_t Count, uint8_t* Buffer,
                   bool Prompt) {
  constexpr uint32_t kRequest = 255;
  // The window's requests and a logical drive's units are what their readers expect; only a BIOS
  // device read straight takes the long runs.
  const bool direct = Device.AccessMethod == amBiosDrive && !Usable(Window());
  const size_t unit = DeviceSectorBytes(&Device);
  uint32_t done = 0;
  while (done < Count) {
    const uint32_t run = std::min(Count - done, kRunSectors);
    if (direct && g_readPaths.ReadPhysicalRun &&
        g_readPaths.ReadPhysicalRun(Device.DriveNumber, Sector + done, run,
                                    Buffer + static_cast<size_t>(done) * unit)) {
      done += run;
      continue;
    }
    // The requests that cover the run, from the one it starts in: sectors they share with the
    // run before were delivered by it and come again the same.
    const uint64_t to =
        std::min<uint64_t>(Count, (uint64_t{done} + run + kRequest - 1) / kRequest * kRequest);
    for (uint32_t r = done / kRequest * kRequest; r < to; r += kRequest) {
      const uint32_t n = std::min(Count - r, kRequest);
      if (!ReadDeviceSectors(Device, Sector + r, static_cast<uint8_t>(n),
                             Buffer + static_cast<size_t>(r) * unit, Prompt))
        return false;
    }
    done = static_cast<uint32_t>(to);
  }
  return true;
}

void SetReadAhead(bool Active) {
  TReadAhead& w = Window();
  w.Active = Active;
  w.WindowStart = kWindowEmpty;
  w.WindowDrive = 0;
}

void SetReadAheadEnabled(bool Enabled) {
  Window().Enabled = Enabled;
}

TReadAheadState GetReadAheadState() {
  const TReadAhead& w = Window();
  return {w.Enabled, w.Active, w.WindowDrive, w.WindowStart};
}

}  // namespace qf
