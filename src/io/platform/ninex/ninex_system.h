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

// The drivers, as the request log and the faults name them.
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

// One CreateFile, as the system saw it.
struct TOpenRecord {
  std::string Name;
  uint32_t Access = 0, Share = 0, Disposition = 0, Flags = 0;
  bool Succeeded = false;
};

// One control request: its input bytes, and the output bytes after the driver answered.
struct TDriverRequest {
  TDriver Driver = TDriver::Vwin32;
  uint32_t Code = 0;
  std::vector<uint8_t> In, Out;
  bool Succeeded = false;
};

class TNinexSystem {
 public:
  // ---- the system calls the 9x paths make ----
  THandle CreateFile(const std::string& Name, uint32_t Access, uint32_t Share, uint32_t Disposition,
                     uint32_t Flags);
  [[nodiscard]] bool DeviceIoControl(THandle Handle, uint32_t Code, const void* In, uint32_t InSize,
                                     void* Out, uint32_t OutSize, uint32_t* Returned);
  bool CloseHandle(THandle Handle);
  // Deleting "\\.\MODULE" unloads the dynamically loaded driver of that module name.
  bool DeleteFile(const std::string& Name);
  uint32_t GetLastError() const { return lastError_; }

  // ---- what the drivers use ----
  // The caller memory at Address, if Length bytes of it are mapped; null otherwise.
  uint8_t* Resolve(uint32_t Address, size_t Length) const;
  // Reads Count units of Unit bytes at Sector of an attached device into Out. Fails where a
  // fault says so, where the device has no such sectors, or where it cannot be read.
  [[nodiscard]] bool ReadDevice(TLayer Layer, uint8_t Number, uint32_t Sector, uint32_t Count,
                                uint32_t Unit, uint8_t* Out);
  // The geometry of an attached device in its layer's unit, as its layer's query answers.
  [[nodiscard]] bool DeviceGeometry(TLayer Layer, uint8_t Number, TDriveGeometry& Geometry);

  // Lets go of the devices opened to serve requests (before the attached devices change).
  void ReleaseDevices();

  // ---- for tests: faults to inject and what happened ----
  // The next Times requests of Code to Driver fail (Times < 0: all of them).
  void FailRequest(TDriver Driver, uint32_t Code, int Times = -1);
  // The next Times reads that touch Sector of device Number fail (Times < 0: all of them).
  // Sectors count in the unit of the request that reads them.
  void FailSector(TLayer Layer, uint8_t Number, uint32_t Sector, int Times = -1);
  // The driver file cannot be found: opening Name fails.
  void MakeUnopenable(const std::string& Name) { unopenable_.push_back(Name); }
  // Forgets every fault, record and count.
  void Reset();

  bool Recording = false;  // keep Opens and Requests
  std::vector<TOpenRecord> Opens;
  std::vector<TDriverRequest> Requests;
  std::vector<std::string> Deletes;
  int OpenHandles() const { return static_cast<int>(handles_.size()); }
  bool Loaded(TDriver Driver) const;

  // Tracks the addresses mapped by TMappedBuffer.
  uint32_t Map(void* Data, size_t Length);
  void Unmap(uint32_t Address);

 private:
  struct TOpenDevice {
    TReadHandle Handle;
    TDriveGeometry Geometry;
    bool GeometryKnown = false;
  };
  bool TakeFault(std::map<std::pair<TDriver, uint32_t>, int>& Faults, TDriver Driver,
                 uint32_t Code);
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
  std::vector<std::string> unopenable_;
  std::map<std::pair<TDriver, uint32_t>, int> requestFaults_;
  std::map<std::tuple<TLayer, uint8_t, uint32_t>, int> sectorFaults_;
  std::map<std::pair<TLayer, uint8_t>, TOpenDevice> devices_;
  struct TMapping {
    uint8_t* Data = nullptr;
    size_t Length = 0;
  };
  std::map<uint32_t, TMapping> mappings_;  // by slot
};

// The one emulated system of the process.
TNinexSystem& NinexSystem();

}  // namespace qf
