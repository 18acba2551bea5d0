// The checks of documents, media and text on real files made here by the tools people's files come
// from (zip, ghostscript, qpdf, lame), whole, then cut and changed at known bytes. The rule every
// damaged case asserts: the verdict is "damaged", and the byte it names is at or before the first
// byte that was cut away or changed, so that nothing before it is called good that is not.
#include <gtest/gtest.h>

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

fs::path WorkDir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "qf-docs-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    return fs::path(made ? made : "");
  }();
  return dir;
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
  auto it = std::search(Data.begin() + static_cast<std::ptrdiff_t>(From), Data.end(), Text.begin(),
                        Text.end());
  return it == Data.end() ? std::string::npos : static_cast<size_t>(it - Data.begin());
}

size_t FindLast(const Bytes& Data, const std::string& Text) {
  auto it = std::find_end(Data.begin(), Data.end(), Text.begin(), Text.end());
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
    // zip writing to a pipe cannot seek back: every member gets a data descriptor, and the
    // archive is ZIP64.
    Shell("cat letter.txt | zip -q - - > streamed.zip");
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
  };
  for (const auto& [data, spoil] : cases) ExpectDamagedByRule(qf::content::CheckZip, *data, spoil);
}

}  // namespace
