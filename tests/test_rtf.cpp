#include "text/rtfreader.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using qf::ReadRtf;
using qf::TRtfDocument;

// A document as one line: runs joined by "/", paragraphs by "|", each run led by its format in
// brackets when it is not the plain one ("[b i u fs20 cFF0000]").
std::string Show(const TRtfDocument& Doc) {
  std::string out;
  for (size_t p = 0; p < Doc.Paragraphs.size(); ++p) {
    if (p > 0) out += '|';
    const auto& runs = Doc.Paragraphs[p].Runs;
    for (size_t r = 0; r < runs.size(); ++r) {
      if (r > 0) out += '/';
      const qf::TRtfFormat& f = runs[r].Format;
      std::string flags;
      auto add = [&flags](const std::string& Flag) { flags += (flags.empty() ? "" : " ") + Flag; };
      if (f.Bold) add("b");
      if (f.Italic) add("i");
      if (f.Underline) add("u");
      if (f.HalfPoints != 24) add("fs" + std::to_string(f.HalfPoints));
      if (f.Color) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06X", *f.Color);
        add(std::string("c") + hex);
      }
      if (!flags.empty()) out += "[" + flags + "]";
      out += runs[r].Text;
    }
  }
  return out;
}

std::string Read(const std::string& Bytes) {
  const auto doc = ReadRtf(Bytes);
  return doc ? Show(*doc) : "(not RTF)";
}

struct Case {
  const char* Name;
  std::string Input;
  std::string Expected;
};

void Check(const std::vector<Case>& Cases) {
  for (const Case& c : Cases) EXPECT_EQ(Read(c.Input), c.Expected) << c.Name;
}

TEST(RtfReader, Paragraphs) {
  Check({
      {"two paragraphs", R"({\rtf1\ansi First line\par Second\par})", "First line|Second"},
      {"last paragraph without \\par", R"({\rtf1 a\par b})", "a|b"},
      {"empty paragraphs kept", R"({\rtf1 a\par\par b\par})", "a||b"},
      {"\\pard changes nothing shown", R"({\rtf1\pard a\par\pard b})", "a|b"},
      {"line break and tab", R"({\rtf1 a\line b\tab c})", "a\nb\tc"},
      {"line ends in the file are no text", "{\\rtf1 a\r\nb\nc\rd}", "abcd"},
      {"backslash before a line end ends the paragraph", "{\\rtf1 a\\\nb}", "a|b"},
      {"a space after a word belongs to it", R"({\rtf1 \b  x})", "[b] x"},
      {"empty document", R"({\rtf1})", ""},
      {"unknown words ignored", R"({\rtf1\qwerty12 a\zz-5 b})", "ab"},
  });
}

TEST(RtfReader, CharacterFormat) {
  Check({
      {"bold on and off", R"({\rtf1 a\b b\b0 c})", "a/[b]b/c"},
      {"bold with a parameter", R"({\rtf1\b1 a\b2 b\b0 c})", "[b]ab/c"},
      {"italic in a group", R"({\rtf1 {\i x}y})", "[i]x/y"},
      {"underline forms", R"({\rtf1\ul u\ulnone n\uldb v\ul0 w})", "[u]u/n/[u]v/w"},
      {"\\plain resets all", R"({\rtf1\b\i\ul\fs30 all\plain none})", "[b i u fs30]all/none"},
      {"a group restores the format", R"({\rtf1\b a{\b0 b}c})", "[b]a/b/[b]c"},
      {"same format is one run", R"({\rtf1 a{b}{\b0 c}\i0 d})", "abcd"},
      {"font sizes", R"({\rtf1\fs20 small\fs48 big\fs0 back\fs-4 neg})",
       "[fs20]small/[fs48]big/backneg"},
      {"huge size clamped", R"({\rtf1\fs99999999999999999999 x})", "[fs3276]x"},
  });
}

TEST(RtfReader, Colours) {
  const std::string table = R"({\colortbl;\red255\green0\blue0;\red0\green128\blue255;})";
  Check({
      {"\\cf picks from the table", "{\\rtf1" + table + R"(\cf1 red\cf2 blue\cf0 auto\cf9 none})",
       "[cFF0000]red/[c0080FF]blue/autonone"},
      {"\\plain drops the colour", "{\\rtf1" + table + R"(\cf1 x\plain y})", "[cFF0000]x/y"},
      {"components clamped", R"({\rtf1{\colortbl;\red999\green-3\blue7;}\cf1 x})", "[cFF0007]x"},
      {"colour ends with its group", "{\\rtf1" + table + R"({\cf2 x}y})", "[c0080FF]x/y"},
      {"\\cf before any table", R"({\rtf1\cf1 x})", "x"},
      {"table's text is not shown", R"({\rtf1{\colortbl;\red1\green2\blue3;junk}x})", "x"},
  });
}

TEST(RtfReader, CodePages) {
  Check({
      {"1252", R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'80\'96\'93\'9F})",
       "caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\x93\xE2\x80\x9C\xC5\xB8"},
      {"1252 by default", R"({\rtf1 \'e9})", "\xC3\xA9"},
      {"437", R"({\rtf1\ansi\ansicpg437 \'82\'b0\'e1})", "\xC3\xA9\xE2\x96\x91\xC3\x9F"},
      {"\\pc is 437", R"({\rtf1\pc \'82})", "\xC3\xA9"},
      {"850", R"({\rtf1\ansicpg850 \'9b\'d5})", "\xC3\xB8\xC4\xB1"},
      {"\\pca is 850", R"({\rtf1\pca \'9b})", "\xC3\xB8"},
      {"unknown code page read as 1252", R"({\rtf1\ansicpg932 \'e9})", "\xC3\xA9"},
      {"upper-case hex digits", R"({\rtf1 \'C9})", "\xC3\x89"},
      {"one hex digit is nothing", R"({\rtf1 a\'ez})", "az"},
      {"raw 8-bit bytes", "{\\rtf1\\ansicpg1252 \xE9t\xE9}", "\xC3\xA9t\xC3\xA9"},
  });
}

// The tables against the system's own converter, byte by byte.
TEST(RtfReader, CodePageTablesMatchIconv) {
  for (const auto& [page, name] : {std::pair{1252, "CP1252"}, {437, "CP437"}, {850, "CP850"}}) {
    iconv_t cd = iconv_open("UTF-8", name);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << name;
    for (unsigned b = 0; b < 256; ++b) {
      char in = static_cast<char>(b), out[8];
      char* inp = &in;
      char* outp = out;
      size_t inLeft = 1, outLeft = sizeof out;
      const bool converted = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const std::string expected =
          converted ? std::string(out, sizeof out - outLeft) : std::string("\xEF\xBF\xBD");
      EXPECT_EQ(qf::CodePageCharacter(page, static_cast<uint8_t>(b)), expected)
          << name << " byte " << b;
    }
    iconv_close(cd);
  }
}

TEST(RtfReader, Unicode) {
  Check({
      {"\\uc1 by default", R"({\rtf1 \u233?x})", "\xC3\xA9x"},
      {"\\uc0", R"({\rtf1\uc0\u233 x})", "\xC3\xA9x"},
      {"\\uc2", R"({\rtf1\uc2\u8364 EUx})", "\xE2\x82\xACx"},
      {"fallback as \\'hh", R"({\rtf1\u8364\'80x})", "\xE2\x82\xACx"},
      {"fallback as a control word", R"({\rtf1\u8212\emdash x})", "\xE2\x80\x94x"},
      {"negative values", R"({\rtf1\u-3913?})", "\xEF\x82\xB7"},
      {"surrogate pair", R"({\rtf1\u-10179?\u-8704?!})", "\xF0\x9F\x98\x80!"},
      {"surrogate pair with \\uc0", R"({\rtf1\uc0\u55357\u56832 })", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", R"({\rtf1\u55357?a})",
       "\xEF\xBF\xBD"
       "a"},
      {"lone low surrogate", R"({\rtf1\u56832?a})",
       "\xEF\xBF\xBD"
       "a"},
      {"\\uc ends with its group", R"({\rtf1{\uc2\u233 ab}\u233 cd})",
       "\xC3\xA9\xC3\xA9"
       "d"},
      {"fallback ends at a brace", R"({\rtf1\uc3{\u233 a}bc})",
       "\xC3\xA9"
       "bc"},
      {"out of range", R"({\rtf1\u70000?x})", "\xEF\xBF\xBDx"},
      {"control characters dropped", R"({\rtf1 a\u7?b})", "ab"},
  });
}

TEST(RtfReader, SkippedGroups) {
  Check({
      {"font table, generator, info",
       R"({\rtf1{\fonttbl{\f0\fswiss Arial;}}{\*\generator Riched20;}{\info{\title T}{\author A}}text})",
       "text"},
      {"\\* of an unknown destination", R"({\rtf1 a{\*\unknownthing x{y}z}b})", "ab"},
      {"stylesheet", R"({\rtf1{\stylesheet{\s0 Normal;}}x})", "x"},
      {"picture with hex data", R"({\rtf1 a{\pict\pngblip 89504e47\par 0d0a}b})", "ab"},
      {"pictures in shape groups",
       R"({\rtf1 a{\*\shppict{\pict\wmetafile8 0100}}{\nonshppict{\pict 0200}}b})", "ab"},
      {"object", R"({\rtf1 a{\object\objemb{\*\objdata 0105}{\result r}}b})", "ab"},
      {"headers and footers", R"({\rtf1{\header h}{\headerl h}{\footerf f}{\footer f}x})", "x"},
      {"field result shown, instruction not",
       R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}})", "link"},
      {"a destination word at the document level hides nothing", R"({\rtf1\info x})", "x"},
      {"\\par in a skipped group", R"({\rtf1 a{\info\par\par}b})", "ab"},
  });
}

TEST(RtfReader, BinaryAndEscapes) {
  Check({
      {"\\bin bytes skipped, braces in them too", "{\\rtf1 a{\\pict\\bin4 }{\\\\}b}", "ab"},
      {"\\bin in the text", R"({\rtf1 a\bin3 xyzb})", "ab"},
      {"\\bin past the end", R"({\rtf1 a\bin99999999999999 xyz})", "a"},
      {"negative \\bin", R"({\rtf1 a\bin-5 b})", "ab"},
      {"escaped braces and backslash", R"({\rtf1 \{x\}\\})", "{x}\\"},
      {"non-breaking space, soft and hard hyphen", R"({\rtf1 a\~b\-c\_d})",
       "a\xC2\xA0"
       "b\xC2\xAD"
       "c\xE2\x80\x91"
       "d"},
      {"typographic words", R"({\rtf1\lquote x\rquote\endash\bullet})",
       "\xE2\x80\x98x\xE2\x80\x99\xE2\x80\x93\xE2\x80\xA2"},
  });
}

TEST(RtfReader, NotRtf) {
  Check({
      {"empty", "", "(not RTF)"},
      {"plain text", "Hello world", "(not RTF)"},
      {"no backslash", "{rtf1 x}", "(not RTF)"},
      {"upper case", "{\\RTF1 x}", "(not RTF)"},
      {"cut header", "{\\rt", "(not RTF)"},
      {"text before", "x{\\rtf1 y}", "(not RTF)"},
      {"UTF-16", std::string("\xFF\xFE{\0\\\0r\0", 8), "(not RTF)"},
      {"byte order mark and white space", "\xEF\xBB\xBF \r\n\t{\\rtf1 x}", "x"},
      {"header only", "{\\rtf", ""},
  });
}

TEST(RtfReader, DamagedDocuments) {
  std::string deep = "{\\rtf1 ";
  for (int i = 0; i < 300; ++i) deep += "{";
  deep += "\\b x";
  for (int i = 0; i < 300; ++i) deep += "}";
  deep += "y}";
  Check({
      {"missing closing braces", R"({\rtf1 a{\b b{\i c)", "a/[b]b/[b i]c"},
      {"extra closing braces", R"({\rtf1 a}}}b})", "ab"},
      {"extra closing brace inside", R"({\rtf1{\b a}}b{\i c}})", "[b]a/b/[i]c"},
      {"cut in the colour table", R"({\rtf1{\colortbl;\red255\gr)", ""},
      {"cut in a run", R"({\rtf1{\colortbl;\red255;}\cf1 Hel)", "[cFF0000]Hel"},
      {"cut in a control word", R"({\rtf1 abc\b)", "abc"},
      {"cut in a number", R"({\rtf1 abc\fs2)", "abc"},
      {"cut in \\'hh", R"({\rtf1 abc\'e)", "abc"},
      {"cut after a backslash", "{\\rtf1 abc\\", "abc"},
      {"cut in a skipped group", R"({\rtf1 abc{\pict 0102)", "abc"},
      {"cut in a surrogate pair", R"({\rtf1 a\u-10179?)", "a\xEF\xBF\xBD"},
      {"groups past the depth limit are flattened", deep, "[b]x/y"},
      {"NUL bytes", std::string("{\\rtf1 a\0b}", 11), "ab"},
  });
}

TEST(RtfReader, TenThousandsOfNestedGroups) {
  constexpr int kGroups = 100000;
  const std::string opens(kGroups, '{'), closes(kGroups, '}');
  const std::vector<Case> cases = {
      {"balanced", "{\\rtf1 " + opens + "x" + closes + "y}", "xy"},
      {"never closed", "{\\rtf1 " + opens + "\\b x", "[b]x"},
      {"closed twice over", "{\\rtf1 x" + closes + closes + "y", "xy"},
      {"a skipped group deep down", "{\\rtf1 " + opens + "{\\*\\x a}b" + closes + "c}", "bc"},
  };
  Check(cases);
  std::string formats = "{\\rtf1 ";
  for (int i = 0; i < kGroups; ++i) formats += "{\\b x";
  const auto doc = ReadRtf(formats);
  ASSERT_TRUE(doc);
  EXPECT_EQ(qf::RtfPlainText(*doc), std::string(kGroups, 'x') + "\n");
  EXPECT_EQ(doc->Paragraphs.at(0).Runs.size(), 1u);
}

TEST(RtfReader, LimitCutsTheInput) {
  const std::string doc = R"({\rtf1 abcdefghij\par klm})";
  const auto whole = ReadRtf(doc, doc.size());
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->Cut);
  EXPECT_EQ(Show(*whole), "abcdefghij|klm");
  const auto cut = ReadRtf(doc, 10);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->Cut);
  EXPECT_EQ(Show(*cut), "abc");
  // A limit inside the header leaves no RTF to read.
  EXPECT_FALSE(ReadRtf(doc, 3));
}

// A format change before every character would make a run per character: the model stops
// growing at a few times the input and says that the document was cut.
TEST(RtfReader, ModelStaysNearTheInputSize) {
  struct Shape {
    const char* Name;
    std::string Unit;
  };
  const Shape shapes[] = {
      {"a run per character", "\\b a\\b0 a"},
      {"a paragraph per \\par", "\\par"},
      {"groups of one character", "{\\i x}y"},
      {"characters from \\u", "\\u8364 "},
  };
  for (const Shape& s : shapes) {
    std::string input = "{\\rtf1 ";
    while (input.size() < 1'000'000) input += s.Unit;
    const auto doc = ReadRtf(input);
    ASSERT_TRUE(doc) << s.Name;
    size_t bytes = 0;
    for (const auto& p : doc->Paragraphs) {
      bytes += sizeof p;
      for (const auto& r : p.Runs) bytes += sizeof r + r.Text.size();
    }
    EXPECT_LE(bytes, 8 * input.size() + 4096) << s.Name;
    EXPECT_GT(bytes, 0u) << s.Name;
  }
}

TEST(RtfReader, PlainText) {
  const auto doc = ReadRtf(R"({\rtf1 a{\b b}\par\par c\line d})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(qf::RtfPlainText(*doc), "ab\n\nc\nd\n");
  EXPECT_TRUE(qf::LooksLikeRtf(" {\\rtf1"));
  EXPECT_FALSE(qf::LooksLikeRtf("{\\rtx"));
}

}  // namespace
