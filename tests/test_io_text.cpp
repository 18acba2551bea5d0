// The UTF-8 decoder every unit shares and the code pages read through the system's converter.
#include <gtest/gtest.h>

#include <string>

#include "io/text/codepage.h"
#include "io/text/utf8.h"

namespace qf::test {
namespace {

TEST(Utf8SequenceLength, TellsWellFormedSequencesFromEveryOtherByte) {
  struct TCase {
    const char* Name;
    std::string Text;
    size_t Pos;
    size_t Length;
  };
  const TCase cases[] = {
      {"ASCII", "a", 0, 1},
      {"NUL", std::string(1, '\0'), 0, 1},
      {"two bytes", "\xC3\xA9", 0, 2},
      {"three bytes", "\xE2\x82\xAC", 0, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0, 4},
      {"the last scalar value", "\xF4\x8F\xBF\xBF", 0, 4},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"overlong two bytes", "\xC0\xAF", 0, 0},
      {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
      {"overlong four bytes", "\xF0\x80\x80\xAF", 0, 0},
      {"an encoded surrogate", "\xED\xA0\x80", 0, 0},
      {"a lone continuation byte", "\x80", 0, 0},
      {"cut short", "\xE2\x82", 0, 0},
      {"a lead byte that leads nowhere", "\xF5\x80\x80\x80", 0, 0},
      {"from the middle", "a\xC3\xA9", 1, 2},
      {"past the end", "a", 1, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Utf8SequenceLength(c.Text, c.Pos), c.Length) << c.Name;
    EXPECT_EQ(Utf8CharacterLength(c.Text, c.Pos), c.Length == 0 ? 1u : c.Length) << c.Name;
  }
}

// The same decoder counts characters, keeps names whole and replaces what is not UTF-8.
TEST(Utf8SequenceLength, IsTheOneThatCountsAndRepairs) {
  const std::string mixed = "a\xC3\xA9\xC0\xAF\xE2\x82\xAC\xED\xA0\x80z";
  EXPECT_EQ(Utf8Length(mixed), 9u);
  EXPECT_EQ(ToValidUtf8(mixed),
            "a\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
}

// Below 0x80 every code page keeps the byte, controls included, as names and documents always
// showed them; what the converter leaves unnamed is U+FFFD.
TEST(CodePage, KeepsControlsAndMarksBytesWithoutACharacter) {
  for (const int number : {437, 850, 1252}) {
    const TCodePage* page = FindCodePage(number);
    ASSERT_NE(page, nullptr) << number;
    for (unsigned b = 0; b < 0x20; ++b)
      EXPECT_EQ((*page)[static_cast<unsigned char>(b)], std::string(1, static_cast<char>(b)))
          << number << " byte " << b;
    EXPECT_EQ((*page)[0x7F], "\x7F") << number;
  }
  EXPECT_EQ((*FindCodePage(1252))[0x81], "\xEF\xBF\xBD");
  EXPECT_EQ((*FindCodePage(1252))[0x80], "\xE2\x82\xAC");
  EXPECT_EQ((*FindCodePage(850))[0xD5], "\xC4\xB1");
  EXPECT_EQ(FindCodePage(932), nullptr);
  EXPECT_EQ(Cp437ToUtf8(std::string("\x01\x7F\x80", 3)), "\x01\x7F\xC3\x87");
}

}  // namespace
}  // namespace qf::test
