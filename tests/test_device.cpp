// The device-level read: dispatch, the read-ahead window, the Abort/Retry/Ignore prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "fakes.h"

#include "disk/fat/fatdrive.h"
#include "io/bytes.h"
#include "io/device.h"
#include "io/platform/platform.h"

namespace qf::test {
namespace {

// A device of Sectors sectors whose sector n is filled with the byte n mod 251 (so neighbours
// differ) and begins with n as a 32-bit number.
class DeviceTest : public ::testing::Test {
 protected:
  void Attach(uint32_t Sectors) {
    std::vector<uint8_t> bytes(static_cast<size_t>(Sectors) * 512);
    for (uint32_t n = 0; n < Sectors; ++n) {
      std::memset(bytes.data() + static_cast<size_t>(n) * 512, static_cast<int>(n % 251), 512);
      PutLE32(bytes.data() + static_cast<size_t>(n) * 512, n);
    }
    auto source = std::make_unique<TMemorySource>(std::move(bytes));
    source_ = source.get();
    auto number = AttachBiosDevice(std::move(source), ImageGeometry(Sectors * 512ull), "mem");
    device_.DriveNumber = *number;
    device_.TotalSectors = Sectors;
  }
  void TearDown() override {
    SetReadAhead(false);
    SetReadAheadEnabled(false);
    DetachAll();
  }
  // Reads Count sectors and checks each holds its own number.
  void ExpectRead(uint32_t Sector, uint8_t Count) {
    std::vector<uint8_t> buf(static_cast<size_t>(Count) * 512);
    ASSERT_TRUE(ReadDeviceSectors(device_, Sector, Count, buf.data(), false));
    for (uint32_t k = 0; k < Count; ++k)
      EXPECT_EQ(GetLE32(buf.data() + static_cast<size_t>(k) * 512), Sector + k) << "slot " << k;
  }
  void UseWindow() {
    SetReadAheadEnabled(true);
    SetReadAhead(true);
  }

  TFakeHost host_;
  TDevice device_;
  TMemorySource* source_ = nullptr;
};

TEST_F(DeviceTest, WindowServesFromItsSlotsAndRefillsPastItsEnd) {
  Attach(4000);
  UseWindow();
  ExpectRead(1000, 1);
  EXPECT_EQ(GetReadAheadState().WindowStart, 1000u);
  uint64_t calls = source_->ReadCalls;
  ExpectRead(1254, 1);  // slot 254: served
  EXPECT_EQ(source_->ReadCalls, calls);
  ExpectRead(1255, 1);  // just past: refill
  EXPECT_EQ(GetReadAheadState().WindowStart, 1255u);
  EXPECT_GT(source_->ReadCalls, calls);
}

TEST_F(DeviceTest, ReadRunningPastTheWindowCopiesTheRestAfterARefill) {
  Attach(4000);
  UseWindow();
  ExpectRead(1000, 1);
  ExpectRead(1250, 10);  // 5 from slots 250-254, refill at 1255, 5 from slots 0-4
  EXPECT_EQ(GetReadAheadState().WindowStart, 1255u);
}

TEST_F(DeviceTest, WithoutTheOptionEveryReadGoesToTheDevice) {
  Attach(1000);
  SetReadAhead(true);  // option off: nothing changes
  ExpectRead(10, 1);
  ExpectRead(11, 1);
  EXPECT_EQ(source_->ReadCalls, 2u);
  EXPECT_EQ(GetReadAheadState().WindowStart, kWindowEmpty);
}

TEST_F(DeviceTest, AnotherDriveNumberRefillsTheWindow) {
  Attach(1000);
  TDevice first = device_;
  Attach(1000);
  UseWindow();
  ExpectRead(10, 1);
  EXPECT_EQ(GetReadAheadState().WindowDrive, device_.DriveNumber);
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(ReadDeviceSectors(first, 11, 1, buf.data(), false));
  EXPECT_EQ(GetReadAheadState().WindowDrive, first.DriveNumber);
  EXPECT_EQ(GetReadAheadState().WindowStart, 11u);
}

TEST_F(DeviceTest, WindowStopsAtTheDeviceEndAndRequestsPastItFail) {
  Attach(1000);
  UseWindow();
  ExpectRead(997, 1);
  uint64_t calls = source_->ReadCalls;
  ExpectRead(999, 1);  // inside the 3-sector window
  EXPECT_EQ(source_->ReadCalls, calls);
  std::vector<uint8_t> buf(2 * 512);
  EXPECT_FALSE(ReadDeviceSectors(device_, 1000, 1, buf.data(), false));
  EXPECT_FALSE(ReadDeviceSectors(device_, 999, 2, buf.data(), false));
  EXPECT_TRUE(host_.Boxes.empty());
}

// A fill that fails leaves the window empty; the request is read on its own then, so that a good
// sector is not lost to a bad one a hundred sectors on, and a bad one still fails.
TEST_F(DeviceTest, AFailedFillLeavesTheWindowEmptyAndReadsTheRequestAlone) {
  Attach(2000);
  UseWindow();
  source_->BadSectors = {1100};
  std::vector<uint8_t> buf(512);
  ExpectRead(1000, 1);
  EXPECT_EQ(GetReadAheadState().WindowStart, kWindowEmpty);
  EXPECT_FALSE(ReadDeviceSectors(device_, 1100, 1, buf.data(), false));
  EXPECT_EQ(GetReadAheadState().WindowStart, kWindowEmpty);
  source_->BadSectors.clear();
  uint64_t calls = source_->ReadCalls;
  ExpectRead(1001, 1);
  EXPECT_GT(source_->ReadCalls, calls);
}

TEST_F(DeviceTest, PromptAnswersDecideAFailedRead) {
  Attach(100);
  source_->BadSectors = {5};
  std::vector<uint8_t> buf(2 * 512, 0xAB);

  // Without Prompt: false, and nothing is shown.
  EXPECT_FALSE(ReadDeviceSectors(device_, 5, 1, buf.data(), false));
  EXPECT_TRUE(host_.Boxes.empty());

  // Abort: false; the box names the request.
  host_.Answers = {TMsgResult::Abort};
  EXPECT_FALSE(ReadDeviceSectors(device_, 4, 2, buf.data(), true));
  ASSERT_EQ(host_.Boxes.size(), 1u);
  EXPECT_EQ(host_.Boxes[0].Caption, "Read error");
  EXPECT_EQ(host_.Boxes[0].Text, "error no.5\r\ndrv:" + std::to_string(device_.DriveNumber) +
                                     " LBA:4 blocks:2\r\n\r\nAbort, Retry or Ignore?");
  EXPECT_EQ(host_.Boxes[0].Buttons, TMsgButtons::AbortRetryIgnore);

  // Retry until the sector reads, then the data is real.
  int shown = 0;
  struct TFixOnSecondRetry : IMessageBox {
    TMemorySource* Source;
    int* Shown;
    TMsgResult Show(const std::string&, const std::string&, TMsgIcon, TMsgButtons) override {
      if (++*Shown == 2) Source->BadSectors.clear();
      return TMsgResult::Retry;
    }
  } retrying;
  retrying.Source = source_;
  retrying.Shown = &shown;
  {
    const TScopedHost answers(&THost::MessageBox, &retrying);
    ASSERT_TRUE(ReadDeviceSectors(device_, 5, 1, buf.data(), true));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(GetLE32(buf.data()), 5u);
  }

  // Ignore: true, and the unreadable unit is delivered as zeros.
  source_->BadSectors = {5};
  host_.Answers = {TMsgResult::Ignore};
  std::fill(buf.begin(), buf.end(), 0xAB);
  EXPECT_TRUE(ReadDeviceSectors(device_, 5, 1, buf.data(), true));
  EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 512, [](uint8_t b) { return b == 0; }));
}

// Within a run of reads, "Ignore all" answers every later failed unit unasked, and Abort every
// later one with Abort; outside a run each failed unit asks again.
TEST_F(DeviceTest, ARunOfReadsAsksOnceForAllItsUnreadableUnits) {
  Attach(100);
  source_->BadSectors = {5, 7, 9};
  std::vector<uint8_t> buf(512);
  for (TMsgResult answer : {TMsgResult::All, TMsgResult::Abort}) {
    SCOPED_TRACE(static_cast<int>(answer));
    host_.Boxes.clear();
    host_.Answers = {answer};
    {
      TReadErrorRun run;
      for (uint32_t sector : {5u, 7u, 9u})
        EXPECT_EQ(ReadDeviceSectors(device_, sector, 1, buf.data(), true),
                  answer == TMsgResult::All);
      EXPECT_EQ(TReadErrorRun::Aborted(), answer == TMsgResult::Abort);
      EXPECT_EQ(TReadErrorRun::Unasked(), 2u);
    }
    ASSERT_EQ(host_.Boxes.size(), 1u);
    EXPECT_EQ(host_.Boxes[0].Buttons, TMsgButtons::AbortRetryIgnoreAll);
    EXPECT_FALSE(TReadErrorRun::Aborted());
  }
  host_.Boxes.clear();
  host_.Answers = {TMsgResult::Ignore, TMsgResult::Ignore};
  for (uint32_t sector : {5u, 7u})
    EXPECT_TRUE(ReadDeviceSectors(device_, sector, 1, buf.data(), true));
  EXPECT_EQ(host_.Boxes.size(), 2u);
}

// The window filled over an ignored unit hands its zeros out as ignored to whoever reads them,
// and to no one else: a reader of a good sector of the same fill learns of nothing unread.
TEST_F(DeviceTest, IgnoredSectorsOfTheWindowCountForTheirReadersOnly) {
  Attach(2000);
  UseWindow();
  source_->BadSectors = {1200};
  host_.Answers = {TMsgResult::Ignore};
  std::vector<uint8_t> buf(512);
  uint64_t before = IgnoredSectors();
  // Fills 1000 to 1254, asking; the 64 KiB unit from 1128 is ignored.
  ASSERT_TRUE(ReadDeviceSectors(device_, 1000, 1, buf.data(), true));
  EXPECT_EQ(GetLE32(buf.data()), 1000u);
  EXPECT_EQ(host_.Boxes.size(), 1u);
  EXPECT_EQ(IgnoredSectors(), before);
  before = IgnoredSectors();
  ASSERT_TRUE(ReadDeviceSectors(device_, 1130, 1, buf.data(), true));
  EXPECT_EQ(IgnoredSectors(), before + 1);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0; }));
  ExpectRead(1127, 1);
  EXPECT_EQ(IgnoredSectors(), before + 1);
}

TEST_F(DeviceTest, VolumeReadsAreShiftedByItsStartSector) {
  Attach(200);
  TFATdrive drive;
  drive.Device = &device_;
  drive.StartSector = 63;
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(drive.ReadSectors(0, 1, buf.data(), false));
  EXPECT_EQ(GetLE32(buf.data()), 63u);
}

// A long read against the ReadDeviceSectors requests of 255 sectors it stands for: same result,
// same boxes, same bytes. And, independently of those requests, the good 64 KiB units hold their
// sectors and an ignored unit holds zeros.
TEST_F(DeviceTest, ALongRunAsksAndDeliversWhatItsRequestsWould) {
  constexpr uint32_t kStart = 10, kCount = 5000;  // runs of 2048, 2048, 904 sectors
  struct TCase {
    const char* Name;
    std::set<uint64_t> Bad;  // relative to kStart
    std::vector<TMsgResult> Answers;
    bool Prompt;
    bool Result;
    std::vector<std::string> Requests;  // "LBA:first blocks:count" of each box, in order
  };
  const TCase cases[] = {
      {"clean", {}, {}, true, true, {}},
      {"bad inside the first run, ignored",
       {600},
       {TMsgResult::Ignore},
       true,
       true,
       {"LBA:520 blocks:255"}},
      // The request of sector 2048 begins in the first run.
      {"bad on both sides of a run boundary",
       {2030, 2048},
       {TMsgResult::Ignore, TMsgResult::Ignore},
       true,
       true,
       {"LBA:1795 blocks:255", "LBA:2050 blocks:255"}},
      {"two runs with a bad unit each",
       {5, 4500},
       {TMsgResult::Ignore, TMsgResult::Ignore},
       true,
       true,
       {"LBA:10 blocks:255", "LBA:4345 blocks:255"}},
      {"in the short last request",
       {4999},
       {TMsgResult::Ignore},
       true,
       true,
       {"LBA:4855 blocks:155"}},
      {"retried, then ignored",
       {3000},
       {TMsgResult::Retry, TMsgResult::Ignore},
       true,
       true,
       {"LBA:2815 blocks:255", "LBA:2815 blocks:255"}},
      {"aborted", {3000}, {TMsgResult::Abort}, true, false, {"LBA:2815 blocks:255"}},
      {"without prompt", {3000}, {}, false, false, {}},
  };
  Attach(6000);
  const size_t bytes = static_cast<size_t>(kCount) * 512;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    source_->BadSectors.clear();
    for (uint64_t b : c.Bad) source_->BadSectors.insert(kStart + b);

    std::vector<uint8_t> want(bytes, 0xAB);
    host_.Boxes.clear();
    host_.Answers.assign(c.Answers.begin(), c.Answers.end());
    bool wantResult = true;
    for (uint32_t r = 0; r < kCount && wantResult; r += 255)
      wantResult =
          ReadDeviceSectors(device_, kStart + r, static_cast<uint8_t>(std::min(kCount - r, 255u)),
                            want.data() + static_cast<size_t>(r) * 512, c.Prompt);
    const auto wantBoxes = host_.Boxes;

    std::vector<uint8_t> got(bytes, 0xAB);
    host_.Boxes.clear();
    host_.Answers.assign(c.Answers.begin(), c.Answers.end());
    EXPECT_EQ(ReadDeviceRun(device_, kStart, kCount, got.data(), c.Prompt), c.Result);
    EXPECT_EQ(wantResult, c.Result);
    ASSERT_EQ(host_.Boxes.size(), c.Requests.size());
    ASSERT_EQ(wantBoxes.size(), c.Requests.size());
    for (size_t i = 0; i < c.Requests.size(); ++i) {
      EXPECT_EQ(host_.Boxes[i].Text, "error no.5\r\ndrv:" + std::to_string(device_.DriveNumber) +
                                         " " + c.Requests[i] + "\r\n\r\nAbort, Retry or Ignore?");
      EXPECT_EQ(host_.Boxes[i].Text, wantBoxes[i].Text);
      EXPECT_EQ(host_.Boxes[i].Caption, "Read error");
    }
    EXPECT_TRUE(got == want) << "the bytes differ from those the requests deliver";
    if (!c.Result) continue;
    for (uint32_t k = 0; k < kCount; ++k) {
      const uint32_t request = k / 255 * 255;
      const uint32_t unit = request + (k - request) / 128 * 128;
      const uint32_t unitEnd = std::min({unit + 128, request + 255, kCount});
      const bool ignored = std::any_of(c.Bad.begin(), c.Bad.end(),
                                       [&](uint64_t b) { return b >= unit && b < unitEnd; });
      const uint8_t* s = got.data() + static_cast<size_t>(k) * 512;
      if (ignored)
        ASSERT_TRUE(std::all_of(s, s + 512, [](uint8_t b) { return b == 0; })) << "sector " << k;
      else
        ASSERT_EQ(GetLE32(s), kStart + k) << "sector " << k;
    }
  }
}

TEST_F(DeviceTest, ALongCleanRunTakesOneSourceReadPerMiB) {
  Attach(6000);
  std::vector<uint8_t> buf(5000 * 512);
  ASSERT_TRUE(ReadDeviceRun(device_, 10, 5000, buf.data(), true));
  EXPECT_EQ(source_->ReadCalls, 3u);  // 2048, 2048 and 904 sectors
  for (uint32_t k = 0; k < 5000; ++k) ASSERT_EQ(GetLE32(buf.data() + k * 512), 10 + k);
  EXPECT_TRUE(host_.Boxes.empty());

  // Through the window, the run is the window's requests: it ends filled at the last of them.
  UseWindow();
  std::fill(buf.begin(), buf.end(), 0);
  ASSERT_TRUE(ReadDeviceRun(device_, 10, 5000, buf.data(), true));
  EXPECT_EQ(GetReadAheadState().WindowStart, 10u + 19 * 255);
  for (uint32_t k = 0; k < 5000; ++k) ASSERT_EQ(GetLE32(buf.data() + k * 512), 10 + k);
}

// A disk of 3 TiB holds sectors past the 32-bit numbers; each read of them, straight, through the
// window or as a run, gets the sector asked for and not the one 2^32 sectors before it.
TEST_F(DeviceTest, SectorsPastThe32BitNumbersAreReadWhereTheyLie) {
  constexpr uint64_t kSectors = uint64_t{3} << 31;  // 3 TiB
  constexpr uint64_t k2To32 = uint64_t{1} << 32;
  // Every sector holding something says which it is; the same numbers less 2^32 say "low".
  auto source = std::make_unique<TSparseSource>(kSectors);
  const uint64_t marked[] = {k2To32 - 1, k2To32, k2To32 + 1, 5000000000, kSectors - 1};
  for (uint64_t s : marked) {
    std::vector<uint8_t> high(512, 0xA5), low(512, 0x5A);
    PutLE64(high.data(), s);
    PutLE64(low.data(), s - k2To32);
    source->Sectors[s] = high;
    if (s >= k2To32) source->Sectors[s - k2To32] = low;
  }
  auto number = AttachBiosDevice(std::move(source), ImageGeometry(kSectors * 512), "sparse");
  ASSERT_TRUE(number);
  device_.DriveNumber = *number;
  device_.TotalSectors = kSectors;

  struct {
    const char* What;
    bool Window;
    bool Run;
  } cases[] = {
      {"straight", false, false}, {"through the window", true, false}, {"as a run", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    SetReadAheadEnabled(c.Window);
    for (uint64_t s : marked) {
      SCOPED_TRACE(s);
      // Emptied for each sector, so that each fills the window from itself.
      SetReadAhead(c.Window);
      std::vector<uint8_t> buf(512);
      ASSERT_TRUE(c.Run ? ReadDeviceRun(device_, s, 1, buf.data(), false)
                        : ReadDeviceSectors(device_, s, 1, buf.data(), false));
      EXPECT_EQ(GetLE64(buf.data()), s);
      EXPECT_EQ(buf[8], 0xA5);
      if (c.Window) {
        EXPECT_EQ(GetReadAheadState().WindowStart, s);
      }
    }
  }
  // A read from the last sector on runs past the device's end and fails, whichever way it goes.
  for (bool window : {false, true}) {
    SetReadAheadEnabled(window);
    SetReadAhead(window);
    std::vector<uint8_t> buf(2 * 512);
    EXPECT_FALSE(ReadDeviceSectors(device_, kSectors - 1, 2, buf.data(), false)) << window;
  }
  // A sector whose byte offset 64 bits cannot hold fails; it does not wrap round to sector 0.
  std::vector<uint8_t> buf(512);
  for (uint64_t s : {uint64_t{1} << 55, ~uint64_t{0}}) {
    EXPECT_FALSE(ReadPhysicalSectors(device_.DriveNumber, s, 1, buf.data(), false)) << s;
    EXPECT_FALSE(ReadPhysicalRun(device_.DriveNumber, s, 1, buf.data())) << s;
  }
}

}  // namespace
}  // namespace qf::test
