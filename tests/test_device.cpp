// The device-level read: dispatch, the read-ahead window, the Abort/Retry/Ignore prompt.
#include <gtest/gtest.h>

#include <cstring>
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

TEST_F(DeviceTest, AFailedFillLeavesTheWindowEmpty) {
  Attach(2000);
  UseWindow();
  source_->BadSectors = {1100};
  std::vector<uint8_t> buf(512);
  EXPECT_FALSE(ReadDeviceSectors(device_, 1000, 1, buf.data(), false));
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

TEST_F(DeviceTest, VolumeReadsAreShiftedByItsStartSector) {
  Attach(200);
  TFATdrive drive;
  drive.Device = &device_;
  drive.StartSector = 63;
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(drive.ReadSectors(0, 1, buf.data(), false));
  EXPECT_EQ(GetLE32(buf.data()), 63u);
}

}  // namespace
}  // namespace qf::test
