// The 9x system as its read paths reach it, emulated over the attached devices: device files
// opened by name, driver control requests, and a flat 32-bit address space in which the packets
// name their buffers. Three drivers answer: VWIN32 (the DOS and BIOS disk services), ZUL.VXD
// (module INT13EXT: the INT 13h extensions) and INT2F.VXD (the MSCDEX CD-ROM services). Each
// decodes its registers and packets byte by byte, so a misplaced field fails its request.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "io/platform/registry.h"

namespace qf {

using THandle = uint32_t;
constexpr THandle kInvalidHandle = 0xFFFFFFFF;

// CreateFile arguments.
constexpr uint32_t kGenericRead = 0x80000000;
constexpr uint32_t kFileShareRead = 0x00000001;
constexpr uint32_t kFileShareWrite = 0x00000002;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kFileAttributeNormal = 0x00000080;
constexpr uint32_t kFileFlagDeleteOnClose = 0x04000000;

// The names the drivers are reached by.
inline const std::string kVwin32Path = "\\\\.\\vwin32";
inline const std::string kZulPath = "\\\\.\\ZUL.VXD";
inline const std::string kZulModulePath = "\\\\.\\INT13EXT";
inline const std::string kInt2fPath = "\\\\.\\INT2F.VXD";

// The drivers a handle reaches.
enum class TDriver : uint8_t { Vwin32, Zul, Int2f };

// Caller memory made visible to the drivers at a 32-bit address for as long as it lives.
class TMappedBuffer {
 public:
  TMappedBuffer(void* Data, size_t Length);
  ~TMappedBuffer();
  TMappedBuffer(const TMappedBuffer&) = delete;
  TMappedBuffer& operator=(const TMappedBuffer&) = delete;
  uint32_t Address() const { return address_; }

 private:
  uint32_t address_;
};

// The system calls and the devices behind the drivers can be served otherwise by a class derived
// from this one, installed in its place (InstallNinexSystem).
class TNinexSystem {
 public:
  virtual ~TNinexSystem() = default;

  // ---- the system calls the 9x paths make ----
  virtual THandle CreateFile(const std::string& Name, uint32_t Access, uint32_t Share,
                             uint32_t Disposition, uint32_t Flags);
  [[nodiscard]] virtual bool DeviceIoControl(THandle Handle, uint32_t Code, const void* In,
                                             uint32_t InSize, void* Out, uint32_t OutSize,
                                             uint32_t* Returned);
  bool CloseHandle(THandle Handle);
  // Deleting "\\.\MODULE" unloads the dynamically loaded driver of that module name.
  virtual bool DeleteFile(const std::string& Name);
  uint32_t GetLastError() const { return lastError_; }

  // ---- what the drivers use ----
  // The caller memory at Address, if Length bytes of it are mapped; null otherwise.
  uint8_t* Resolve(uint32_t Address, size_t Length) const;
  // Reads Count units of Unit bytes at Sector of an attached device into Out. Fails where the
  // device has no such sectors, or where it cannot be read.
  [[nodiscard]] virtual bool ReadDevice(TLayer Layer, uint8_t Number, uint32_t Sector,
                                        uint32_t Count, uint32_t Unit, uint8_t* Out);
  // The geometry of an attached device in its layer's unit, as its layer's query answers.
  [[nodiscard]] bool DeviceGeometry(TLayer Layer, uint8_t Number, TDriveGeometry& Geometry);

  // Lets go of the devices opened to serve requests (before the attached devices change).
  void ReleaseDevices();

  int OpenHandles() const { return static_cast<int>(handles_.size()); }
  bool Loaded(TDriver Driver) const;

  // Tracks the addresses mapped by TMappedBuffer.
  uint32_t Map(void* Data, size_t Length);
  void Unmap(uint32_t Address);

 protected:
  void SetLastError(uint32_t Error) { lastError_ = Error; }
  // The driver Handle reaches; false for a handle that is not open.
  bool DriverOf(THandle Handle, TDriver& Driver) const;

 private:
  struct TOpenDevice {
    TReadHandle Handle;
    TDriveGeometry Geometry;
    bool GeometryKnown = false;
  };
  bool Serve(TDriver Driver, uint32_t Code, const uint8_t* In, uint32_t InSize, uint8_t* Out,
             uint32_t OutSize, uint32_t& Returned);
  TOpenDevice* OpenDevice(TLayer Layer, uint8_t Number);

  struct THandleEntry {
    TDriver Driver;
    uint32_t Flags;
  };
  std::map<THandle, THandleEntry> handles_;
  THandle nextHandle_ = 0x100;
  bool loaded_[3] = {true, false, false};  // VWIN32 is part of the system
  uint32_t lastError_ = 0;
  std::map<std::pair<TLayer, uint8_t>, TOpenDevice> devices_;
  struct TMapping {
    uint8_t* Data = nullptr;
    size_t Length = 0;
  };
  std::map<uint32_t, TMapping> mappings_;  // by slot
};

// The emulated system of the process: its own, or the one installed in its place.
TNinexSystem& NinexSystem();
// Puts System in the place of the process's own system (null puts that back). The caller keeps it
// alive while it is installed; the disk-access units are stopped while it changes.
void InstallNinexSystem(TNinexSystem* System);

}  // namespace qf
