/*
 * Unit tests for the text, number, path and file-system helpers: FAT date and time decoding, UCS-2
 * and CP437 conversion to UTF-8, wildcard matching, number and size formatting, path shortening,
 * drive roots and free space, safe file names and UTF-8 checking. Most tests are tables of inputs
 * with expected outputs. The wildcard matcher is also checked against LiteralMatch, a slow
 * recursive reading of the same rule, on random inputs. The drive tests run against the live file
 * system, using TempDir for a scratch folder and ExpectMountPointOf, which compares stat device
 * numbers, to judge a reported root.
 */
#include "disk/fat/fattime.h"
#include "io/helpers.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The fields are packed as year-1980 in bits 9-15, month in 5-8 and day in 0-4, and hour in bits
// 11-15, minute in 5-10 and seconds/2 in 0-4. The text form prints them without any range check,
// so 0xFFFF gives day 31, month 15, year 1980+127=2107, hour 31 and minute 63.
TEST(FatDateTimeToText, DecodesBitFields) {
  struct Case {
    uint16_t Date, Time;
    const char* Expected;
  };
  // 0x0200 sets only bit 9 of the date, giving year 1981, and 0x0800 sets only bit 11 of the time,
  // giving hour 1.
  const Case cases[] = {
      // 5 March 2004, 14:07:30; the seconds field is not shown.
      {(24 << 9) | (3 << 5) | 5, (14 << 11) | (7 << 5) | 15, "05.03.2004 14:07"},
      {0x0000, 0x0000, "00.00.1980 00:00"},
      {0x0021, 0x0020, "01.01.1980 00:01"},
      {0x0000, 0x001F, "00.00.1980 00:00"},
      {0x0200, 0x0800, "00.00.1981 01:00"},
      {0xFFFF, 0xFFFF, "31.15.2107 31:63"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qf::FatDateTimeToText(c.Date, c.Time), c.Expected) << c.Date << " " << c.Time;
}

// Unlike the text form, the ISO form returns an empty string whenever a field is out of range.
// 0x0021 is month 1, day 1. A time of 30 is seconds field 30, which is 60 seconds and is refused,
// while 29 becomes 58.
TEST(FatDateTimeToIso, RealStampsOnly) {
  struct Case {
    uint16_t Date, Time;
    const char* Expected;
  };
  const Case cases[] = {
      // 5 March 2004, 14:07:30: the seconds are kept, in two-second steps.
      {(24 << 9) | (3 << 5) | 5, (14 << 11) | (7 << 5) | 15, "2004-03-05T14:07:30"},
      {0x0021, 0x0000, "1980-01-01T00:00:00"},
      {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, "2107-12-31T23:59:58"},
      // No day, no month, month 13, hour 24, minute 60, second 60: no real time.
      {0x0000, 0x0000, ""},
      {0x0001, 0x0000, ""},
      {(13 << 5) | 1, 0x0000, ""},
      {0x0021, 24 << 11, ""},
      {0x0021, 60 << 5, ""},
      {0x0021, 30, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qf::FatDateTimeToIso(c.Date, c.Time), c.Expected) << c.Date << " " << c.Time;
}

// Only the low byte of each unit is kept, so 0x0141 gives 'A' and 0x20AC gives byte 0xAC. The
// count bounds the read, a zero unit ends the text early, and a null pointer gives an empty
// string.
TEST(LongNameToText, KeepsLowBytesAndStopsAtZero) {
  const uint16_t name[] = {'A', 'B', 0, 'C'};
  EXPECT_EQ(qf::LongNameToText(name, 4), "AB");
  EXPECT_EQ(qf::LongNameToText(name, 1), "A");
  EXPECT_EQ(qf::LongNameToText(name, 0), "");
  EXPECT_EQ(qf::LongNameToText(nullptr, 4), "");
  const uint16_t wide[] = {0x0141, 0x20AC, 'x'};
  EXPECT_EQ(qf::LongNameToText(wide, 3),
            "A\xAC"
            "x");
}

// The matching rule read literally: try every split point after a star. Exponential, so only for
// short inputs, but it is the yardstick the table-driven matcher must agree with.
bool LiteralMatch(const std::string& text, const std::string& pattern, char any, char star,
                  bool caseSensitive) {
  // Only ASCII a-z are folded, by subtracting 32. Every other byte, including each byte of a
  // multi-byte character, keeps its value.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  size_t t = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char p = pattern[i];
    // A trailing star matches whatever is left, even nothing. A star with pattern after it needs
    // at least one text character left, so "**" fails on "". It then tries the rest of the pattern
    // on every suffix from t onward: for "a**" on "ab" the rest "*" is tried on "b" and succeeds,
    // while on "a" no text is left and the match fails.
    if (p == star) {
      const std::string rest = pattern.substr(i + 1);
      if (rest.empty()) return true;
      if (t >= text.size()) return false;
      for (size_t k = t; k < text.size(); ++k)
        if (LiteralMatch(text.substr(k), rest, any, star, caseSensitive)) return true;
      return false;
    }
    // A pattern character other than a star consumes exactly one text byte. The 'any' character
    // matches in both case modes.
    if (t >= text.size()) return false;
    const bool same = (caseSensitive && p == text[t]) || p == any ||
                      (!caseSensitive && upper(p) == upper(text[t]));
    if (!same) return false;
    ++t;
  }
  // All of the text must be used up, so "a" against "" fails.
  return t == text.size();
}

TEST(MatchWildcard, NameSearchCases) {
  struct Case {
    const char* Text;
    const char* Pattern;
    bool CaseSensitive;
    bool Expected;
  };
  const Case cases[] = {
      {"MyDocuments.txt", "*doc*", false, true},
      {"DOC", "*doc*", false, true},
      {"DOC", "*doc*", true, false},
      {"readme.txt", "*.TXT", false, true},
      {"a.txt", "?.txt", false, true},
      {"ab.txt", "?.txt", false, false},
      {"", "*", false, true},
      {"anything at all", "*", false, true},
      {"a", "a*", false, true},
      {"a", "a**", false, false},
      {"ab", "a**", false, true},
      {"", "**", false, false},
      {"name", "*.*", false, false},
      {"name.", "*.*", false, true},
      {"a.b", "*.*", false, true},
      {"", "", false, true},
      {"a", "", false, false},
      {"", "?", false, false},
      {"abc", "a?c", true, true},
      {"abcabd", "*ab?", false, true},
      {"abcabd", "*abc", false, false},
      {"[x]", "[X]", false, true},
      // Only a-z fold; letters outside ASCII keep their case.
      {"\xC3\x89", "\xC3\xA9", false, false},
      // "?" stands for one character, not one byte.
      {"\xC3\xA9.txt", "?.txt", false, true},
      {"\xE2\x82\xAC", "??", false, false},
      {"\xFF\xFE", "??", false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qf::MatchWildcard(c.Text, c.Pattern, '?', '*', c.CaseSensitive), c.Expected)
        << '"' << c.Text << "\" against \"" << c.Pattern << '"';
}

// The fixed seed makes any failure repeatable. The text holds both 'a' and 'A', and the pattern
// holds 'B', so that case folding is exercised. The short lengths keep LiteralMatch's exponential
// search cheap, and odd iterations switch case sensitivity on. ASSERT stops at the first
// disagreement and prints its inputs.
TEST(MatchWildcard, AgreesWithLiteralRuleOnRandomInputs) {
  std::mt19937 random(20240611);
  const std::string textAlphabet = "aAb.";
  const std::string patternAlphabet = "aBb.?*";
  auto make = [&random](const std::string& alphabet, size_t maxLength) {
    std::string s(random() % (maxLength + 1), ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string text = make(textAlphabet, 7);
    const std::string pattern = make(patternAlphabet, 6);
    const bool caseSensitive = (i & 1) != 0;
    ASSERT_EQ(qf::MatchWildcard(text, pattern, '?', '*', caseSensitive),
              LiteralMatch(text, pattern, '?', '*', caseSensitive))
        << '"' << text << "\" against \"" << pattern << "\" case sensitive " << caseSensitive;
  }
}

// With '#' as the single-character wildcard and '%' as the star, '*' in the text is only an
// ordinary character.
TEST(MatchWildcard, UsesTheGivenWildcardCharacters) {
  EXPECT_TRUE(qf::MatchWildcard("a*c", "a#c", '#', '%', true));
  EXPECT_FALSE(qf::MatchWildcard("abc", "a*c", '#', '%', true));
  EXPECT_TRUE(qf::MatchWildcard("abbbc", "a%c", '#', '%', true));
}

// Thirty stars over 250 'a's would make a backtracking search explode. The matcher must still
// finish quickly, and the result depends only on whether a final 'b' follows.
TEST(MatchWildcard, ManyStarsOnLongNames) {
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  const std::string noB(250, 'a');
  EXPECT_FALSE(qf::MatchWildcard(noB, pattern + "*b", '?', '*', false));
  EXPECT_TRUE(qf::MatchWildcard(noB + "b", pattern + "*b", '?', '*', false));
}

// Hex output is upper case and zero-padded to two digits for a byte and four for a word.
TEST(NumberTexts, DecimalAndHex) {
  EXPECT_EQ(qf::UIntToText(0), "0");
  EXPECT_EQ(qf::UIntToText(1000), "1000");
  EXPECT_EQ(qf::UIntToText(4294967295u), "4294967295");

  const std::pair<uint8_t, const char*> bytes[] = {
      {0x00, "00"}, {0x0A, "0A"}, {0xF0, "F0"}, {0xFF, "FF"}};
  for (const auto& [value, text] : bytes) EXPECT_EQ(qf::ByteToHex(value), text);
  const std::pair<uint16_t, const char*> words[] = {
      {0x0001, "0001"}, {0x1234, "1234"}, {0xA000, "A000"}, {0xBEEF, "BEEF"}};
  for (const auto& [value, text] : words) EXPECT_EQ(qf::WordToHex(value), text);
}

// Sizes are counted in steps of 1024, with one decimal below 10 units and whole grouped numbers
// from 10 up. 10188/1024 = 9.949 shows "9.9 KB", but 10189/1024 = 9.950 would round to 10.0 and so
// shows "10 KB". 1048063/1024 = 1023.499 stays in KB, while 1048064 rounds to 1024 KB and moves up
// to "1.0 MB". GB is the largest unit used, so UINT64_MAX shows as about 17 billion GB.
TEST(NumberTexts, GroupedAndSizes) {
  struct {
    uint64_t Value;
    const char* Grouped;
    const char* Size;
  } cases[] = {
      {0, "0", "0 bytes"},
      {1, "1", "1 byte"},
      {999, "999", "999 bytes"},
      {1023, "1,023", "1,023 bytes"},
      {1024, "1,024", "1.0 KB"},
      {1536, "1,536", "1.5 KB"},
      {10188, "10,188", "9.9 KB"},
      {10189, "10,189", "10 KB"},
      {1048063, "1,048,063", "1,023 KB"},
      {1048064, "1,048,064", "1.0 MB"},
      {332400000, "332,400,000", "317 MB"},
      {5ull << 30, "5,368,709,120", "5.0 GB"},
      {3000ull << 30, "3,221,225,472,000", "3,000 GB"},
      {UINT64_MAX, "18,446,744,073,709,551,615", "17,179,869,184 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qf::GroupedNumber(c.Value), c.Grouped);
    EXPECT_EQ(qf::SizeText(c.Value), c.Size) << c.Value;
  }
}

// The sample path is 23 characters long. Cuts replace leading folders after "C:\" with "...": a
// limit of 15 fits "C:\...\file.txt" (7+8 characters), and a limit of 27 takes
// "C:\...\bbb\ccc\file.txt", which is also 23 characters. With limit 12, the last case counts each
// two-byte é as one character, giving 7+3+1+1 = 12.
TEST(ShortenPath, Cases) {
  struct Case {
    const char* Path;
    int Limit;
    const char* Expected;
  };
  const Case cases[] = {
      {"C:\\aaa\\bbb\\ccc\\file.txt", 15, "C:\\...\\file.txt"},
      {"C:\\aaa\\bbb\\ccc\\file.txt", 19, "C:\\...\\ccc\\file.txt"},
      // The first cut that fits is taken, even when it saves nothing.
      {"C:\\aaa\\bbb\\ccc\\file.txt", 27, "C:\\...\\bbb\\ccc\\file.txt"},
      // Length + 5 within the limit: unchanged.
      {"C:\\aaa\\bbb\\ccc\\file.txt", 28, "C:\\aaa\\bbb\\ccc\\file.txt"},
      // Nothing fits: the last cut.
      {"C:\\aaa\\bbb\\ccc\\file.txt", 5, "C:\\...\\file.txt"},
      {"file.txt", 3, "file.txt"},
      {"C:\\file.txt", 3, "C:\\file.txt"},
      // A backslash at the very end is never a cut point.
      {"C:\\aaa\\bbb\\", 3, "C:\\...\\bbb\\"},
      {"C:\\aaa\\", 1, "C:\\aaa\\"},
      // Characters are counted, not bytes.
      {"C:\\\xC3\xA9\xC3\xA9\xC3\xA9\\\xC3\xA9\xC3\xA9\xC3\xA9\\f", 12,
       "C:\\...\\\xC3\xA9\xC3\xA9\xC3\xA9\\f"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qf::ShortenPath(c.Path, c.Limit), c.Expected) << c.Path << " limit " << c.Limit;
}

// mkdtemp fills in the X's of the pattern in place. If it fails, path_ stays empty, which the
// tests assert against and the destructor skips. The destructor removes the whole tree and ignores
// any error.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qf-helpers-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A stat failure is a non-fatal expectation, and the zero-initialised st_dev is returned in its
// place.
dev_t DeviceOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_dev;
}

// A mount point of the file system holding `existing`: an ancestor of it on the same device
// whose parent is on another device, or "/".
void ExpectMountPointOf(const std::string& root, const fs::path& existing) {
  // ASSERT inside a void helper only returns from the helper. The caller's test goes on running.
  ASSERT_FALSE(root.empty());
  // Resolving links makes the ancestor check compare against the real location, which the /proc
  // link test relies on.
  const fs::path canonical = fs::canonical(existing);
  const std::string text = canonical.string();
  // Adding "/" to root before the prefix test stops "/mnt/a" from passing as an ancestor of
  // "/mnt/ab".
  EXPECT_TRUE(root == "/" || text == root || text.rfind(root + "/", 0) == 0)
      << root << " is not an ancestor of " << text;
  EXPECT_EQ(DeviceOf(root), DeviceOf(canonical)) << root;
  // "/" has no parent on another device, since its parent path is itself, so the device-change
  // check applies only below it.
  if (root != "/") {
    EXPECT_NE(DeviceOf(fs::path(root).parent_path()), DeviceOf(root)) << root;
  }
}

// The cases cover the temp folder's own file system, procfs through /proc/self/status, a path that
// does not exist yet, and a relative path resolved against the current folder.
TEST(DriveRoot, IsTheMountPointOfTheNearestExistingFolder) {
  TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  EXPECT_EQ(qf::DriveRoot("/"), "/");
  EXPECT_EQ(qf::DriveRoot(""), "");
  ExpectMountPointOf(qf::DriveRoot(temp.Path().string()), temp.Path());
  ExpectMountPointOf(qf::DriveRoot("/proc/self/status"), "/proc/self/status");
  // A destination that does not exist yet lands on its nearest existing ancestor.
  EXPECT_EQ(qf::DriveRoot((temp.Path() / "new" / "deeper" / "..").string() + "/"),
            qf::DriveRoot(temp.Path().string()));
  EXPECT_EQ(qf::DriveRoot("."), qf::DriveRoot(fs::current_path().string()));
}

// The link lives on the temp folder's file system, but its target is in /proc. The root must be
// that of /proc, as for the path without the link.
TEST(DriveRoot, FollowsLinksToTheirFileSystem) {
  TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const fs::path link = temp.Path() / "to-proc";
  fs::create_directory_symlink("/proc", link);
  ExpectMountPointOf(qf::DriveRoot((link / "self").string()), "/proc/self");
  EXPECT_EQ(qf::DriveRoot((link / "self").string()), qf::DriveRoot("/proc/self"));
}

// An empty path and a missing folder both report zero. Free space can change between the two
// reads, so 256 MiB (256 << 20 bytes) of difference is allowed either way.
TEST(DriveFreeBytes, MatchesTheFileSystemReport) {
  EXPECT_EQ(qf::DriveFreeBytes(""), 0u);
  EXPECT_EQ(qf::DriveFreeBytes("/no/such/folder/anywhere"), 0u);
  const std::string root = qf::DriveRoot(fs::temp_directory_path().string());
  const uint64_t reported = fs::space(root).available;
  const uint64_t ours = qf::DriveFreeBytes(root);
  // Other processes write meanwhile; allow them some room.
  const uint64_t slack = uint64_t{256} << 20;
  EXPECT_LE(ours, reported + slack);
  EXPECT_GE(ours + slack, reported);
}

// 0x7FF is the last two-byte and 0x800 the first three-byte code point. D83D DE00 combine into
// U+1F600 and DBFF DFFF into U+10FFFF, four bytes each. Any surrogate without its partner,
// including one cut off by the count, becomes U+FFFD (EF BF BD).
TEST(Ucs2ToUtf8, Cases) {
  struct Case {
    std::vector<uint16_t> Chars;
    size_t Count;
    std::string Expected;
  };
  const Case cases[] = {
      {{'a', 'b', 'c'}, 3, "abc"},
      {{'a', 'b', 'c'}, 2, "ab"},
      {{'a', 0, 'c'}, 3, "a"},
      {{0x00E9}, 1, "\xC3\xA9"},
      {{0x07FF, 0x0800}, 2, "\xDF\xBF\xE0\xA0\x80"},
      {{0x20AC, 0xFFFF}, 2, "\xE2\x82\xAC\xEF\xBF\xBF"},
      {{0xD83D, 0xDE00}, 2, "\xF0\x9F\x98\x80"},
      {{0xDBFF, 0xDFFF}, 2, "\xF4\x8F\xBF\xBF"},
      // Surrogates without a partner.
      {{0xD800, 'a'},
       2,
       "\xEF\xBF\xBD"
       "a"},
      {{0xDC00, 'a'},
       2,
       "\xEF\xBF\xBD"
       "a"},
      {{'a', 0xD800}, 2, "a\xEF\xBF\xBD"},
      {{0xDE00, 0xD83D}, 2, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // The count ends the text between the two halves of a pair.
      {{0xD83D, 0xDE00}, 1, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qf::Ucs2ToUtf8(c.Chars.data(), c.Count), c.Expected) << c.Expected;
  EXPECT_EQ(qf::Ucs2ToUtf8(nullptr, 5), "");
}

// A zero byte passes through and does not end the conversion, while ASCII bytes come out
// unchanged.
TEST(Cp437ToUtf8, MapsHighBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"README.TXT", "README.TXT"},
      {"\x80", "\xC3\x87"},        // Ç
      {"CAF\x90", "CAF\xC3\x89"},  // É
      {"\x9E", "\xE2\x82\xA7"},    // ₧
      {"\xB0", "\xE2\x96\x91"},    // ░
      {"\xE1", "\xC3\x9F"},        // ß
      {"\xFF", "\xC2\xA0"},        // no-break space
      {std::string("A\0B", 3), std::string("A\0B", 3)},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(qf::Cp437ToUtf8(bytes), text);
}

// iconv_open signals failure with (iconv_t)-1, and then the test is skipped. The bytes iconv wrote
// are sizeof out minus what is left in outLeft.
TEST(Cp437ToUtf8, AgreesWithSystemConverter) {
  iconv_t converter = ::iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter installed";
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(::iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
    EXPECT_EQ(qf::Cp437ToUtf8(std::string(1, static_cast<char>(b))),
              std::string(out, sizeof out - outLeft))
        << "byte " << b;
  }
  ::iconv_close(converter);
}

// '/', NUL and control characters become '_', while backslash and U+00A0 stay. "", "." and ".."
// are replaced, but "..." is kept. Names are cut to 255 bytes while keeping an extension of up to
// 16 bytes with its dot: 239 + 16 = 255. A 17-byte ".abcdefghijklmnop" counts as part of the name
// and is cut. 300 bytes of euro signs cut to exactly 85 characters, or 255 bytes.
TEST(MakeSafeFileName, Cases) {
  const std::string a300(300, 'a');
  std::string e200;  // 200 two-byte characters
  for (int i = 0; i < 200; ++i) e200 += "\xC3\xA9";
  std::string euro100;  // 100 three-byte characters
  for (int i = 0; i < 100; ++i) euro100 += "\xE2\x82\xAC";

  const std::pair<std::string, std::string> cases[] = {
      {"report.doc", "report.doc"},
      {"a/b", "a_b"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {std::string("a\0b", 3), "a_b"},
      {"tab\there\x1F\x7F", "tab_here__"},
      // C1 controls, as characters (U+0085, U+009B) and as stray bytes; U+00A0 is no control.
      {"a\xC2\x85"
       "b\xC2\x9B"
       "c",
       "a_b_c"},
      {"\x9B"
       "2J\x80",
       "_2J_"},
      {"no\xC2\xA0"
       "break",
       "no\xC2\xA0"
       "break"},
      {"back\\slash", "back\\slash"},
      {"", "_"},
      {".", "_"},
      {"..", "__"},
      {"...", "..."},
      {"/", "_"},
      {"\xFF\xFE.bin", "\xFF\xFE.bin"},
      {std::string(255, 'x'), std::string(255, 'x')},
      {a300 + ".txt", std::string(251, 'a') + ".txt"},
      {a300, std::string(255, 'a')},
      // A character is never split: 125 two-byte characters fill 250 of the 251 bytes left.
      {e200 + ".txt", e200.substr(0, 250) + ".txt"},
      {euro100, euro100.substr(0, 255)},
      {euro100 + "\xE2\x82", euro100.substr(0, 255)},
      // Too long to be an extension.
      {a300 + ".abcdefghijklmnop", a300.substr(0, 255)},
      {a300 + ".abcdefghijklmno", std::string(239, 'a') + ".abcdefghijklmno"},
  };
  // Every result, whatever its case, must also stay within 255 bytes and hold neither '/' nor NUL.
  for (const auto& [name, expected] : cases) {
    const std::string safe = qf::MakeSafeFileName(name);
    EXPECT_EQ(safe, expected) << name;
    EXPECT_LE(safe.size(), 255u);
    EXPECT_EQ(safe.find('/'), std::string::npos);
    EXPECT_EQ(safe.find('\0'), std::string::npos);
  }
}

// Each byte outside a well-formed sequence counts as one character. So a truncated E2 82 counts 2,
// an overlong C0 AF counts 2 and an encoded surrogate ED A0 80 counts 3.
TEST(Utf8Length, CountsCharactersAndStrayBytes) {
  EXPECT_EQ(qf::Utf8Length(""), 0u);
  EXPECT_EQ(qf::Utf8Length("abc"), 3u);
  EXPECT_EQ(qf::Utf8Length("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 3u);
  // Stray continuation, truncated sequence, overlong form and an encoded surrogate.
  EXPECT_EQ(qf::Utf8Length("\x80"), 1u);
  EXPECT_EQ(qf::Utf8Length("\xE2\x82"), 2u);
  EXPECT_EQ(qf::Utf8Length("\xC0\xAF"), 2u);
  EXPECT_EQ(qf::Utf8Length("\xED\xA0\x80"), 3u);
}

// Each byte of a malformed sequence gets its own U+FFFD rather than one per sequence. F4 90 80 80
// would encode a value above U+10FFFF, so it becomes four replacements.
TEST(ToValidUtf8, ReplacesEveryByteOutsideAWellFormedSequence) {
  struct Case {
    std::string In, Out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"", ""},
      {"NO NAME", "NO NAME"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      // A label holding an overlong NUL and an encoded surrogate between two letters.
      {"A\xC0\x80\xED\xA0\x80"
       "B",
       "A" + r + r + r + r + r + "B"},
      {"\xC0\x80", r + r},
      {"\xED\xA0\x80", r + r + r},
      {"\x80", r},
      {"\xE2\x82", r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xFF", r},
  };
  for (const Case& c : cases) EXPECT_EQ(qf::ToValidUtf8(c.In), c.Out) << c.In;
}

}  // namespace
