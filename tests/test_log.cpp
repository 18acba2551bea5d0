#include "io/log.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/helpers.h"
#include "io/ports.h"

namespace {

class RecordingLog : public qf::ILogSink {
 public:
  void AddLine(const std::string& line) override { Lines.push_back(line); }
  std::vector<std::string> Lines;
};

class ThrowingLog : public qf::ILogSink {
 public:
  void AddLine(const std::string&) override { throw std::runtime_error("sink broken"); }
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLevel_ = qf::GetLogLevel();
    ports_.emplace(&qf::THost::Log, &log_);
  }
  void TearDown() override {
    ports_.reset();
    qf::SetLogLevel(savedLevel_);
  }
  RecordingLog log_;

 private:
  std::optional<qf::TScopedHost> ports_;
  uint8_t savedLevel_ = 0;
};

TEST_F(LogTest, DefaultLevelKeepsEventsAndDumps) {
  EXPECT_EQ(qf::GetLogLevel(), 3);
  for (uint8_t level = 0; level <= 5; ++level) qf::WriteLog("line " + std::to_string(level), level);
  EXPECT_EQ(log_.Lines, (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3"}));
}

TEST_F(LogTest, LowerThresholdDropsHigherLevels) {
  qf::SetLogLevel(1);
  qf::WriteLog("event", 1);
  qf::WriteLog("detail", 2);
  const uint8_t bytes[16] = {};
  qf::LogHexDump(bytes, 16);
  EXPECT_EQ(log_.Lines, std::vector<std::string>{"event"});
}

TEST_F(LogTest, EmptyTextIsAnEmptyLine) {
  qf::WriteLog("", 1);
  EXPECT_EQ(log_.Lines, std::vector<std::string>{""});
}

TEST_F(LogTest, FailingOrMissingSinkIsHarmless) {
  ThrowingLog broken;
  {
    const qf::TScopedHost sink(&qf::THost::Log, &broken);
    EXPECT_NO_THROW(qf::WriteLog("lost", 1));
    const uint8_t bytes[32] = {};
    EXPECT_NO_THROW(qf::LogHexDump(bytes, 32));
  }
  const qf::TScopedHost none(&qf::THost::Log, nullptr);
  EXPECT_NO_THROW(qf::WriteLog("lost", 1));
}

TEST_F(LogTest, HexDumpRowsOfABootSector) {
  std::vector<uint8_t> sector(512);
  std::iota(sector.begin(), sector.end(), 0);
  for (int i = 0; i < 16; ++i) sector[16 + i] = static_cast<uint8_t>(0x41 + i);
  qf::LogHexDump(sector.data(), 512);

  ASSERT_EQ(log_.Lines.size(), 34u);
  EXPECT_EQ(log_.Lines.front(), "Hexdump: ");
  EXPECT_EQ(log_.Lines.back(), "");
  EXPECT_EQ(log_.Lines[2],
            "0010h :  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  :  ABCDEFGHIJKLMNOP\n");
  for (int row = 0; row < 32; ++row) {
    const std::string& line = log_.Lines[1 + row];
    EXPECT_EQ(line.substr(0, 5), qf::WordToHex(static_cast<uint16_t>(row * 16)) + "h");
    EXPECT_EQ(qf::Utf8Length(line), 78u) << line;
    EXPECT_EQ(line.back(), '\n');
  }
  EXPECT_EQ(log_.Lines[32].substr(0, 5), "01F0h");
}

TEST_F(LogTest, HexDumpCharacterColumn) {
  const uint8_t bytes[16] = {0x00, 0x09, 0x0A, 0x0B, 0x0D, 0x20, 0x7E, 0x7F,
                             0x80, 0xE9, 0xFF, 0x30, 0x31, 0x32, 0x33, 0x34};
  qf::LogHexDump(bytes, 16);
  ASSERT_EQ(log_.Lines.size(), 3u);
  EXPECT_EQ(log_.Lines[1],
            "0000h :  00 09 0A 0B 0D 20 7E 7F 80 E9 FF 30 31 32 33 34  :  "
            "...\x0B\x0D ~\x7F\xC2\x80\xC3\xA9\xC3\xBF"
            "01234\n");
}

TEST_F(LogTest, HexDumpOffsetKeepsLow16Bits) {
  std::vector<uint8_t> bytes(0x10000 + 32, 0x55);
  qf::LogHexDump(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_EQ(log_.Lines.size(), 1u + bytes.size() / 16 + 1u);
  EXPECT_EQ(log_.Lines[log_.Lines.size() - 3].substr(0, 5), "0000h");
  EXPECT_EQ(log_.Lines[log_.Lines.size() - 2].substr(0, 5), "0010h");
}

TEST_F(LogTest, HexDumpPadsAShortLastRow) {
  const uint8_t bytes[18] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',
                             'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R'};
  qf::LogHexDump(bytes, 18);
  ASSERT_EQ(log_.Lines.size(), 4u);
  EXPECT_EQ(log_.Lines[2],
            "0010h :  51 52" + std::string(14 * 3, ' ') + "  :  QR" + std::string(14, ' ') + "\n");
  EXPECT_EQ(log_.Lines[2].size(), 78u);
}

TEST_F(LogTest, HexDumpOfNothing) {
  const uint8_t bytes[16] = {};
  qf::LogHexDump(nullptr, 512);
  qf::LogHexDump(bytes, -16);
  EXPECT_EQ(log_.Lines, (std::vector<std::string>{"Hexdump: ", "", "Hexdump: ", ""}));
}

}  // namespace
