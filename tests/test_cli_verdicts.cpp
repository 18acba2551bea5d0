// The verdict on each file's content in the JSON listings: ls and find carry what the content
// says (whole, damaged from a byte, not checked), the walk it was read by and the type it was
// taken for; the text listing stays as it was.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cli_runner.h"

namespace qf::test {
namespace {

// The objects of a JSON listing by their names.
std::map<std::string, nlohmann::json> ByName(const std::string& Out) {
  std::map<std::string, nlohmann::json> rows;
  for (const nlohmann::json& row : nlohmann::json::parse(Out))
    rows[row.at("name").get<std::string>()] = row;
  return rows;
}

uint64_t CutByte() {
  return std::stoull(ReadAll(Fixture("verdicts.cut")));
}

// The byte a "damaged from byte N" names; 0 for any other text.
uint64_t DamagedFrom(const nlohmann::json& Verdict) {
  const std::string prefix = "damaged from byte ";
  const std::string text = Verdict.is_string() ? Verdict.get<std::string>() : "";
  return text.rfind(prefix, 0) == 0 ? std::stoull(text.substr(prefix.size())) : 0;
}

TEST(CliVerdicts, TheDeletedListingCarriesEachFilesVerdictWalkAndType) {
  const TRun run = RunCli("ls --json --deleted -r " + Quote(Fixture("verdicts.img")));
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto rows = ByName(run.Out);
  struct {
    const char* Name;
    const char* Verdict;
    const char* Type;
  } const whole[] = {{"$HOTO.PNG", "whole", "png"}, {"$HOTO.JPG", "whole", "jpeg"}};
  for (const auto& c : whole) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(rows.count(c.Name));
    const nlohmann::json& row = rows.at(c.Name);
    EXPECT_EQ(row.at("verdict"), c.Verdict);
    EXPECT_EQ(row.at("content_type"), c.Type);
    ASSERT_TRUE(row.at("walk").is_string());
    EXPECT_FALSE(row.at("walk").get<std::string>().empty());
    // The entry's own fields are where they were.
    EXPECT_EQ(row.at("type"), "file");
    EXPECT_EQ(row.at("deleted"), true);
  }
  // One cluster of its middle belongs to a live file now: its content says from where.
  ASSERT_TRUE(rows.count("$UT.PNG"));
  const nlohmann::json& cut = rows.at("$UT.PNG");
  const uint64_t from = DamagedFrom(cut.at("verdict"));
  EXPECT_GT(from, 0u) << cut.dump();
  EXPECT_LE(from, CutByte()) << cut.dump();
  EXPECT_EQ(cut.at("content_type"), "png");
  EXPECT_TRUE(cut.at("walk").is_string());
  // A folder has no content of its own.
  ASSERT_TRUE(rows.count("OTHER"));
  for (const char* key : {"verdict", "walk", "content_type"})
    EXPECT_TRUE(rows.at("OTHER").at(key).is_null()) << key;
}

TEST(CliVerdicts, ALiveFileIsCheckedAsTheVolumeReadsIt) {
  const TRun run = RunCli("ls --json -r " + Quote(Fixture("verdicts.img")));
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto rows = ByName(run.Out);
  ASSERT_TRUE(rows.count("NEW.TXT"));
  const nlohmann::json& live = rows.at("NEW.TXT");
  EXPECT_EQ(live.at("verdict"), "whole");
  EXPECT_EQ(live.at("content_type"), "text");
  EXPECT_TRUE(live.at("walk").is_string());
}

TEST(CliVerdicts, FindCarriesTheVerdictsOfItsMatches) {
  const TRun run = RunCli("find --json " + Quote(Fixture("verdicts.img")) + " '*.PNG'");
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto rows = ByName(run.Out);
  ASSERT_TRUE(rows.count("$HOTO.PNG")) << run.Out;
  ASSERT_TRUE(rows.count("$UT.PNG")) << run.Out;
  EXPECT_EQ(rows.at("$HOTO.PNG").at("verdict"), "whole");
  EXPECT_EQ(rows.at("$HOTO.PNG").at("view"), "deleted");
  EXPECT_GT(DamagedFrom(rows.at("$UT.PNG").at("verdict")), 0u);
  EXPECT_EQ(rows.at("$UT.PNG").at("content_type"), "png");
}

// The text listing reads no file: its lines are the four fields they always were.
TEST(CliVerdicts, TheTextListingStaysAsItWas) {
  const TRun run = RunCli("ls --deleted -r " + Quote(Fixture("verdicts.img")));
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::istringstream lines(run.Out);
  std::string line;
  int files = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
    EXPECT_EQ(line.find("whole"), std::string::npos) << line;
    EXPECT_EQ(line.find("damaged"), std::string::npos) << line;
    ++files;
  }
  EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace qf::test
