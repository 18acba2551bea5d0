// The emulated 9x system with faults to inject and a record of what the paths asked of it, put in
// the place of the system's own for the tests that drive the 9x paths.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <strings.h>

#include "io/platform/ninex/ninex_system.h"

namespace qf::test {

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

class TFaultyNinexSystem final : public TNinexSystem {
 public:
  // The system's error codes for a file that is not there and for a read that fails.
  static constexpr uint32_t kErrorFileNotFound = 2;
  static constexpr uint32_t kErrorReadFault = 30;

  // The next Times requests of Code to Driver fail (Times < 0: all of them).
  void FailRequest(TDriver Driver, uint32_t Code, int Times = -1) {
    requestFaults_[{Driver, Code}] = Times;
  }
  // The next Times reads that touch Sector of device Number fail (Times < 0: all of them).
  // Sectors count in the unit of the request that reads them.
  void FailSector(TLayer Layer, uint8_t Number, uint32_t Sector, int Times = -1) {
    sectorFaults_[{Layer, Number, Sector}] = Times;
  }
  // The driver file cannot be found: opening Name fails.
  void MakeUnopenable(const std::string& Name) { unopenable_.push_back(Name); }
  // Forgets every fault, record and count.
  void Reset() {
    unopenable_.clear();
    requestFaults_.clear();
    sectorFaults_.clear();
    Opens.clear();
    Requests.clear();
    Deletes.clear();
    Recording = false;
  }

  bool Recording = false;  // keep Opens and Requests
  std::vector<TOpenRecord> Opens;
  std::vector<TDriverRequest> Requests;
  std::vector<std::string> Deletes;

  THandle CreateFile(const std::string& Name, uint32_t Access, uint32_t Share, uint32_t Disposition,
                     uint32_t Flags) override {
    THandle handle = kInvalidHandle;
    if (Unopenable(Name))
      SetLastError(kErrorFileNotFound);
    else
      handle = TNinexSystem::CreateFile(Name, Access, Share, Disposition, Flags);
    if (Recording)
      Opens.push_back({Name, Access, Share, Disposition, Flags, handle != kInvalidHandle});
    return handle;
  }

  bool DeviceIoControl(THandle Handle, uint32_t Code, const void* In, uint32_t InSize, void* Out,
                       uint32_t OutSize, uint32_t* Returned) override {
    TDriver driver{};
    // A handle that is not open reaches no driver and is not a request.
    if (!DriverOf(Handle, driver))
      return TNinexSystem::DeviceIoControl(Handle, Code, In, InSize, Out, OutSize, Returned);
    TDriverRequest record;
    record.Driver = driver;
    record.Code = Code;
    if (Recording && In) {
      const auto* in = static_cast<const uint8_t*>(In);
      record.In.assign(in, in + InSize);
    }
    bool ok = false;
    // An unloaded driver answers nothing, fault or not.
    if (Loaded(driver) && TakeFault(driver, Code)) {
      SetLastError(kErrorReadFault);
      if (Returned) *Returned = 0;
    } else {
      ok = TNinexSystem::DeviceIoControl(Handle, Code, In, InSize, Out, OutSize, Returned);
    }
    if (Recording) {
      if (Out) {
        const auto* out = static_cast<const uint8_t*>(Out);
        record.Out.assign(out, out + OutSize);
      }
      record.Succeeded = ok;
      Requests.push_back(std::move(record));
    }
    return ok;
  }

  bool DeleteFile(const std::string& Name) override {
    Deletes.push_back(Name);
    return TNinexSystem::DeleteFile(Name);
  }

  bool ReadDevice(TLayer Layer, uint8_t Number, uint32_t Sector, uint32_t Count, uint32_t Unit,
                  uint8_t* Out) override {
    for (uint32_t k = 0; k < Count; ++k) {
      auto fault = sectorFaults_.find({Layer, Number, Sector + k});
      if (fault == sectorFaults_.end() || fault->second == 0) continue;
      if (fault->second > 0) --fault->second;
      SetLastError(kErrorReadFault);
      return false;
    }
    return TNinexSystem::ReadDevice(Layer, Number, Sector, Count, Unit, Out);
  }

 private:
  bool Unopenable(const std::string& Name) const {
    for (const std::string& n : unopenable_)
      if (strcasecmp(n.c_str(), Name.c_str()) == 0) return true;
    return false;
  }
  bool TakeFault(TDriver Driver, uint32_t Code) {
    auto it = requestFaults_.find({Driver, Code});
    if (it == requestFaults_.end() || it->second == 0) return false;
    if (it->second > 0) --it->second;
    return true;
  }

  std::vector<std::string> unopenable_;
  std::map<std::pair<TDriver, uint32_t>, int> requestFaults_;
  std::map<std::tuple<TLayer, uint8_t, uint32_t>, int> sectorFaults_;
};

// The one faulty system of the test program.
inline TFaultyNinexSystem& FaultyNinex() {
  static TFaultyNinexSystem system;
  return system;
}

}  // namespace qf::test
