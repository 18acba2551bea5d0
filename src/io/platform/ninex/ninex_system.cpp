#include "io/platform/ninex/ninex_system.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include <strings.h>

#include "io/platform/ninex/int2fvxd.h"
#include "io/platform/ninex/vwin32.h"
#include "io/platform/ninex/zulvxd.h"

namespace qf {

namespace {

// The system's error codes the emulation reports.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorReadFault = 30;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorNotSupported = 50;

// Each mapping gets a 16 MiB slot of the address space, from 16 MiB on: room for the largest
// request (255 sectors of 32 KiB) and never address 0.
constexpr uint32_t kSlotShift = 24;
constexpr uint32_t kFirstSlot = 1;
constexpr uint32_t kLastSlot = 255;

size_t Index(TDriver Driver) {
  return static_cast<size_t>(Driver);
}

// The driver a name opens, if it names one.
bool DriverOfPath(const std::string& Name, TDriver& Driver) {
  auto same = [&](const std::string& Path) { return strcasecmp(Name.c_str(), Path.c_str()) == 0; };
  if (same(kVwin32Path)) {
    Driver = TDriver::Vwin32;
    return true;
  }
  if (same(kZulPath)) {
    Driver = TDriver::Zul;
    return true;
  }
  if (same(kInt2fPath)) {
    Driver = TDriver::Int2f;
    return true;
  }
  return false;
}

}  // namespace

// ---- the address space ----

TMappedBuffer::TMappedBuffer(void* Data, size_t Length)
    : address_(NinexSystem().Map(Data, Length)) {}

TMappedBuffer::~TMappedBuffer() {
  NinexSystem().Unmap(address_);
}

uint32_t TNinexSystem::Map(void* Data, size_t Length) {
  for (uint32_t slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    if (mappings_.count(slot)) continue;
    mappings_[slot] = {static_cast<uint8_t*>(Data), Length};
    return slot << kSlotShift;
  }
  // Out of slots: an address nothing resolves, so the request that names it fails.
  return 0;
}

void TNinexSystem::Unmap(uint32_t Address) {
  if (Address != 0) mappings_.erase(Address >> kSlotShift);
}

uint8_t* TNinexSystem::Resolve(uint32_t Address, size_t Length) const {
  auto it = mappings_.find(Address >> kSlotShift);
  if (it == mappings_.end()) return nullptr;
  const size_t offset = Address & ((1u << kSlotShift) - 1);
  if (offset > it->second.Length || Length > it->second.Length - offset) return nullptr;
  return it->second.Data + offset;
}

// ---- files and handles ----

// Every open is granted the access and sharing it asks for: the drivers are only ever read.
THandle TNinexSystem::CreateFile(const std::string& Name, uint32_t, uint32_t, uint32_t,
                                 uint32_t Flags) {
  TDriver driver{};
  if (!DriverOfPath(Name, driver)) {
    lastError_ = kErrorFileNotFound;
    return kInvalidHandle;
  }
  // Opening a dynamically loadable driver by its file name loads it.
  loaded_[Index(driver)] = true;
  const THandle handle = nextHandle_++;
  handles_[handle] = {driver, Flags};
  return handle;
}

bool TNinexSystem::CloseHandle(THandle Handle) {
  auto it = handles_.find(Handle);
  if (it == handles_.end()) {
    lastError_ = kErrorInvalidHandle;
    return false;
  }
  const THandleEntry entry = it->second;
  handles_.erase(it);
  // The last handle opened with delete-on-close unloads a loadable driver; VWIN32 stays.
  if (entry.Driver != TDriver::Vwin32 && (entry.Flags & kFileFlagDeleteOnClose)) {
    bool others = false;
    for (const auto& h : handles_)
      if (h.second.Driver == entry.Driver) others = true;
    if (!others) loaded_[Index(entry.Driver)] = false;
  }
  return true;
}

bool TNinexSystem::DeleteFile(const std::string& Name) {
  if (strcasecmp(Name.c_str(), kZulModulePath.c_str()) == 0 ||
      strcasecmp(Name.c_str(), "\\\\.\\INT2F") == 0) {
    const TDriver driver =
        strcasecmp(Name.c_str(), kZulModulePath.c_str()) == 0 ? TDriver::Zul : TDriver::Int2f;
    if (!loaded_[Index(driver)]) {
      lastError_ = kErrorFileNotFound;
      return false;
    }
    loaded_[Index(driver)] = false;
    // Handles on an unloaded driver reach nothing any more.
    for (auto it = handles_.begin(); it != handles_.end();)
      it = it->second.Driver == driver ? handles_.erase(it) : std::next(it);
    return true;
  }
  lastError_ = kErrorFileNotFound;
  return false;
}

bool TNinexSystem::Loaded(TDriver Driver) const {
  return loaded_[Index(Driver)];
}

bool TNinexSystem::DeviceIoControl(THandle Handle, uint32_t Code, const void* In, uint32_t InSize,
                                   void* Out, uint32_t OutSize, uint32_t* Returned) {
  auto it = handles_.find(Handle);
  if (it == handles_.end()) {
    lastError_ = kErrorInvalidHandle;
    return false;
  }
  const TDriver driver = it->second.Driver;
  uint32_t returned = 0;
  bool ok = false;
  if (!loaded_[Index(driver)]) {
    // Unloaded under a handle still open: nobody answers.
    lastError_ = kErrorNotSupported;
  } else {
    ok = Serve(driver, Code, static_cast<const uint8_t*>(In), In ? InSize : 0,
               static_cast<uint8_t*>(Out), Out ? OutSize : 0, returned);
    if (!ok && lastError_ == 0) lastError_ = kErrorInvalidParameter;
  }
  if (ok) lastError_ = 0;
  if (Returned) *Returned = returned;
  return ok;
}

bool TNinexSystem::Serve(TDriver Driver, uint32_t Code, const uint8_t* In, uint32_t InSize,
                         uint8_t* Out, uint32_t OutSize, uint32_t& Returned) {
  lastError_ = 0;
  switch (Driver) {
    case TDriver::Vwin32:
      return ServeVwin32(*this, Code, In, InSize, Out, OutSize, Returned);
    case TDriver::Zul:
      return ServeZul(*this, Code, In, InSize, Out, OutSize, Returned);
    case TDriver::Int2f:
      return ServeInt2f(*this, Code, In, InSize, Out, OutSize, Returned);
  }
  return false;
}

// ---- the devices behind the drivers ----

TNinexSystem::TOpenDevice* TNinexSystem::OpenDevice(TLayer Layer, uint8_t Number) {
  const auto key = std::make_pair(Layer, Number);
  auto it = devices_.find(key);
  if (it != devices_.end()) return &it->second;
  TAttachedDevice* device = FindAttached(Layer, Number);
  if (!device) return nullptr;
  TOpenDevice& open = devices_[key];
  if (!open.Handle.Open(*device)) {
    devices_.erase(key);
    return nullptr;
  }
  return &open;
}

bool TNinexSystem::DeviceGeometry(TLayer Layer, uint8_t Number, TDriveGeometry& Geometry) {
  TOpenDevice* open = OpenDevice(Layer, Number);
  const TAttachedDevice* device = FindAttached(Layer, Number);
  if (!open || !device) return false;
  // Asked once per opening: the drivers answer for the medium they opened.
  if (!open->GeometryKnown) {
    if (!QueryAttachedGeometry(Layer, *device, open->Geometry)) return false;
    open->GeometryKnown = true;
  }
  Geometry = open->Geometry;
  return true;
}

bool TNinexSystem::ReadDevice(TLayer Layer, uint8_t Number, uint32_t Sector, uint32_t Count,
                              uint32_t Unit, uint8_t* Out) {
  TOpenDevice* open = OpenDevice(Layer, Number);
  if (!open || Unit == 0) {
    lastError_ = kErrorReadFault;
    return false;
  }
  const size_t length = static_cast<size_t>(Count) * Unit;
  int error = 0;
  if (open->Handle.Source()->ReadAt(static_cast<uint64_t>(Sector) * Unit, Out, length, error) ==
      static_cast<int64_t>(length))
    return true;
  lastError_ = kErrorReadFault;
  return false;
}

void TNinexSystem::ReleaseDevices() {
  devices_.clear();
}

bool TNinexSystem::DriverOf(THandle Handle, TDriver& Driver) const {
  const auto it = handles_.find(Handle);
  if (it == handles_.end()) return false;
  Driver = it->second.Driver;
  return true;
}

namespace {

TNinexSystem* g_installed = nullptr;

}  // namespace

void InstallNinexSystem(TNinexSystem* System) {
  g_installed = System;
}

TNinexSystem& NinexSystem() {
  static TNinexSystem system;
  return g_installed ? *g_installed : system;
}

}  // namespace qf
