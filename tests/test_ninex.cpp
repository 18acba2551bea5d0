// The 9x family's paths over the emulated drivers: the registers and packets they send, byte by
// byte, the version's choice between INT 25h and INT 21h 7305h, the prompts, the options'
// permissions, and the drivers' loading and unloading.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "fakes.h"
#include "io/bytes.h"
#include "io/device.h"
#include "io/platform/family.h"
#include "io/platform/ninex/ninex_system.h"
#include "io/platform/ninex/vwin32.h"
#include "io/platform/platform.h"
#include "io/platform/registry.h"
#include "io/platform/version.h"
#include "ninex_faults.h"

namespace qf::test {
namespace {

// The version query's environment: a variable given as null is unset.
void SetVersionEnvironment(const char* Platform, const char* Version, const char* ServicePack) {
  if (Platform)
    setenv("QUILLFERN_PLATFORM", Platform, 1);
  else
    unsetenv("QUILLFERN_PLATFORM");
  if (Version)
    setenv("QUILLFERN_WINVER", Version, 1);
  else
    unsetenv("QUILLFERN_WINVER");
  setenv("QUILLFERN_CSD", ServicePack, 1);
}

// Sectors of Unit bytes, each filled with its number mod 251 and starting with its number.
std::vector<uint8_t> Numbered(uint32_t Count, uint32_t Unit) {
  std::vector<uint8_t> bytes(static_cast<size_t>(Count) * Unit);
  for (uint32_t n = 0; n < Count; ++n) {
    std::memset(bytes.data() + static_cast<size_t>(n) * Unit, static_cast<int>(n % 251), Unit);
    PutLE32(bytes.data() + static_cast<size_t>(n) * Unit, n);
  }
  return bytes;
}

TVwin32Registers RegistersOf(const std::vector<uint8_t>& Bytes) {
  EXPECT_EQ(Bytes.size(), TVwin32Registers::kBytes);
  if (Bytes.size() < TVwin32Registers::kBytes) return {};
  return TVwin32Registers::FromBytes(Bytes.data());
}

// Runs the disk-access units on the 9x family with the version given, every driver request
// recorded; puts the NT family back at the end.
class NinexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StopDiskAccess();
    InstallNinexSystem(&FaultyNinex());
    Switch("4.10", "");
  }
  void TearDown() override {
    DetachAll();
    StopDiskAccess();
    FaultyNinex().Reset();
    InstallNinexSystem(nullptr);
    unsetenv("QUILLFERN_PLATFORM");
    unsetenv("QUILLFERN_WINVER");
    unsetenv("QUILLFERN_CSD");
    SetDiskAccessFlags({});
    SetReadAhead(false);
    SetReadAheadEnabled(false);
  }

  // Runs the exit of the units and their start-up again under another version. Faults set
  // before take effect at the start-up.
  void Switch(const char* Version, const char* ServicePack, bool KeepFaults = false) {
    DetachAll();
    StopDiskAccess();
    if (!KeepFaults) FaultyNinex().Reset();
    setenv("QUILLFERN_PLATFORM", "9x", 1);
    if (Version)
      setenv("QUILLFERN_WINVER", Version, 1);
    else
      unsetenv("QUILLFERN_WINVER");
    setenv("QUILLFERN_CSD", ServicePack, 1);
    FaultyNinex().Recording = true;
    StartDiskAccess();
  }

  // Attaches Sectors numbered sectors at BIOS number Number with the geometry given.
  void AttachBios(uint8_t Number, uint32_t Sectors, TDriveGeometry Geometry) {
    TAttachedDevice d;
    d.Backing = TBacking::Memory;
    d.Path = "mem";
    d.Held = std::make_unique<TMemorySource>(Numbered(Sectors, kSectorSize));
    d.Geometry = Geometry;
    ASSERT_TRUE(AttachAt(TLayer::Bios, Number, std::move(d)));
  }

  // Attaches a logical drive (C: first) of numbered sectors of Unit bytes.
  uint8_t AttachDrive(uint32_t Sectors, uint32_t Unit, uint8_t DriveType) {
    TDriveGeometry g = ImageGeometry(static_cast<uint64_t>(Sectors) * Unit);
    g.BytesPerSector = Unit;
    g.TotalSectors = Sectors;
    if (DriveType == dtCdRom) g = TDriveGeometry{mkCdRom, 1, 0, 0, 0, 2048, 0};
    auto letter =
        AttachLogicalDevice(std::make_unique<TMemorySource>(Numbered(Sectors, Unit)), g, "mem",
                            DriveType, DriveType == dtCdRom ? "CDFS" : "FAT16", "");
    EXPECT_TRUE(letter);
    return letter.value_or(0);
  }

  std::vector<TDriverRequest> RequestsTo(TDriver Driver) const {
    std::vector<TDriverRequest> out;
    for (const auto& r : FaultyNinex().Requests)
      if (r.Driver == Driver) out.push_back(r);
    return out;
  }

  TFakeHost host_;
};

// ---- the version query ----

TEST(NinexVersion, TheEnvironmentChoosesTheFamilyAndTheVersion) {
  struct {
    const char* Platform;
    const char* Version;  // null: unset
    const char* ServicePack;
    bool Known;
    uint32_t PlatformId, Major, Minor;
    bool Fat32Services;
  } cases[] = {
      {nullptr, nullptr, "", true, kPlatformWin32NT, 10, 0, false},
      {"nt", "4.10", "", true, kPlatformWin32NT, 10, 0, false},
      {"9x", nullptr, "", true, kPlatformWin32Windows, 4, 10, true},
      {"9x", "4.0", " B ", true, kPlatformWin32Windows, 4, 0, true},
      {"9x", "4.0", "B", true, kPlatformWin32Windows, 4, 0, true},
      {"9x", "4.0", "", true, kPlatformWin32Windows, 4, 0, false},
      {"9x", "4.0", " C ", true, kPlatformWin32Windows, 4, 0, false},
      {"9x", "4.0", "BB", true, kPlatformWin32Windows, 4, 0, false},
      {"9x", "4.10", "", true, kPlatformWin32Windows, 4, 10, true},
      {"9x", "4.90", "", true, kPlatformWin32Windows, 4, 90, true},
      {"9x", "5.0", "", true, kPlatformWin32Windows, 5, 0, false},
      {"9x", "3.95", "", true, kPlatformWin32Windows, 3, 95, false},
      {"9x", "98", "", false, 0, 0, 0, false},
      {"9x", "4.x", "", false, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Platform ? c.Platform : "-") + " " + (c.Version ? c.Version : "-") +
                 " '" + c.ServicePack + "'");
    SetVersionEnvironment(c.Platform, c.Version, c.ServicePack);
    TOSVersionInfo info;
    ASSERT_EQ(GetVersionEx(info), c.Known);
    if (!c.Known) continue;
    EXPECT_EQ(info.PlatformId, c.PlatformId);
    EXPECT_EQ(info.MajorVersion, c.Major);
    EXPECT_EQ(info.MinorVersion, c.Minor);
    EXPECT_EQ(UseFAT32ServicesFor(info), c.Fat32Services);
  }
  unsetenv("QUILLFERN_PLATFORM");
  unsetenv("QUILLFERN_WINVER");
  unsetenv("QUILLFERN_CSD");
}

// ---- start-up and exit ----

TEST_F(NinexTest, StartUpLoadsTheDriversAndExitUnloadsThem) {
  EXPECT_FALSE(IsNTFamily());
  const auto& opens = FaultyNinex().Opens;
  ASSERT_EQ(opens.size(), 3u);
  const char* names[] = {"\\\\.\\ZUL.VXD", "\\\\.\\vwin32", "\\\\.\\INT2F.VXD"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(opens[i].Name, names[i]);
    // No access, no sharing, disposition 0, delete on close: the way a VxD is loaded.
    EXPECT_EQ(opens[i].Access, 0u);
    EXPECT_EQ(opens[i].Share, 0u);
    EXPECT_EQ(opens[i].Disposition, 0u);
    EXPECT_EQ(opens[i].Flags, 0x04000000u);
  }
  EXPECT_TRUE(FaultyNinex().Loaded(TDriver::Zul));
  EXPECT_TRUE(FaultyNinex().Loaded(TDriver::Int2f));
  EXPECT_EQ(FaultyNinex().OpenHandles(), 3);
  EXPECT_TRUE(host_.Boxes.empty());

  StopDiskAccess();
  EXPECT_EQ(FaultyNinex().Deletes, std::vector<std::string>{"\\\\.\\INT13EXT"});
  EXPECT_FALSE(FaultyNinex().Loaded(TDriver::Zul));
  EXPECT_FALSE(FaultyNinex().Loaded(TDriver::Int2f));
  EXPECT_EQ(FaultyNinex().OpenHandles(), 0);
}

TEST_F(NinexTest, ADriverThatCannotBeLoadedFailsItsRequestsAndOnlyVwin32SaysSo) {
  struct {
    std::string Path;
    bool Box;
  } cases[] = {{"\\\\.\\vwin32", true}, {"\\\\.\\ZUL.VXD", false}, {"\\\\.\\INT2F.VXD", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    FaultyNinex().Reset();
    FaultyNinex().MakeUnopenable(c.Path);
    host_.Boxes.clear();
    Switch("4.10", "", true);
    if (c.Box) {
      ASSERT_EQ(host_.Boxes.size(), 1u);
      EXPECT_EQ(host_.Boxes[0].Text, "Error loading \"VWIN32.VXD (INT25/26)\"");
      EXPECT_EQ(host_.Boxes[0].Caption, "Error");
      EXPECT_EQ(host_.Boxes[0].Icon, TMsgIcon::Warning);
      EXPECT_EQ(host_.Boxes[0].Buttons, TMsgButtons::Ok);
    } else {
      EXPECT_TRUE(host_.Boxes.empty());
    }
    AttachBios(0x80, 64, ImageGeometry(64 * 512));
    const uint8_t fat = AttachDrive(64, 512, dtFixed);
    const uint8_t cd = AttachDrive(4, 2048, dtCdRom);
    std::vector<uint8_t> buf(2048);
    TDriveGeometry g;
    const bool physical = c.Path != "\\\\.\\ZUL.VXD";
    EXPECT_EQ(ReadPhysicalSectors(0x80, 1, 1, buf.data(), true), physical);
    EXPECT_EQ(GetBiosDriveGeometry(0x80, g), physical);
    const bool logical = c.Path != "\\\\.\\vwin32";
    EXPECT_EQ(ReadLogicalSectors(fat, 1, 1, buf.data()), logical);
    // Without INT2F.VXD the CD-ROM drive is no CD-ROM drive, and DOS cannot read it.
    const bool cdrom = c.Path != "\\\\.\\INT2F.VXD";
    EXPECT_EQ(GetLogicalDriveGeometry(cd, g), cdrom);
    EXPECT_EQ(ReadLogicalSectors(cd, 1, 1, buf.data()), cdrom);
    EXPECT_EQ(host_.Boxes.size(), c.Box ? 1u : 0u);
  }
}

// ---- BIOS devices ----

TEST_F(NinexTest, Function08hDecodesCylindersSectorsAndHeads) {
  struct {
    uint8_t Number;
    uint32_t Cylinders, Heads, PerTrack;
    bool Answers;
    uint8_t CL, CH, DH;
    uint16_t MediaKind;
  } cases[] = {
      // The top two bits of CL are bits 8 and 9 of the highest cylinder: 3 x 256 + 0x4F + 1.
      {0x00, 848, 16, 63, true, 0xFF, 0x4F, 15, mkFloppy},
      {0x01, 80, 2, 18, true, 0x12, 0x4F, 1, mkFloppy},
      {0x02, 1, 255, 63, true, 0x3F, 0x00, 254, mkRemovable},
      {0x00, 300, 4, 17, true, 0x51, 0x2B, 3, mkFloppy},
      // Sectors per track 0 is no geometry.
      {0x00, 80, 2, 0, false, 0x00, 0x4F, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Cylinders);
    DetachAll();
    FaultyNinex().Requests.clear();
    FaultyNinex().Opens.clear();
    TDriveGeometry shape;
    shape.Cylinders = c.Cylinders;
    shape.Heads = c.Heads;
    shape.SectorsPerTrack = c.PerTrack;
    shape.BytesPerSector = 512;
    shape.TotalSectors = c.Cylinders * c.Heads * c.PerTrack;
    AttachBios(c.Number, 16, shape);
    TDriveGeometry g;
    ASSERT_EQ(GetBiosDriveGeometry(c.Number, g), c.Answers);
    const auto requests = RequestsTo(TDriver::Vwin32);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Code, 4u);
    const TVwin32Registers in = RegistersOf(requests[0].In);
    // All registers zero but AH = 08h, DL = the number and the carry preset.
    EXPECT_EQ(in.EAX, 0x0800u);
    EXPECT_EQ(in.EDX, c.Number);
    EXPECT_EQ(in.Flags, 1u);
    EXPECT_EQ(in.EBX | in.ECX | in.EDI | in.ESI, 0u);
    const TVwin32Registers out = RegistersOf(requests[0].Out);
    EXPECT_FALSE(out.Carry());
    EXPECT_EQ(out.ECX & 0xFF, c.CL);
    EXPECT_EQ((out.ECX >> 8) & 0xFF, c.CH);
    EXPECT_EQ((out.EDX >> 8) & 0xFF, c.DH);
    // VWIN32 is opened for the one request (read access, shared, existing) and closed after.
    ASSERT_EQ(FaultyNinex().Opens.size(), 1u);
    EXPECT_EQ(FaultyNinex().Opens[0].Name, "\\\\.\\vwin32");
    EXPECT_EQ(FaultyNinex().Opens[0].Access, 0x80000000u);
    EXPECT_EQ(FaultyNinex().Opens[0].Share, 3u);
    EXPECT_EQ(FaultyNinex().Opens[0].Disposition, 3u);
    EXPECT_EQ(FaultyNinex().Opens[0].Flags, 0x80u);
    EXPECT_EQ(FaultyNinex().OpenHandles(), 3);
    if (!c.Answers) continue;
    EXPECT_EQ(g.Cylinders, c.Cylinders);
    EXPECT_EQ(g.Heads, c.Heads);
    EXPECT_EQ(g.SectorsPerTrack, c.PerTrack);
    EXPECT_EQ(g.BytesPerSector, 512u);
    EXPECT_EQ(g.TotalSectors, c.Cylinders * c.Heads * c.PerTrack);
    EXPECT_EQ(g.MediaKind, c.MediaKind);
    EXPECT_EQ(g.Removable, 1);
  }
}

TEST_F(NinexTest, BiosNumbersThatDoNotAnswerAndDisabledServicesFindNothing) {
  TDriveGeometry g;
  EXPECT_FALSE(GetBiosDriveGeometry(0x00, g));  // nothing attached: carry set
  EXPECT_FALSE(GetBiosDriveGeometry(0x80, g));  // the driver fails the request
  AttachBios(0x00, 2880, ImageGeometry(2880 * 512));
  AttachBios(0x80, 64, ImageGeometry(64 * 512));
  FaultyNinex().Requests.clear();
  SetDiskAccessFlags({false, true, true});
  EXPECT_FALSE(GetBiosDriveGeometry(0x00, g));
  EXPECT_TRUE(GetBiosDriveGeometry(0x80, g));
  SetDiskAccessFlags({true, false, true});
  EXPECT_TRUE(GetBiosDriveGeometry(0x00, g));
  EXPECT_FALSE(GetBiosDriveGeometry(0x80, g));
  std::vector<uint8_t> buf(512);
  host_.Answers = {TMsgResult::Retry};
  EXPECT_FALSE(ReadPhysicalSectors(0x80, 0, 1, buf.data(), true));
  EXPECT_FALSE(ReadPhysicalRun(0x80, 0, 1, buf.data()));
  // Each switch stopped its service before any request: one 08h and one 48h in all.
  const auto requests = FaultyNinex().Requests;
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Driver, TDriver::Zul);
  EXPECT_EQ(requests[1].Driver, TDriver::Vwin32);
  EXPECT_TRUE(host_.Boxes.empty());
}

TEST_F(NinexTest, Function48hFillsTheGeometryOfLargeDisks) {
  struct {
    uint64_t Sectors;
    uint16_t Removable;
    uint16_t MediaKind;
  } cases[] = {
      {3000000, 0, mkFixed},
      // 3 TiB: the count takes the upper half of its 64-bit field as well.
      {uint64_t{3} << 31, 0, mkFixed},
      {3000000, 1, mkRemovable},
      // A floppy image attached as a hard disk keeps its one volume without a partition table.
      {2880, 1, mkFloppy},
      {2880, 0, mkFixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sectors);
    DetachAll();
    FaultyNinex().Requests.clear();
    TDriveGeometry shape = ImageGeometry(uint64_t{c.Sectors} * 512);
    shape.Removable = c.Removable;
    AttachBios(0x81, 8, shape);
    TDriveGeometry g;
    ASSERT_TRUE(GetBiosDriveGeometry(0x81, g));
    EXPECT_EQ(g.MediaKind, c.MediaKind);
    EXPECT_EQ(g.Removable, c.Removable);
    EXPECT_EQ(g.Cylinders, shape.Cylinders);
    EXPECT_EQ(g.Heads, shape.Heads);
    EXPECT_EQ(g.SectorsPerTrack, shape.SectorsPerTrack);
    EXPECT_EQ(g.BytesPerSector, 512u);
    EXPECT_EQ(g.TotalSectors, c.Sectors);
    const auto requests = RequestsTo(TDriver::Zul);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Code, 4u);
    ASSERT_EQ(requests[0].In.size(), 11u);
    EXPECT_EQ(requests[0].In[0], 0x81);
    EXPECT_NE(GetLE32(requests[0].In.data() + 6), 0u);
  }
}

// The driver's packet carries 32-bit sector numbers: a sector past them cannot be asked for, and
// its read fails at once, without a request and without a question no answer could mend.
TEST_F(NinexTest, SectorsPastThePacketsNumbersFailWithoutAQuestion) {
  AttachBios(0x80, 8, ImageGeometry((uint64_t{3} << 31) * 512));
  FaultyNinex().Requests.clear();
  host_.Answers = {TMsgResult::Retry, TMsgResult::Retry};
  std::vector<uint8_t> buf(2 * 512);
  const uint64_t k2To32 = uint64_t{1} << 32;
  EXPECT_FALSE(ReadPhysicalSectors(0x80, k2To32, 1, buf.data(), true));
  EXPECT_FALSE(ReadPhysicalSectors(0x80, k2To32 - 1, 2, buf.data(), true));
  EXPECT_FALSE(ReadPhysicalRun(0x80, k2To32 + 5, 1, buf.data()));
  EXPECT_TRUE(RequestsTo(TDriver::Zul).empty());
  EXPECT_TRUE(host_.Boxes.empty());
  // Below them the same device reads as before.
  ASSERT_TRUE(ReadPhysicalSectors(0x80, 7, 1, buf.data(), true));
  EXPECT_EQ(GetLE32(buf.data()), 7u);
}

TEST_F(NinexTest, AFailedSectorAsksWithTheRequestAndRetryResetsTheDriveFirst) {
  struct {
    std::vector<TMsgResult> Answers;
    bool Prompt;
    bool Result;
    int Boxes, Resets;
    uint32_t LastSector;  // the last sector the driver was asked for
  } cases[] = {
      {{TMsgResult::Retry}, true, true, 1, 1, 14},
      {{TMsgResult::Retry, TMsgResult::Retry}, true, true, 2, 2, 14},
      {{TMsgResult::Ignore}, true, true, 1, 0, 14},
      {{TMsgResult::Abort}, true, false, 1, 0, 12},
      {{}, false, false, 0, 0, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Boxes * 10 + c.Resets);
    DetachAll();
    FaultyNinex().Requests.clear();
    host_.Boxes.clear();
    AttachBios(0x80, 100, ImageGeometry(100 * 512));
    // The third sector of the request fails as often as the user retries.
    FaultyNinex().FailSector(TLayer::Bios, 0x80, 12, static_cast<int>(c.Answers.size()));
    if (!c.Prompt) FaultyNinex().FailSector(TLayer::Bios, 0x80, 12);
    host_.Answers.assign(c.Answers.begin(), c.Answers.end());
    std::vector<uint8_t> buf(5 * 512, 0xEE);
    EXPECT_EQ(ReadPhysicalSectors(0x80, 10, 5, buf.data(), c.Prompt), c.Result);
    ASSERT_EQ(static_cast<int>(host_.Boxes.size()), c.Boxes);
    for (const auto& box : host_.Boxes) {
      EXPECT_EQ(box.Caption, "ExtendedRead error");
      EXPECT_EQ(
          box.Text,
          "Error reading sector, \r\ndrv:128 LBA:10 blocks:5\r\n\r\n Abort, Retry or Ignore?");
      EXPECT_EQ(box.Icon, TMsgIcon::Warning);
      EXPECT_EQ(box.Buttons, TMsgButtons::AbortRetryIgnore);
    }
    // One request per sector; every retry of sector 12 follows a reset of drive 80h.
    int resets = 0;
    uint32_t expected = 10, last = 0;
    bool resetBefore = false;
    for (const auto& r : FaultyNinex().Requests) {
      if (r.Driver == TDriver::Vwin32) {
        const TVwin32Registers in = RegistersOf(r.In);
        EXPECT_EQ(r.Code, 4u);
        EXPECT_EQ(in.EAX, 0x0000u);
        EXPECT_EQ(in.EDX, 0x80u);
        EXPECT_EQ(in.Flags, 1u);
        ++resets;
        resetBefore = true;
        continue;
      }
      ASSERT_EQ(r.Code, 2u);
      ASSERT_EQ(r.In.size(), 11u);
      EXPECT_EQ(r.In[0], 0x80);
      EXPECT_EQ(r.In[5], 1);
      last = GetLE32(r.In.data() + 1);
      if (resetBefore) {
        EXPECT_EQ(last, 12u);
      } else {
        EXPECT_EQ(last, expected);
        ++expected;
      }
      resetBefore = false;
    }
    EXPECT_EQ(resets, c.Resets);
    EXPECT_EQ(last, c.LastSector);
    // What came is in place, an ignored sector reads as zeros, the rest is as it was.
    for (uint32_t k = 0; k < 5; ++k) {
      SCOPED_TRACE(k);
      const uint8_t* slot = buf.data() + k * 512;
      if (k < 2 || (k > 2 && c.Result) || (k == 2 && c.Resets > 0))
        EXPECT_EQ(GetLE32(slot), 10 + k);
      else if (k == 2 && c.Result)
        EXPECT_EQ(GetLE32(slot), 0u);
      else
        EXPECT_EQ(slot[0], 0xEE);
    }
  }
}

TEST_F(NinexTest, LongRunsGoSectorBySectorWithoutAsking) {
  AttachBios(0x80, 600, ImageGeometry(600 * 512));
  std::vector<uint8_t> buf(300 * 512, 0xEE);
  ASSERT_TRUE(ReadPhysicalRun(0x80, 100, 300, buf.data()));
  for (uint32_t k = 0; k < 300; ++k) ASSERT_EQ(GetLE32(buf.data() + k * 512), 100 + k);
  EXPECT_EQ(RequestsTo(TDriver::Zul).size(), 300u);
  FaultyNinex().FailSector(TLayer::Bios, 0x80, 150);
  std::fill(buf.begin(), buf.end(), 0xEE);
  EXPECT_FALSE(ReadPhysicalRun(0x80, 100, 300, buf.data()));
  EXPECT_EQ(GetLE32(buf.data() + 49 * 512), 149u);
  EXPECT_EQ(buf[51 * 512], 0xEE);
  EXPECT_TRUE(host_.Boxes.empty());
}

// ---- logical drives ----

TEST_F(NinexTest, TheVersionChoosesBetweenInt25AndFunction7305h) {
  struct {
    const char* Version;
    const char* ServicePack;
    bool Extended;
  } cases[] = {
      {"4.0", " B ", true}, {"4.0", "B", true},  {"4.0", "", false},  {"4.10", "", true},
      {"4.90", "", true},   {"4.0", "A", false}, {nullptr, "", true}, {"four", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Version ? c.Version : "-") + " '" + c.ServicePack + "'");
    Switch(c.Version, c.ServicePack);
    const uint8_t drive = AttachDrive(200, 512, dtFixed);
    ASSERT_EQ(drive, 3);  // C:
    std::vector<uint8_t> buf(3 * 512);
    ASSERT_TRUE(ReadLogicalSectors(drive, 40, 3, buf.data()));
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(GetLE32(buf.data() + k * 512), 40 + k);
    const auto requests = RequestsTo(TDriver::Vwin32);
    // The drive's sector size, asked first, then the read in one request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Code, 1u);
    const TVwin32Registers ioctl = RegistersOf(requests[0].In);
    EXPECT_EQ(ioctl.EAX, 0x440Du);
    EXPECT_EQ(ioctl.EBX, 3u);  // C: as 3
    EXPECT_EQ(ioctl.ECX, 0x0860u);
    EXPECT_EQ(ioctl.Flags, 1u);
    const TVwin32Registers in = RegistersOf(requests[1].In);
    if (c.Extended) {
      EXPECT_EQ(requests[1].Code, 6u);
      EXPECT_EQ(in.EAX, 0x7305u);
      EXPECT_EQ(in.ECX, 0xFFFFFFFFu);
      EXPECT_EQ(in.EDX, 3u);  // C: as 3
      EXPECT_EQ(in.ESI, 0u);
    } else {
      EXPECT_EQ(requests[1].Code, 2u);
      EXPECT_EQ(in.EAX, 2u);  // C: as 2
      EXPECT_EQ(in.ECX, 0xFFFFu);
      EXPECT_EQ(in.EDX, 0u);
    }
    EXPECT_NE(in.EBX, 0u);
    EXPECT_FALSE(RegistersOf(requests[1].Out).Carry());
    // A sector the drive cannot deliver fails the read, without a word.
    FaultyNinex().FailSector(TLayer::Logical, drive, 41);
    EXPECT_FALSE(ReadLogicalSectors(drive, 40, 3, buf.data()));
    EXPECT_TRUE(RegistersOf(FaultyNinex().Requests.back().Out).Carry());
    EXPECT_TRUE(host_.Boxes.empty());
  }
}

TEST_F(NinexTest, TheDeviceParameterBlockGivesTheGeometry) {
  struct {
    uint32_t Sectors;
    uint8_t DriveType;
    uint16_t MediaKind, Removable;
  } cases[] = {
      {2880, dtRemovable, mkFloppy, 1},
      {720, dtRemovable, mkFloppy, 1},
      {32768, dtFixed, mkFixed, 0},
      {200000, dtFixed, mkFixed, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sectors);
    DetachAll();
    const uint8_t drive = AttachDrive(c.Sectors, 512, c.DriveType);
    TDriveGeometry want;
    ASSERT_TRUE(FaultyNinex().DeviceGeometry(TLayer::Logical, drive, want));
    TDriveGeometry g;
    ASSERT_TRUE(GetLogicalDriveGeometry(drive, g));
    EXPECT_EQ(g.MediaKind, c.MediaKind);
    EXPECT_EQ(g.Removable, c.Removable);
    EXPECT_EQ(g.Cylinders, want.Cylinders);
    EXPECT_EQ(g.Heads, want.Heads);
    EXPECT_EQ(g.SectorsPerTrack, want.SectorsPerTrack);
    EXPECT_EQ(g.BytesPerSector, 512u);
    // The size of the drive, not of its whole cylinders.
    EXPECT_EQ(g.TotalSectors, c.Sectors);
  }
}

TEST_F(NinexTest, WithoutUserInt25OnlyCdRomDrivesAnswer) {
  const uint8_t fat = AttachDrive(64, 512, dtFixed);
  const uint8_t cd = AttachDrive(8, 2048, dtCdRom);
  SetDiskAccessFlags({true, true, false});
  FaultyNinex().Requests.clear();
  TDriveGeometry g;
  std::vector<uint8_t> buf(2048);
  EXPECT_FALSE(GetLogicalDriveGeometry(fat, g));
  EXPECT_FALSE(ReadLogicalSectors(fat, 1, 1, buf.data()));
  EXPECT_TRUE(RequestsTo(TDriver::Vwin32).empty());
  ASSERT_TRUE(GetLogicalDriveGeometry(cd, g));
  EXPECT_EQ(g.MediaKind, mkCdRom);
  EXPECT_EQ(g.Removable, 1);
  EXPECT_EQ(g.BytesPerSector, 2048u);
  EXPECT_EQ(g.Heads | g.Cylinders | g.SectorsPerTrack | g.TotalSectors, 0u);
  ASSERT_TRUE(ReadLogicalSectors(cd, 5, 1, buf.data()));
  EXPECT_EQ(GetLE32(buf.data()), 5u);
  SetDiskAccessFlags({});
  EXPECT_TRUE(ReadLogicalSectors(fat, 1, 1, buf.data()));
}

TEST_F(NinexTest, CdRomReadsAskEvenUnaskedAndRetrySendsTheSameSectorWithoutReset) {
  const uint8_t cd = AttachDrive(8, 2048, dtCdRom);
  TDevice device;
  device.AccessMethod = amWindowsDrive;
  device.DriveNumber = cd;
  device.BytesPerSector = 2048;
  device.TotalSectors = 8;
  struct {
    std::vector<TMsgResult> Answers;
    bool Result;
  } cases[] = {
      {{TMsgResult::Retry}, true},
      {{TMsgResult::Ignore}, true},
      {{TMsgResult::Abort}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Answers[0]));
    FaultyNinex().Requests.clear();
    host_.Boxes.clear();
    host_.Answers.assign(c.Answers.begin(), c.Answers.end());
    FaultyNinex().FailSector(TLayer::Logical, cd, 3, 1);
    std::vector<uint8_t> buf(3 * 2048, 0xEE);
    // The device-level read does not ask for this one; the CD-ROM path asks all the same.
    EXPECT_EQ(ReadDeviceSectors(device, 2, 3, buf.data(), false), c.Result);
    ASSERT_EQ(host_.Boxes.size(), 1u);
    EXPECT_EQ(host_.Boxes[0].Caption, "MSCDEX/CDFS CD-ROM read error 30");
    EXPECT_EQ(host_.Boxes[0].Text, "Error reading sector, \r\ndrv:" + std::to_string(cd) +
                                       " LBA:2 blocks:3\r\n\r\n Abort, Retry or Ignore?");
    EXPECT_EQ(host_.Boxes[0].Buttons, TMsgButtons::AbortRetryIgnore);
    std::vector<uint32_t> sectors;
    for (const auto& r : FaultyNinex().Requests) {
      ASSERT_EQ(r.Driver, TDriver::Int2f);  // no reset, no DOS service
      if (r.Code != 2) continue;
      ASSERT_EQ(r.In.size(), 10u);
      EXPECT_EQ(r.In[0], cd - 1);
      EXPECT_EQ(r.In[5], 1);
      sectors.push_back(GetLE32(r.In.data() + 1));
    }
    const bool retried = c.Answers[0] == TMsgResult::Retry;
    const std::vector<uint32_t> expected =
        retried ? std::vector<uint32_t>{2, 3, 3, 4}
                : (c.Result ? std::vector<uint32_t>{2, 3, 4} : std::vector<uint32_t>{2, 3});
    EXPECT_EQ(sectors, expected);
    EXPECT_EQ(GetLE32(buf.data()), 2u);
    if (retried) {
      EXPECT_EQ(GetLE32(buf.data() + 2048), 3u);
    }
    if (c.Result) {
      EXPECT_EQ(GetLE32(buf.data() + 2 * 2048), 4u);
    }
  }
}

TEST_F(NinexTest, TheLogSaysWhichFamilysPathsAreInUse) {
  struct {
    const char* Platform;
    const char* Version;
    const char* ServicePack;
    std::string Line;
  } cases[] = {
      {nullptr, nullptr, "", "disk access: NT family"},
      {"9x", nullptr, "", "disk access: 9x family, VWIN32 emulation, version 4.10, INT 21h 7305h"},
      {"9x", "4.0", " B ",
       "disk access: 9x family, VWIN32 emulation, version 4.0 \" B \", INT 21h 7305h"},
      {"9x", "4.0", "", "disk access: 9x family, VWIN32 emulation, version 4.0, INT 25h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    DetachAll();
    StopDiskAccess();
    SetVersionEnvironment(c.Platform, c.Version, c.ServicePack);
    host_.Lines.clear();
    (void)SetUpPlatform({});
    EXPECT_TRUE(host_.Logged(c.Line));
  }
}

}  // namespace
}  // namespace qf::test
