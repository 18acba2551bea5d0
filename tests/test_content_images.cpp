// The checks of JPEG, PNG, GIF, BMP and TIFF files on pictures ImageMagick and jpegtran make,
// whole, cut and damaged at known bytes; and how a file's type is told from its content and its
// name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "content/checkers.h"
#include "content/checks.h"

namespace {

using namespace qf::content;
using TBytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

TBytes ReadFile(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t Be16(const TBytes& B, size_t At) {
  return uint32_t{B[At]} << 8 | B[At + 1];
}

// The pictures, made once for every test here.
class ContentImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("qf-images-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    const std::string d = dir_.string() + "/";
    const std::vector<std::string> commands = {
        // A baseline JPEG, its thumbnail, and the same progressive. Every picture has its seed: the
        // damage table's bytes fall where they fall in these pictures, run after run.
        "convert -size 640x480 -seed 7 plasma:fractal -quality 85 " + d + "plain.jpg",
        "convert -seed 11 -size 160x120 plasma:fractal -quality 70 " + d + "thumb.jpg",
        "convert " + d + "plain.jpg -interlace Plane " + d + "progressive.jpg",
        // Restart markers after every MCU row, baseline and progressive.
        "jpegtran -copy all -restart 1 -outfile " + d + "restart.jpg " + d + "plain.jpg",
        "jpegtran -copy all -restart 1 -progressive -outfile " + d + "restart-progressive.jpg " +
            d + "plain.jpg",
        "convert -seed 13 -size 200x150 plasma:fractal " + d + "picture.png",
        // Two frames: two image blocks with their extensions.
        "convert -seed 13 -size 200x150 plasma:fractal -delay 10 \\( -size 200x150 plasma:fractal "
        "\\) " +
            d + "animation.gif",
        // 201 pixels wide, so that each 24-bit row is padded.
        "convert -seed 17 -size 201x150 plasma:fractal -type truecolor " + d + "truecolor.bmp",
        "convert -seed 17 -size 201x150 plasma:fractal -colors 16 -type palette " + d +
            "palette.bmp",
        "convert -seed 13 -size 200x150 plasma:fractal -compress lzw -define "
        "tiff:rows-per-strip=8 " +
            d + "strips.tif",
        "convert -seed 13 -size 200x150 plasma:fractal -endian MSB " + d + "motorola.tif",
    };
    for (const std::string& c : commands) {
      const std::string quiet = c + " 2>&1";
      ASSERT_EQ(std::system(quiet.c_str()), 0) << c;
    }
    // A camera's file: an EXIF APP1 right after SOI, holding a thumbnail that is a JPEG of its
    // own, SOI to EOI.
    const TBytes plain = ReadFile(dir_ / "plain.jpg");
    const TBytes thumb = ReadFile(dir_ / "thumb.jpg");
    TBytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint32_t V) {
      tiff.push_back(V & 0xFF);
      tiff.push_back(V >> 8 & 0xFF);
    };
    auto u32 = [&](uint32_t V) {
      u16(V & 0xFFFF);
      u16(V >> 16);
    };
    // IFD 0 with the orientation, then IFD 1 pointing at the thumbnail.
    u16(1);
    u16(0x0112), u16(3), u32(1), u32(1);
    u32(8 + 18);
    u16(2);
    u16(0x0201), u16(4), u32(1), u32(8 + 18 + 30);
    u16(0x0202), u16(4), u32(1), u32(static_cast<uint32_t>(thumb.size()));
    u32(0);
    tiff.insert(tiff.end(), thumb.begin(), thumb.end());
    TBytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    const size_t length = app1.size() - 2;
    app1[2] = static_cast<uint8_t>(length >> 8);
    app1[3] = static_cast<uint8_t>(length);
    TBytes camera = {0xFF, 0xD8};
    camera.insert(camera.end(), app1.begin(), app1.end());
    camera.insert(camera.end(), plain.begin() + 2, plain.end());
    std::ofstream(dir_ / "camera.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(camera.data()), camera.size());
    const std::string more =
        "jpegtran -copy all -restart 1 -outfile " + d + "camera-restart.jpg " + d + "camera.jpg";
    ASSERT_EQ(std::system(more.c_str()), 0);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static TBytes File(const std::string& Name) {
    TBytes b = ReadFile(dir_ / Name);
    EXPECT_FALSE(b.empty()) << Name << " was not made";
    return b;
  }

  static fs::path dir_;
};

fs::path ContentImages::dir_;

TVerdict Check(TContentType Type, const TBytes& Bytes) {
  TMemorySource source(Bytes.data(), Bytes.size());
  return CheckAs(Type, source);
}

// Where a JPEG may be cut for the decoder: the first scan's SOS, every marker segment after it,
// and every restart marker; found here by a walk of the test's own over the markers.
std::vector<size_t> JpegCuts(const TBytes& B) {
  std::vector<size_t> cuts;
  size_t at = 2;
  bool scanned = false;
  while (at + 4 <= B.size()) {
    const uint8_t marker = B[at + 1];
    if (marker == 0xD9) break;
    if (scanned || marker == 0xDA) cuts.push_back(at);
    at += 2 + Be16(B, at + 2);
    if (marker != 0xDA) continue;
    scanned = true;
    // The scan's data, to the first marker that is neither stuffing nor a restart.
    for (; at + 1 < B.size(); ++at) {
      if (B[at] != 0xFF || B[at + 1] == 0x00) continue;
      if (B[at + 1] >= 0xD0 && B[at + 1] <= 0xD7) {
        cuts.push_back(at);
        continue;
      }
      break;
    }
  }
  return cuts;
}

// The last place up to which the file, cut there, decodes cleanly when the damage begins at
// Damage: the last cut whose marker lies wholly before it.
size_t LastCutBefore(const TBytes& B, size_t Damage) {
  size_t best = 0;
  for (size_t c : JpegCuts(B))
    if (c + 2 <= Damage) best = c;
  return best;
}

// The middle of the longest stretch of scan data: between two neighbouring cuts.
size_t MiddleOfLongestScan(const TBytes& B) {
  const std::vector<size_t> cuts = JpegCuts(B);
  size_t best = 0, longest = 0;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    if (cuts[i + 1] - cuts[i] > longest) {
      longest = cuts[i + 1] - cuts[i];
      best = cuts[i] + longest / 2;
    }
  }
  return best;
}

size_t Find(const TBytes& B, const std::string& What, size_t From = 0) {
  const TBytes what(What.begin(), What.end());
  const auto it = std::search(B.begin() + From, B.end(), what.begin(), what.end());
  return it == B.end() ? B.size() : static_cast<size_t>(it - B.begin());
}

TEST_F(ContentImages, EveryPictureChecksWholeToItsLastByte) {
  const struct {
    const char* Name;
    TContentType Type;
  } cases[] = {
      {"plain.jpg", TContentType::Jpeg},    {"progressive.jpg", TContentType::Jpeg},
      {"restart.jpg", TContentType::Jpeg},  {"restart-progressive.jpg", TContentType::Jpeg},
      {"camera.jpg", TContentType::Jpeg},   {"camera-restart.jpg", TContentType::Jpeg},
      {"picture.png", TContentType::Png},   {"animation.gif", TContentType::Gif},
      {"truecolor.bmp", TContentType::Bmp}, {"palette.bmp", TContentType::Bmp},
      {"strips.tif", TContentType::Tiff},   {"motorola.tif", TContentType::Tiff},
  };
  for (const auto& c : cases) {
    const TBytes b = File(c.Name);
    TMemorySource source(b.data(), b.size());
    const TVerdict v = CheckContent(source, c.Name);
    EXPECT_EQ(v.Type, c.Type) << c.Name;
    EXPECT_EQ(VerdictText(v), "whole") << c.Name << ": " << v.Why;
    EXPECT_EQ(v.End, b.size()) << c.Name;
  }
  // The files are what their names say: several scans, restart markers.
  const TBytes progressive = File("progressive.jpg");
  size_t scans = 0;
  for (size_t c : JpegCuts(progressive)) scans += progressive[c + 1] == 0xDA;
  EXPECT_GE(scans, 5u);
  const TBytes restart = File("restart.jpg");
  size_t restarts = 0;
  for (size_t c : JpegCuts(restart)) restarts += restart[c + 1] >= 0xD0 && restart[c + 1] <= 0xD7;
  EXPECT_GE(restarts, 20u);
}

TEST_F(ContentImages, AThumbnailsEndOfImageDoesNotEndTheFile) {
  const TBytes b = File("camera.jpg");
  const size_t thumbnailEnd = Find(b, "\xFF\xD9") + 2;
  ASSERT_LE(thumbnailEnd, Be16(b, 4) + 4u) << "the thumbnail lies inside APP1";
  const TVerdict v = Check(TContentType::Jpeg, b);
  EXPECT_EQ(v.Kind, TVerdictKind::Whole) << v.Why;
  EXPECT_EQ(v.End, b.size());
}

TEST_F(ContentImages, PaddingAfterEndOfImageIsNotPartOfTheJpeg) {
  TBytes b = File("camera.jpg");
  const size_t size = b.size();
  b.resize(size + 8192, 0x00);
  std::fill(b.begin() + size + 4096, b.end(), 0xFF);
  const TVerdict v = Check(TContentType::Jpeg, b);
  EXPECT_EQ(v.Kind, TVerdictKind::Whole) << v.Why;
  EXPECT_EQ(v.End, size);
}

// Where the damage of a case begins, given the whole file.
size_t Third(const TBytes& B) {
  return B.size() / 3;
}
size_t Quarter(const TBytes& B) {
  return B.size() / 4;
}
size_t Half(const TBytes& B) {
  return B.size() / 2;
}
size_t TwoThirds(const TBytes& B) {
  return B.size() * 2 / 3;
}
size_t ThreeQuarters(const TBytes& B) {
  return B.size() * 3 / 4;
}
size_t LastByte(const TBytes& B) {
  return B.size() - 1;
}
size_t ThousandBeforeTheEnd(const TBytes& B) {
  return B.size() - 1000;
}
size_t BeforeIend(const TBytes& B) {
  return B.size() - 12;
}
size_t Idat(const TBytes& B) {
  return Find(B, "IDAT") - 4;
}
size_t InIdat(const TBytes& B) {
  return Idat(B) + 1000;
}
size_t IdatLength(const TBytes& B) {
  return Idat(B) + 2;
}
size_t InThumbnail(const TBytes& B) {
  return Find(B, "\xFF\xD9") - 100;
}
size_t Byte4(const TBytes&) {
  return 4;
}
size_t Byte12(const TBytes&) {
  return 12;
}
size_t Byte19(const TBytes&) {
  return 19;
}

// The lowest DamagedFrom a case accepts, given the whole file and where the damage begins.
size_t Exactly(const TBytes&, size_t Damage) {
  return Damage;
}
size_t FromIdat(const TBytes& B, size_t) {
  return Idat(B);
}
size_t FromByte2(const TBytes&, size_t) {
  return 2;
}
size_t FromByte4(const TBytes&, size_t) {
  return 4;
}
size_t FromByte10(const TBytes&, size_t) {
  return 10;
}
// A GIF's first block, after its header and global colour table of 256 colours.
size_t FromFirstBlock(const TBytes&, size_t) {
  return 13 + 768;
}
// The second of a GIF's two frames of about the same size begins about half way in.
size_t FromSecondFrame(const TBytes& B, size_t) {
  return B.size() / 3;
}

// Each file is cut at a byte, or has bytes overwritten from a byte on. The rule asserted: the
// file is damaged, and DamagedFrom is at or before the first byte that differs from the whole
// file (for a cut, the cut), and no earlier than the start of the piece holding it whose check
// failed: the chunk for PNG, the place the decoder last found whole (the last restart marker or
// marker segment before it) for JPEG, the segment whose length is wrong, the header field.
TEST_F(ContentImages, CutAndDamagedFilesAreDamagedFromAtOrBeforeTheDamage) {
  enum THow { Cut, Zeros, Bytes, Lengthen };
  struct TCase {
    const char* Description;
    const char* Name;
    TContentType Type;
    size_t (*Where)(const TBytes&);
    // Cut there; a 4 KiB cluster of zeros, as a volume's free space holds; Written there (when
    // empty, another JPEG's scan data, a cluster of it, as a wrong walk would put in); or the
    // big-endian 16-bit length there one larger.
    THow How;
    TBytes Written;
    size_t (*Lowest)(const TBytes&, size_t);
  };
  const auto jpeg = TContentType::Jpeg, png = TContentType::Png, gif = TContentType::Gif,
             bmp = TContentType::Bmp, tiff = TContentType::Tiff;
  const TCase cases[] = {
      {"JPEG cut in its scan", "plain.jpg", jpeg, TwoThirds, Cut, {}, LastCutBefore},
      {"JPEG, zeros in its scan", "plain.jpg", jpeg, MiddleOfLongestScan, Zeros, {}, LastCutBefore},
      {"progressive JPEG, zeros in its longest scan",
       "progressive.jpg",
       jpeg,
       MiddleOfLongestScan,
       Zeros,
       {},
       LastCutBefore},
      {"progressive JPEG cut", "progressive.jpg", jpeg, Half, Cut, {}, LastCutBefore},
      {"restart markers, zeros", "restart.jpg", jpeg, Half, Zeros, {}, LastCutBefore},
      {"restart markers, cut", "restart.jpg", jpeg, ThreeQuarters, Cut, {}, LastCutBefore},
      {"progressive, restart markers, zeros",
       "restart-progressive.jpg",
       jpeg,
       Third,
       Zeros,
       {},
       LastCutBefore},
      {"camera JPEG, another file's scan data",
       "camera-restart.jpg",
       jpeg,
       Half,
       Bytes,
       {},
       LastCutBefore},
      // The EXIF segment's length one too long: the next marker is missed by a byte.
      {"APP1's length wrong", "camera.jpg", jpeg, Byte4, Lengthen, {}, FromByte2},
      {"JPEG cut in its EXIF thumbnail", "camera.jpg", jpeg, InThumbnail, Cut, {}, FromByte2},
      {"PNG, a changed byte in its image data",
       "picture.png",
       png,
       InIdat,
       Bytes,
       {0x5A},
       FromIdat},
      {"PNG cut in its image data", "picture.png", png, InIdat, Cut, {}, FromIdat},
      {"PNG, IDAT's length wrong", "picture.png", png, IdatLength, Bytes, {0x00, 0x10}, FromIdat},
      {"PNG cut before IEND", "picture.png", png, BeforeIend, Cut, {}, Exactly},
      {"GIF cut in its first frame", "animation.gif", gif, Quarter, Cut, {}, FromFirstBlock},
      {"GIF, zeros in its first frame", "animation.gif", gif, Quarter, Zeros, {}, FromFirstBlock},
      // The last block's sub-blocks may be what ends too early: the damage is dated from it.
      {"GIF whose trailer is changed",
       "animation.gif",
       gif,
       LastByte,
       Bytes,
       {0x00},
       FromSecondFrame},
      {"GIF without its trailer", "animation.gif", gif, LastByte, Cut, {}, Exactly},
      {"BMP cut in its pixels", "truecolor.bmp", bmp, ThousandBeforeTheEnd, Cut, {}, Exactly},
      {"BMP whose width is wrong", "truecolor.bmp", bmp, Byte19, Bytes, {0x10}, FromByte2},
      {"BMP's pixel offset outside it", "palette.bmp", bmp, Byte12, Bytes, {0x7F}, FromByte10},
      {"TIFF cut in its strips", "strips.tif", tiff, Half, Cut, {}, FromByte4},
      {"TIFF whose IFD pointer is wrong", "motorola.tif", tiff, Byte4, Bytes, {0x7F}, Exactly},
  };
  const TBytes other = File("progressive.jpg");
  for (const TCase& c : cases) {
    const TBytes whole = File(c.Name);
    TBytes b = whole;
    const size_t damage = c.Where(whole);
    ASSERT_LT(damage, whole.size()) << c.Description;
    switch (c.How) {
      case Cut:
        b.resize(damage);
        break;
      case Zeros:
        std::fill(b.begin() + damage, b.begin() + std::min(damage + 4096, b.size()), 0);
        break;
      case Bytes: {
        TBytes w = c.Written;
        if (w.empty())
          w.assign(other.begin() + other.size() / 2, other.begin() + other.size() / 2 + 4096);
        std::copy(w.begin(), w.begin() + std::min(w.size(), b.size() - damage), b.begin() + damage);
        break;
      }
      case Lengthen: {
        const uint32_t length = Be16(whole, damage) + 1;
        b[damage] = static_cast<uint8_t>(length >> 8);
        b[damage + 1] = static_cast<uint8_t>(length);
        break;
      }
    }
    // The place of the damage is the first byte that differs.
    size_t first = damage;
    if (c.How != Cut) {
      first = 0;
      while (first < b.size() && b[first] == whole[first]) ++first;
      ASSERT_LT(first, b.size()) << c.Description << ": nothing was changed";
    }
    const TVerdict v = Check(c.Type, b);
    EXPECT_EQ(v.Kind, TVerdictKind::Damaged) << c.Description;
    EXPECT_LE(v.DamagedFrom, first) << c.Description << ": " << v.Why;
    EXPECT_GE(v.DamagedFrom, c.Lowest(whole, first)) << c.Description << ": " << v.Why;
    EXPECT_FALSE(v.Why.empty()) << c.Description;
  }
}

// libjpeg-turbo decodes neither lossless nor 12-bit files: such a file is checked by its markers
// alone, not called damaged for what the decoder lacks.
TEST_F(ContentImages, AFrameTheDecoderDoesNotKnowIsCheckedByItsMarkers) {
  TBytes b = File("plain.jpg");
  const size_t sof = Find(b, "\xFF\xC0");
  ASSERT_LT(sof, b.size());
  b[sof + 1] = 0xC3;
  const TVerdict lossless = Check(TContentType::Jpeg, b);
  EXPECT_EQ(lossless.Kind, TVerdictKind::Whole) << lossless.Why;
  EXPECT_EQ(lossless.End, b.size());
  // The same file cut is still damaged by its markers.
  b.resize(b.size() - 100);
  EXPECT_EQ(Check(TContentType::Jpeg, b).Kind, TVerdictKind::Damaged);
}

TEST_F(ContentImages, NoFileOfOneTypeChecksWholeAsAnother) {
  const TContentType types[] = {TContentType::Jpeg, TContentType::Png, TContentType::Gif,
                                TContentType::Bmp, TContentType::Tiff};
  const char* names[] = {"plain.jpg", "picture.png", "animation.gif", "truecolor.bmp",
                         "strips.tif"};
  for (size_t f = 0; f < std::size(names); ++f) {
    const TBytes b = File(names[f]);
    for (size_t t = 0; t < std::size(types); ++t) {
      const TVerdict v = Check(types[t], b);
      EXPECT_EQ(v.Kind == TVerdictKind::Whole, f == t) << names[f] << " as " << TypeName(types[t]);
    }
  }
}

// A source that counts the bytes read from it.
class TCounting : public IByteSource {
 public:
  explicit TCounting(const TBytes& B) : memory_(B.data(), B.size()) {}
  uint64_t Size() const override { return memory_.Size(); }
  bool Read(uint64_t Offset, uint8_t* Buffer, size_t Count, size_t& Got) override {
    const bool ok = memory_.Read(Offset, Buffer, Count, Got);
    Read_ += Got;
    return ok;
  }
  uint64_t Read_ = 0;

 private:
  TMemorySource memory_;
};

// The content scan follows a JPEG's start through a free area as far as a file may go: when its
// scan runs into never-written space, the check stops there instead of reading all of it.
TEST_F(ContentImages, AScanRunningIntoZerosStopsThere) {
  const TBytes whole = File("plain.jpg");
  const size_t cut = whole.size() * 3 / 5;
  TBytes stretch(whole.begin(), whole.begin() + cut);
  stretch.resize(cut + (64u << 20), 0);
  TCounting source(stretch);
  const TVerdict v = CheckAs(TContentType::Jpeg, source);
  EXPECT_EQ(v.Kind, TVerdictKind::Damaged);
  EXPECT_LE(v.DamagedFrom, cut);
  EXPECT_EQ(v.DamagedFrom, LastCutBefore(whole, cut)) << v.Why;
  EXPECT_LT(source.Read_, cut + (4u << 20));
}

// A source that gives up reading after its first bytes, as a read the user aborted does.
class TGivingUp : public IByteSource {
 public:
  explicit TGivingUp(const TBytes& B) : b_(B) {}
  uint64_t Size() const override { return b_.size(); }
  bool Read(uint64_t Offset, uint8_t* Buffer, size_t Count, size_t& Got) override {
    Got = 0;
    if (Offset > 0) return false;
    Got = std::min(Count, size_t{16});
    std::copy(b_.begin(), b_.begin() + Got, Buffer);
    return true;
  }

 private:
  const TBytes& b_;
};

TEST_F(ContentImages, AReadGivenUpLeavesTheFileNotChecked) {
  for (const char* name :
       {"plain.jpg", "picture.png", "animation.gif", "truecolor.bmp", "strips.tif"}) {
    const TBytes b = File(name);
    TGivingUp source(b);
    TMemorySource memory(b.data(), b.size());
    const TVerdict v = CheckAs(DetectType(memory, name), source);
    EXPECT_EQ(VerdictText(v), "not checked") << name;
  }
}

TEST_F(ContentImages, TheTypeComesFromTheContentBeforeTheName) {
  const TBytes jpeg = File("plain.jpg");
  const std::string text = "Shopping list\nmilk, bread, eggs\n";
  const TBytes textBytes(text.begin(), text.end());
  TBytes unknown(4096);
  for (size_t i = 0; i < unknown.size(); ++i) unknown[i] = static_cast<uint8_t>(i * 7 + 3);
  unknown[0] = 0x00;
  unknown[1] = 0x01;
  const struct {
    const char* Description;
    const TBytes* Bytes;
    const char* Name;
    TContentType Expected;
  } cases[] = {
      {"a camera's name", &jpeg, "_MG_1234.JPG", TContentType::Jpeg},
      {"a JPEG with a wrong ending", &jpeg, "holiday.txt", TContentType::Jpeg},
      {"a deleted JPEG's short name", &jpeg, "_MG_1234", TContentType::Jpeg},
      {"text named .jpg", &textBytes, "notes.jpg", TContentType::Text},
      {"unknown bytes named .png", &unknown, "_ICTURE.PNG", TContentType::Png},
      {"unknown bytes without an ending", &unknown, "DATA", TContentType::Unknown},
  };
  for (const auto& c : cases) {
    TMemorySource source(c.Bytes->data(), c.Bytes->size());
    EXPECT_EQ(TypeName(DetectType(source, c.Name)), TypeName(c.Expected)) << c.Description;
  }
}

}  // namespace
