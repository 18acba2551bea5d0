// The checks of documents, media and text on real files made here by the tools people's files come
// from (zip, ghostscript, qpdf, lame), whole, then cut and changed at known bytes. The rule every
// damaged case asserts: the verdict is "damaged", and the byte it names is at or before the first
// byte that was cut away or changed, so that nothing before it is called good that is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "content/checkers.h"
#include "content/checks.h"
#include "content/source.h"
#include "content/verdict.h"

namespace {

namespace fs = std::filesystem;
using qf::content::TContentType;
using qf::content::TMemorySource;
using qf::content::TVerdict;
using qf::content::TVerdictKind;
using Bytes = std::vector<uint8_t>;

// A source that gives up reading at its first read, as a cancelled walk does.
class TGivenUp : public qf::content::IByteSource {
 public:
  explicit TGivenUp(uint64_t Size) : size_(Size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t, uint8_t*, size_t, size_t& Got) override {
    Got = 0;
    return false;
  }

 private:
  uint64_t size_;
};

// A source that counts what it is asked for, to see that a check reads in large pieces.
class TCounting : public qf::content::IByteSource {
 public:
  explicit TCounting(const Bytes& Data) : data_(Data) {}
  uint64_t Size() const override { return data_.size(); }
  bool Read(uint64_t Offset, uint8_t* Buffer, size_t Count, size_t& Got) override {
    ++reads_;
    TMemorySource m(data_.data(), data_.size());
    return m.Read(Offset, Buffer, Count, Got);
  }
  size_t Reads() const { return reads_; }

 private:
  const Bytes& data_;
  size_t reads_ = 0;
};

// The folder the files are made in, removed when the tests end.
struct TWorkDir {
  fs::path Path;
  TWorkDir() {
    std::string pattern = (fs::temp_directory_path() / "qf-docs-XXXXXX").string();
    if (const char* made = mkdtemp(pattern.data())) Path = made;
  }
  ~TWorkDir() {
    std::error_code ignored;
    if (!Path.empty()) fs::remove_all(Path, ignored);
  }
};

fs::path WorkDir() {
  static const TWorkDir dir;
  return dir.Path;
}

void Shell(const std::string& Command) {
  const std::string line = "cd '" + WorkDir().string() + "' && " + Command;
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

Bytes Load(const std::string& Name) {
  std::ifstream in(WorkDir() / Name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Save(const std::string& Name, const Bytes& Data) {
  std::ofstream out(WorkDir() / Name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

void Save(const std::string& Name, const std::string& Text) {
  Save(Name, Bytes(Text.begin(), Text.end()));
}

// Bytes that do not compress, the same on every run.
Bytes Noise(size_t Count, uint32_t Seed) {
  Bytes out(Count);
  uint32_t x = Seed;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes out;
  for (const Bytes& p : Parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Prose that compresses, long enough to fill several deflate blocks.
std::string Prose(size_t Lines) {
  std::string out;
  for (size_t i = 0; i < Lines; ++i)
    out += "Line " + std::to_string(i) + " of a letter that was kept on the card, " +
           std::to_string(i * 7919 % 1000) + " words in.\n";
  return out;
}

TVerdict Check(TVerdict (*Checker)(qf::content::IByteSource&), const Bytes& Data) {
  TMemorySource source(Data.data(), Data.size());
  return Checker(source);
}

size_t Find(const Bytes& Data, const std::string& Text, size_t From = 0) {
  const Bytes needle(Text.begin(), Text.end());
  auto it = std::search(Data.begin() + static_cast<std::ptrdiff_t>(From), Data.end(),
                        needle.begin(), needle.end());
  return it == Data.end() ? std::string::npos : static_cast<size_t>(it - Data.begin());
}

size_t FindLast(const Bytes& Data, const std::string& Text) {
  const Bytes needle(Text.begin(), Text.end());
  auto it = std::find_end(Data.begin(), Data.end(), needle.begin(), needle.end());
  return it == Data.end() ? std::string::npos : static_cast<size_t>(it - Data.begin());
}

// How a file is spoilt: cut to At bytes, or Count bytes from At overwritten with Fill.
struct TSpoil {
  std::string File;
  enum { Cut, Change } How;
  size_t At;
  size_t Count = 512;
  uint8_t Fill = 0;
};

Bytes Spoilt(const Bytes& Data, const TSpoil& S) {
  Bytes out = Data;
  if (S.How == TSpoil::Cut) {
    out.resize(std::min(S.At, out.size()));
  } else {
    for (size_t i = S.At; i < S.At + S.Count && i < out.size(); ++i) out[i] = S.Fill;
  }
  return out;
}

void ExpectDamagedByRule(TVerdict (*Checker)(qf::content::IByteSource&), const Bytes& Data,
                         const TSpoil& S) {
  const Bytes bad = Spoilt(Data, S);
  const TVerdict v = Check(Checker, bad);
  const std::string what =
      S.File + (S.How == TSpoil::Cut ? " cut at " : " changed at ") + std::to_string(S.At);
  ASSERT_EQ(v.Kind, TVerdictKind::Damaged) << what << " (" << v.Why << ")";
  EXPECT_LE(v.DamagedFrom, S.At) << what << ": " << v.Why;
  EXPECT_FALSE(v.Why.empty()) << what;
}

// ---------------------------------------------------------------------------------------------
// ZIP and the formats built on it

class ZipFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Save("letter.txt", Prose(4000));
    Save("photo.bin", Noise(300000, 7));
    Save("big.txt", Prose(120000));
    Shell("zip -q -X -n .bin plain.zip letter.txt photo.bin");
    Shell("printf 'Holiday pictures, 2024\\n' | zip -q -X -z commented.zip letter.txt");
    Shell("zip -q -X big.zip big.txt photo.bin");
    Shell("zip -q -X -fz forced64.zip letter.txt photo.bin");
    // zip writing to a pipe cannot seek back: every member gets a data descriptor, and the
    // archive is ZIP64.
    Shell("cat letter.txt | zip -q - - | cat > streamed.zip");
    Shell(
        "mkdir -p docx/_rels docx/word && cd docx && "
        "printf '<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
        "package/2006/content-types\"><Default Extension=\"xml\" ContentType=\"application/"
        "xml\"/></Types>' > '[Content_Types].xml' && "
        "printf '<Relationships/>' > _rels/.rels && "
        "cp ../letter.txt word/document.xml && "
        "zip -q -X ../letter.docx '[Content_Types].xml' _rels/.rels word/document.xml");
  }
};

TEST_F(ZipFiles, RealArchivesAreWholeAndEndAfterTheirRecord) {
  for (const char* name :
       {"plain.zip", "commented.zip", "big.zip", "streamed.zip", "letter.docx"}) {
    const Bytes data = Load(name);
    ASSERT_GT(data.size(), 100u) << name;
    const TVerdict v = Check(qf::content::CheckZip, data);
    EXPECT_EQ(v.Kind, TVerdictKind::Whole) << name << ": " << v.Why;
    EXPECT_EQ(v.End, data.size()) << name;
  }
}

TEST_F(ZipFiles, StreamedAndZip64ArchivesHaveWhatTheCheckMustFollow) {
  // Streamed: the sizes only after each member's data, in a ZIP64 data descriptor.
  const Bytes streamed = Load("streamed.zip");
  ASSERT_GE(streamed.size(), 40u);
  EXPECT_TRUE(streamed[6] & 8) << "the first member has no data descriptor";
  EXPECT_EQ(streamed[30 + streamed[26]], 1) << "the first member has no ZIP64 extra field";
  // Forced ZIP64: the ZIP64 end record and its locator before the classic record.
  const Bytes forced = Load("forced64.zip");
  EXPECT_NE(Find(forced, std::string("PK\x06\x06", 4)), std::string::npos);
  EXPECT_NE(Find(forced, std::string("PK\x06\x07", 4)), std::string::npos);
}

TEST_F(ZipFiles, AMemberThatInflatesPastItsSizeIsDamaged) {
  Bytes data = Load("plain.zip");
  // letter.txt, the first member, is deflated: its header's uncompressed size is made smaller.
  ASSERT_EQ(data[8], 8);
  data[22] = 16;
  data[23] = data[24] = data[25] = 0;
  const TVerdict v = Check(qf::content::CheckZip, data);
  EXPECT_EQ(v.Kind, TVerdictKind::Damaged);
  EXPECT_LE(v.DamagedFrom, 22u);
}

TEST_F(ZipFiles, ADocxIsTakenForAZipAndChecked) {
  const Bytes data = Load("letter.docx");
  TMemorySource source(data.data(), data.size());
  const TVerdict v = qf::content::CheckContent(source, "ETTER.DOCX");
  EXPECT_EQ(v.Type, TContentType::Zip);
  EXPECT_EQ(v.Kind, TVerdictKind::Whole) << v.Why;
}

TEST_F(ZipFiles, BytesAfterTheArchiveAreNotPartOfIt) {
  Bytes data = Load("commented.zip");
  const size_t size = data.size();
  const Bytes tail = Noise(5000, 3);
  data.insert(data.end(), tail.begin(), tail.end());
  const TVerdict v = Check(qf::content::CheckZip, data);
  EXPECT_EQ(v.Kind, TVerdictKind::Whole) << v.Why;
  EXPECT_EQ(v.End, size);
}

TEST_F(ZipFiles, AnArchiveFollowedByAnotherEndsWhereItsOwnRecordDoes) {
  const Bytes first = Load("commented.zip");
  Bytes both = Join({first, Load("plain.zip")});
  const TVerdict v = Check(qf::content::CheckZip, both);
  EXPECT_EQ(v.Kind, TVerdictKind::Whole) << v.Why;
  EXPECT_EQ(v.End, first.size());
}

TEST_F(ZipFiles, AReadGivenUpIsNotChecked) {
  TGivenUp source(100000);
  EXPECT_EQ(qf::content::CheckZip(source).Kind, TVerdictKind::NotChecked);
}

TEST_F(ZipFiles, ABigArchiveIsReadInLargePieces) {
  const Bytes data = Load("big.zip");
  TCounting source(data);
  EXPECT_EQ(qf::content::CheckZip(source).Kind, TVerdictKind::Whole);
  EXPECT_LE(source.Reads(), data.size() / 16384 + 16);
}

TEST_F(ZipFiles, CutOrChangedArchivesAreDamagedNoLaterThanTheDamage) {
  const Bytes plain = Load("plain.zip");
  const Bytes big = Load("big.zip");
  const Bytes streamed = Load("streamed.zip");
  const Bytes docx = Load("letter.docx");
  const Bytes forced = Load("forced64.zip");
  const size_t end64 = Find(forced, std::string("PK\x06\x06", 4));
  const size_t photo = Find(plain, "photo.bin");  // the second member's local header name
  const size_t directory = Find(plain, "PK\x01\x02");
  const size_t record = FindLast(plain, std::string("PK\x05\x06", 4));
  const std::vector<std::pair<const Bytes*, TSpoil>> cases = {
      {&plain, {"plain.zip", TSpoil::Cut, 0 + 20}},
      {&plain, {"plain.zip", TSpoil::Cut, photo + 1000}},
      {&plain, {"plain.zip", TSpoil::Cut, directory + 10}},
      {&plain, {"plain.zip", TSpoil::Cut, record + 10}},
      {&plain, {"plain.zip", TSpoil::Change, 200, 16}},              // inside deflated letter.txt
      {&plain, {"plain.zip", TSpoil::Change, photo + 5000, 512}},    // inside stored photo.bin
      {&plain, {"plain.zip", TSpoil::Change, photo + 90000, 1, 1}},  // one byte of it
      {&plain, {"plain.zip", TSpoil::Change, directory + 16, 4, 0xAA}},  // a CRC in the directory
      {&plain, {"plain.zip", TSpoil::Change, record + 10, 2, 9}},        // the record's entry count
      {&big, {"big.zip", TSpoil::Cut, big.size() / 2}},
      {&big, {"big.zip", TSpoil::Change, big.size() / 3, 4096}},
      {&streamed, {"streamed.zip", TSpoil::Cut, streamed.size() - 30}},
      {&streamed, {"streamed.zip", TSpoil::Change, 100, 8, 0x55}},
      {&docx, {"letter.docx", TSpoil::Change, Find(docx, "word/document.xml") + 2, 1, 'W'}},
      {&docx, {"letter.docx", TSpoil::Cut, docx.size() - 1}},
      {&forced, {"forced64.zip", TSpoil::Cut, end64 + 30}},
      {&forced, {"forced64.zip", TSpoil::Change, end64 + 48, 1, 0x77}},  // its directory offset
  };
  for (const auto& [data, spoil] : cases) ExpectDamagedByRule(qf::content::CheckZip, *data, spoil);
}

// ---------------------------------------------------------------------------------------------
// PDF

class PdfFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string ps = "%!PS\n/Times-Roman findfont 14 scalefont setfont\n";
    for (int page = 1; page <= 8; ++page) {
      for (int line = 0; line < 40; ++line)
        ps += "72 " + std::to_string(740 - line * 16) + " moveto (Page " + std::to_string(page) +
              ", line " + std::to_string(line) +
              ": the minutes of the meeting, kept on a card.) show\n";
      ps += "newpath 100 100 moveto 400 300 lineto stroke showpage\n";
    }
    Save("minutes.ps", ps);
    Shell("ps2pdf minutes.ps minutes.pdf");
    Shell("qpdf --object-streams=generate minutes.pdf packed.pdf");
    Shell("qpdf --linearize minutes.pdf linear.pdf");
    // A photograph, as a scanned page holds one: a smooth gradient with a little grain, which
    // ghostscript is told to keep as a JPEG.
    Save("photo.ps",
         "%!PS\n/Helvetica findfont 20 scalefont setfont 72 720 moveto (A photograph) show\n"
         "gsave 72 200 translate 400 400 scale\n"
         "256 256 8 [256 0 0 -256 0 256] { 256 string 0 1 255 { 1 index exch dup dup mul 7 mod "
         "1 index 2 idiv add put } for } image\ngrestore showpage\n");
    Shell(
        "ps2pdf -dAutoFilterGrayImages=false -dGrayImageFilter=/DCTEncode "
        "-dEncodeGrayImages=true photo.ps photo.pdf");
    // An incremental update as an editor appends one: a new object, a cross-reference section for
    // it whose trailer names the previous one, and a second "%%EOF".
    Bytes base = Load("minutes.pdf");
    const std::string text(base.begin(), base.end());
    const size_t sx = text.rfind("startxref");
    const size_t previous = std::stoull(text.substr(sx + 9));
    const size_t sizeAt = text.find("/Size ", text.rfind("trailer"));
    const size_t count = std::stoull(text.substr(sizeAt + 6));
    const size_t rootAt = text.find("/Root ", text.rfind("trailer"));
    const std::string root = text.substr(rootAt, text.find(" R", rootAt) + 2 - rootAt);
    std::string update = "\n";
    const size_t object = base.size() + update.size();
    update += std::to_string(count) + " 0 obj\n<< /Producer (an editor) >>\nendobj\n";
    const size_t xref = base.size() + update.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
    update += "xref\n" + std::to_string(count) + " 1\n" + entry + "trailer\n<< /Size " +
              std::to_string(count + 1) + " " + root + " /Prev " + std::to_string(previous) +
              " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    base.insert(base.end(), update.begin(), update.end());
    Save("updated.pdf", base);
  }
};

TEST_F(PdfFiles, RealDocumentsAreWholeAndEndAfterTheirLastEof) {
  for (const char* name : {"minutes.pdf", "packed.pdf", "linear.pdf", "updated.pdf", "photo.pdf"}) {
    const Bytes data = Load(name);
    ASSERT_GT(data.size(), 1000u) << name;
    const TVerdict v = Check(qf::content::CheckPdf, data);
    EXPECT_EQ(v.Kind, TVerdictKind::Whole) << name << ": " << v.Why;
    EXPECT_EQ(v.End, data.size()) << name;
  }
}

TEST_F(PdfFiles, TheCrossReferenceStreamIsRead) {
  // qpdf packs the objects in object streams and indexes them with a cross-reference stream.
  const Bytes data = Load("packed.pdf");
  ASSERT_NE(Find(data, "/XRef"), std::string::npos);
  ASSERT_EQ(Find(data, "\nxref"), std::string::npos);
  // An object the stream puts in use no longer where it says: the object's header is changed.
  Bytes moved = data;
  const size_t header = Find(moved, " 0 obj", Find(moved, "%%EOF") == std::string::npos ? 0 : 20);
  ASSERT_NE(header, std::string::npos);
  moved[header + 3] = 'X';  // "N 0 obj" becomes "N 0 Xbj"
  const TVerdict v = Check(qf::content::CheckPdf, moved);
  EXPECT_EQ(v.Kind, TVerdictKind::Damaged);
  EXPECT_LE(v.DamagedFrom, header + 3);
}

TEST_F(PdfFiles, AJpegImageStreamIsCheckedAsAJpeg) {
  Bytes data = Load("photo.pdf");
  const size_t image = Find(data, "/DCTDecode");
  ASSERT_NE(image, std::string::npos);
  const size_t jpeg = Find(data, "\xFF\xD8\xFF", image);
  const size_t scan = Find(data, "\xFF\xDA", jpeg);
  ASSERT_NE(scan, std::string::npos);
  // Zeros over the middle of the image's scan data: the stream's length and the objects around
  // it still hold, only the JPEG tells.
  const size_t at = scan + 400;
  for (size_t i = at; i < at + 256; ++i) data[i] = 0;
  const TVerdict v = Check(qf::content::CheckPdf, data);
  ASSERT_EQ(v.Kind, TVerdictKind::Damaged) << v.Why;
  EXPECT_LE(v.DamagedFrom, at);
  EXPECT_GE(v.DamagedFrom, jpeg);
  EXPECT_NE(v.Why.find("JPEG"), std::string::npos) << v.Why;
}

TEST_F(PdfFiles, BytesAfterTheLastEofAreNotPartOfIt) {
  Bytes data = Load("minutes.pdf");
  const size_t size = data.size();
  const Bytes tail = Noise(3000, 11);
  data.insert(data.end(), tail.begin(), tail.end());
  const TVerdict v = Check(qf::content::CheckPdf, data);
  EXPECT_EQ(v.Kind, TVerdictKind::Whole) << v.Why;
  EXPECT_EQ(v.End, size);
}

TEST_F(PdfFiles, ADocumentFollowedByAnotherEndsAfterItsOwnEof) {
  // As the content scan finds two documents written one after the other; the second's offsets
  // count from its own start, so walking on into it would find its cross-reference wrong.
  for (const char* second : {"minutes.pdf", "updated.pdf"}) {
    const Bytes first = Load("updated.pdf");
    const Bytes both = Join({first, Load(second)});
    const TVerdict v = Check(qf::content::CheckPdf, both);
    EXPECT_EQ(v.Kind, TVerdictKind::Whole) << second << ": " << v.Why;
    EXPECT_EQ(v.End, first.size()) << second;
  }
  // A document cut short and followed by another is damaged where the other begins, not
  // wherever the other's offsets fail to match.
  const Bytes whole = Load("minutes.pdf");
  const Bytes cut(whole.begin(), whole.begin() + 5000);
  const TVerdict v = Check(qf::content::CheckPdf, Join({cut, whole}));
  EXPECT_EQ(v.Kind, TVerdictKind::Damaged);
  EXPECT_GT(v.DamagedFrom, 3000u) << v.Why;
  EXPECT_LE(v.DamagedFrom, 5000u) << v.Why;
}

TEST_F(PdfFiles, AReadGivenUpIsNotChecked) {
  TGivenUp source(100000);
  EXPECT_EQ(qf::content::CheckPdf(source).Kind, TVerdictKind::NotChecked);
}

TEST_F(PdfFiles, CutOrChangedDocumentsAreDamagedNoLaterThanTheDamage) {
  const Bytes plain = Load("minutes.pdf");
  const Bytes packed = Load("packed.pdf");
  const Bytes linear = Load("linear.pdf");
  const Bytes updated = Load("updated.pdf");
  const size_t flate = Find(plain, "stream", Find(plain, "/FlateDecode")) + 40;
  const size_t xref = FindLast(plain, "\nxref") + 30;
  const size_t firstEof = Find(updated, "%%EOF");
  const std::vector<std::pair<const Bytes*, TSpoil>> cases = {
      {&plain, {"minutes.pdf", TSpoil::Cut, plain.size() / 2}},
      {&plain, {"minutes.pdf", TSpoil::Cut, plain.size() - 7}},
      {&plain, {"minutes.pdf", TSpoil::Cut, xref}},
      {&plain, {"minutes.pdf", TSpoil::Change, flate, 64}},  // inside a Flate stream
      {&plain, {"minutes.pdf", TSpoil::Change, flate, 512, 0x5A}},
      {&plain, {"minutes.pdf", TSpoil::Change, xref + 3, 1, '7'}},  // an offset in the table
      {&plain, {"minutes.pdf", TSpoil::Change, plain.size() / 2, 4096}},
      {&packed, {"packed.pdf", TSpoil::Cut, packed.size() * 3 / 4}},
      {&packed, {"packed.pdf", TSpoil::Change, packed.size() - 300, 100}},  // the xref stream
      {&linear, {"linear.pdf", TSpoil::Cut, linear.size() / 3}},
      {&linear, {"linear.pdf", TSpoil::Change, linear.size() / 2, 2048}},
      {&updated, {"updated.pdf", TSpoil::Cut, firstEof + 20}},  // inside the update
      {&updated, {"updated.pdf", TSpoil::Change, updated.size() - 60, 8, '9'}},
  };
  for (const auto& [data, spoil] : cases) ExpectDamagedByRule(qf::content::CheckPdf, *data, spoil);
}

// ---------------------------------------------------------------------------------------------
// Plain text and RTF

const char kLetter[] =
    "Dear Ms. Grünwald,\r\n\r\nthank you for the naïve café sketches \xE2\x80\x94 \xC2\xBD of "
    "them are framed.\r\n\tKind regards,\r\n\tJosé\r\n\f";

class TextFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string text;
    for (int i = 0; i < 300; ++i) text += kLetter;
    Save("letter-utf8.txt", text);
    Shell("iconv -f UTF-8 -t CP1252 letter-utf8.txt > letter-cp1252.txt");
    Shell("iconv -f UTF-8 -t UTF-16 letter-utf8.txt > letter-utf16.txt");
    Shell("printf 'READ.ME of a DOS program\\r\\n\\032' > dos.txt");
  }
};

TEST_F(TextFiles, TextInAnyEncodingIsWhole) {
  for (const char* name : {"letter-utf8.txt", "letter-cp1252.txt", "letter-utf16.txt", "dos.txt"}) {
    const Bytes data = Load(name);
    ASSERT_GT(data.size(), 20u) << name;
    const TVerdict v = Check(qf::content::CheckText, data);
    EXPECT_EQ(v.Kind, TVerdictKind::Whole) << name << ": " << v.Why;
    EXPECT_EQ(v.End, data.size()) << name;
  }
  // The code page really is a single-byte one: its letters are not UTF-8.
  EXPECT_EQ(Find(Load("letter-cp1252.txt"), "\xC3\xBC"), std::string::npos);
}

// Text has no structure to be cut in: what tells the damage is the first byte no text holds. A
// cluster of zeros is found at its first byte; another file's bytes at the first of them that no
// text holds (a NUL or control byte, in UTF-16 also a broken surrogate pair), which is within the
// changed stretch but not always its first byte.
TEST_F(TextFiles, ZerosOrForeignBytesInTextAreDamageFromWhereTheyStart) {
  struct TCase {
    const char* File;
    size_t At;
    bool Zeros;
  };
  const std::vector<TCase> cases = {
      {"letter-utf8.txt", 4096, true},   {"letter-utf8.txt", 1000, false},
      {"letter-cp1252.txt", 2048, true}, {"letter-cp1252.txt", 3001, false},
      {"letter-utf16.txt", 8192, true},  {"letter-utf16.txt", 5000, false},
  };
  for (const TCase& c : cases) {
    Bytes data = Load(c.File);
    const Bytes noise = Noise(4096, static_cast<uint32_t>(c.At));
    for (size_t i = 0; i < 4096 && c.At + i < data.size(); ++i)
      data[c.At + i] = c.Zeros ? 0 : noise[i];
    const TVerdict v = Check(qf::content::CheckText, data);
    ASSERT_EQ(v.Kind, TVerdictKind::Damaged) << c.File << " at " << c.At;
    if (c.Zeros)
      EXPECT_EQ(v.DamagedFrom, c.At) << c.File;
    else
      EXPECT_TRUE(v.DamagedFrom >= c.At && v.DamagedFrom < c.At + 4096)
          << c.File << " " << v.DamagedFrom;
  }
  // A file cut to the zeros of the cluster it ends in, as a walk past its end reads it.
  Bytes padded = Load("letter-utf8.txt");
  const size_t size = padded.size();
  padded.resize(size + 700, 0);
  const TVerdict v = Check(qf::content::CheckText, padded);
  EXPECT_EQ(v.Kind, TVerdictKind::Damaged);
  EXPECT_EQ(v.DamagedFrom, size);
  // UTF-16 cut in the middle of a character.
  Bytes odd = Load("letter-utf16.txt");
  odd.resize(odd.size() - 1);
  const TVerdict cut = Check(qf::content::CheckText, odd);
  EXPECT_EQ(cut.Kind, TVerdictKind::Damaged);
  EXPECT_LE(cut.DamagedFrom, odd.size());
}

const char kRtf[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\r\n"
    "{\\colortbl;\\red255\\green0\\blue0;}\r\n"
    "\\pard\\plain\\f0\\fs24 Minutes of the {\\b annual} meeting, caf\\'e9 \\{upstairs\\}.\\par\r\n"
    "{\\*\\blipuid \\bin6 {}}\\{x}\\cf1 Signed\\tab J.\\par\r\n"
    "}";

TEST(RtfFiles, AHandWrittenDocumentIsWholeToItsClosingBrace) {
  const std::string text = kRtf;
  Bytes data(text.begin(), text.end());
  TVerdict v = Check(qf::content::CheckRtf, data);
  EXPECT_EQ(v.Kind, TVerdictKind::Whole) << v.Why;
  EXPECT_EQ(v.End, data.size());
  // What a word processor leaves after the document, a line end and the file's padding, is not
  // part of it.
  data.push_back('\r');
  data.push_back('\n');
  data.push_back(0);
  v = Check(qf::content::CheckRtf, data);
  EXPECT_EQ(v.Kind, TVerdictKind::Whole) << v.Why;
  EXPECT_EQ(v.End, text.size());
}

TEST(RtfFiles, CutOrZeroedDocumentsAreDamagedNoLaterThanTheDamage) {
  const std::string text = kRtf;
  const Bytes data(text.begin(), text.end());
  const size_t binary = text.find("\\bin6") + 6;
  const std::vector<TSpoil> cases = {
      {"cut in the font table", TSpoil::Cut, 40},
      {"cut in the binary data", TSpoil::Cut, binary + 2},
      {"cut before the last brace", TSpoil::Cut, data.size() - 1},
      {"zeros from the body on", TSpoil::Change, 150, 4096},
      {"a control byte", TSpoil::Change, 200, 1, 0x03},
  };
  for (const TSpoil& s : cases) ExpectDamagedByRule(qf::content::CheckRtf, data, s);
  Bytes noHeader = data;
  noHeader[1] = 'X';
  EXPECT_EQ(Check(qf::content::CheckRtf, noHeader).Kind, TVerdictKind::Damaged);
}

// ---------------------------------------------------------------------------------------------
// MP4, MOV and 3GP: a box tree built here by the format's rules (an encoder would pull in far
// more than these tests need), with real sample tables pointing into the media data.

Bytes Box(const std::string& Type, const Bytes& Content, bool Large = false) {
  Bytes out;
  auto be32 = [&](uint32_t V) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(V >> s));
  };
  if (Large) {
    be32(1);
    out.insert(out.end(), Type.begin(), Type.end());
    const uint64_t size = Content.size() + 16;
    be32(static_cast<uint32_t>(size >> 32));
    be32(static_cast<uint32_t>(size));
  } else {
    be32(static_cast<uint32_t>(Content.size() + 8));
    out.insert(out.end(), Type.begin(), Type.end());
  }
  out.insert(out.end(), Content.begin(), Content.end());
  return out;
}

Bytes Be(uint64_t V, int Width) {
  Bytes out;
  for (int s = (Width - 1) * 8; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(V >> s));
  return out;
}

// A movie of one track whose Chunks chunks of ChunkSize bytes lie one after another in an mdat
// that starts at MdatData (its content's offset), listed in stco (co64 with Wide).
Bytes Moov(uint64_t MdatData, int Chunks, uint32_t ChunkSize, bool Wide) {
  Bytes offsets = Join({Be(0, 4), Be(static_cast<uint64_t>(Chunks), 4)});
  for (int i = 0; i < Chunks; ++i) {
    const Bytes o = Be(MdatData + static_cast<uint64_t>(i) * ChunkSize, Wide ? 8 : 4);
    offsets.insert(offsets.end(), o.begin(), o.end());
  }
  const Bytes stbl = Box(
      "stbl",
      Join({Box("stsd", Join({Be(0, 4), Be(0, 4)})),
            Box("stts",
                Join({Be(0, 4), Be(1, 4), Be(static_cast<uint64_t>(Chunks), 4), Be(1024, 4)})),
            Box("stsc", Join({Be(0, 4), Be(1, 4), Be(1, 4), Be(1, 4), Be(1, 4)})),
            Box("stsz", Join({Be(0, 4), Be(ChunkSize, 4), Be(static_cast<uint64_t>(Chunks), 4)})),
            Box(Wide ? "co64" : "stco", offsets)}));
  const Bytes trak =
      Box("trak", Join({Box("tkhd", Bytes(84, 0)),
                        Box("mdia", Join({Box("mdhd", Bytes(24, 0)), Box("hdlr", Bytes(33, 0)),
                                          Box("minf", Join({Box("smhd", Bytes(8, 0)), stbl}))}))}));
  return Box("moov", Join({Box("mvhd", Bytes(100, 0)), trak}));
}

const Bytes kFtyp = Box("ftyp", Join({Bytes{'i', 's', 'o', 'm'}, Be(512, 4),
                                      Bytes{'i', 's', 'o', 'm', 'm', 'p', '4', '1'}}));

// The movie box first, as an encoder that rewrites the file for streaming leaves it: its
// offsets are known once its own size is.
Bytes MovieFirst(bool Wide, bool LargeMdat) {
  const int chunks = 40;
  const uint32_t chunk = 3000;
  const Bytes media = Noise(chunks * chunk, 5);
  const size_t moovSize = Moov(0, chunks, chunk, Wide).size();
  const uint64_t data = kFtyp.size() + moovSize + (LargeMdat ? 16 : 8);
  return Join({kFtyp, Moov(data, chunks, chunk, Wide), Box("mdat", media, LargeMdat)});
}

// The movie box last, as a camera writes it, in a QuickTime file that opens with "wide".
Bytes MovieLast() {
  const Bytes wide = Box("wide", {});
  const Bytes media = Noise(50 * 2000, 6);
  return Join({wide, Box("mdat", media), Moov(wide.size() + 8, 50, 2000, false)});
}

TEST(Mp4Files, BoxTreesAreWholeAndEndAfterTheLastBox) {
  for (const auto& [name, data] : std::vector<std::pair<std::string, Bytes>>{
           {"moov first", MovieFirst(false, false)},
           {"co64, 64-bit mdat size", MovieFirst(true, true)},
           {"QuickTime, moov last", MovieLast()}}) {
    const TVerdict v = Check(qf::content::CheckMp4, data);
    EXPECT_EQ(v.Kind, TVerdictKind::Whole) << name << ": " << v.Why;
    EXPECT_EQ(v.End, data.size()) << name;
    Bytes more = data;
    more.resize(data.size() + 5000, 0);
    const TVerdict padded = Check(qf::content::CheckMp4, more);
    EXPECT_EQ(padded.Kind, TVerdictKind::Whole) << name << " with zeros after it";
    EXPECT_EQ(padded.End, data.size()) << name;
  }
}

// The media data carries no checksum: the cases change the boxes and tables, which the check
// reads, and cut the file anywhere.
TEST(Mp4Files, AMovieFollowedByAnotherEndsAfterItsOwnLastBox) {
  // The second opens with "ftyp", as every MP4 and 3GP file and today's MOV files do.
  for (const Bytes& first : {MovieFirst(false, false), MovieLast()}) {
    const TVerdict v = Check(qf::content::CheckMp4, Join({first, MovieFirst(true, true)}));
    EXPECT_EQ(v.Kind, TVerdictKind::Whole) << v.Why;
    EXPECT_EQ(v.End, first.size());
  }
}

TEST(Mp4Files, CutOrChangedMoviesAreDamagedNoLaterThanTheDamage) {
  const Bytes first = MovieFirst(false, false);
  const Bytes last = MovieLast();
  const size_t stco = Find(first, "stco") + 12;  // the first chunk offset
  const size_t moov = Find(last, "moov") - 4;
  const size_t mdat = Find(first, "mdat") - 4;
  const std::vector<std::pair<const Bytes*, TSpoil>> cases = {
      {&first, {"moov first", TSpoil::Cut, first.size() / 2}},
      {&first, {"moov first", TSpoil::Cut, 300}},
      {&first, {"moov first", TSpoil::Change, stco + 8, 4, 0xFF}},  // a chunk offset
      {&first, {"moov first", TSpoil::Change, mdat, 8}},            // the mdat header
      {&first, {"moov first", TSpoil::Change, Find(first, "trak") - 4, 2, 0x7F}},
      {&last, {"moov last", TSpoil::Cut, moov + 50}},
      {&last, {"moov last", TSpoil::Cut, last.size() / 2}},
      {&last, {"moov last", TSpoil::Change, moov, 512}},
  };
  for (const auto& [data, spoil] : cases) ExpectDamagedByRule(qf::content::CheckMp4, *data, spoil);
  Bytes noMoov = first;
  noMoov[Find(noMoov, "moov")] = 'x';  // an unknown box where moov was
  EXPECT_EQ(Check(qf::content::CheckMp4, noMoov).Kind, TVerdictKind::Damaged);
}

// ---------------------------------------------------------------------------------------------
// MP3, encoded by lame

class Mp3Files : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Two seconds of a rising tone, 16-bit mono at 44.1 kHz.
    Bytes pcm;
    for (int i = 0; i < 88200; ++i) {
      const double t = i / 44100.0;
      const auto s = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * (300 + 200 * t) * t));
      pcm.push_back(static_cast<uint8_t>(s));
      pcm.push_back(static_cast<uint8_t>(s >> 8));
    }
    Save("tone.raw", pcm);
    Shell(
        "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m m -b 128 "
        "--add-id3v2 --tt 'Rising tone' --ta 'Quillfern' tone.raw tone.mp3");
    Shell(
        "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m m -V 4 "
        "tone.raw vbr.mp3");
    Shell(
        "lame --quiet -r -s 22.05 --bitwidth 16 --signed --little-endian -m m -b 32 "
        "--id3v1-only --tt 'Low' tone.raw low.mp3");
  }
};

TEST_F(Mp3Files, EncodedFilesAreWholeToTheirLastFrameOrTag) {
  for (const char* name : {"tone.mp3", "vbr.mp3", "low.mp3"}) {
    const Bytes data = Load(name);
    ASSERT_GT(data.size(), 2000u) << name;
    const TVerdict v = Check(qf::content::CheckMp3, data);
    EXPECT_EQ(v.Kind, TVerdictKind::Whole) << name << ": " << v.Why;
    EXPECT_EQ(v.End, data.size()) << name;
  }
  EXPECT_EQ(Load("tone.mp3")[0], 'I');  // the ID3v2 tag the check steps over
  const Bytes low = Load("low.mp3");
  EXPECT_EQ(std::string(low.end() - 128, low.end() - 125), "TAG");
}

TEST_F(Mp3Files, CutOrChangedFilesAreDamagedNoLaterThanTheDamage) {
  const Bytes tone = Load("tone.mp3");
  const Bytes vbr = Load("vbr.mp3");
  const Bytes low = Load("low.mp3");
  const std::vector<std::pair<const Bytes*, TSpoil>> cases = {
      {&tone, {"tone.mp3", TSpoil::Cut, tone.size() / 2}},
      {&tone, {"tone.mp3", TSpoil::Cut, 20}},  // inside the ID3v2 tag
      {&tone, {"tone.mp3", TSpoil::Change, tone.size() / 3, 512}},
      {&tone, {"tone.mp3", TSpoil::Change, tone.size() / 2, 4096, 0x41}},
      {&vbr, {"vbr.mp3", TSpoil::Change, vbr.size() / 2, 2048}},
      {&vbr, {"vbr.mp3", TSpoil::Cut, vbr.size() - 100}},
      {&low, {"low.mp3", TSpoil::Cut, low.size() - 50}},  // inside the ID3v1 tag
      {&low, {"low.mp3", TSpoil::Change, 1000, 512, 0xFF}},
  };
  for (const auto& [data, spoil] : cases) ExpectDamagedByRule(qf::content::CheckMp3, *data, spoil);
}

}  // namespace
