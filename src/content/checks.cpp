#include "content/checks.h"

#include <magic.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "content/checkers.h"

namespace qf::content {

bool TMemorySource::Read(uint64_t Offset, uint8_t* Buffer, size_t Count, size_t& Got) {
  Got = 0;
  if (Offset >= size_) return true;
  Got = static_cast<size_t>(std::min<uint64_t>(Count, size_ - Offset));
  std::memcpy(Buffer, data_ + Offset, Got);
  return true;
}

namespace {

struct TTypeRow {
  TContentType Type;
  const char* Name;
  const char* Extension;
};

constexpr std::array<TTypeRow, 12> kTypes{{
    {TContentType::Unknown, "", ""},
    {TContentType::Jpeg, "jpeg", ".jpg"},
    {TContentType::Png, "png", ".png"},
    {TContentType::Gif, "gif", ".gif"},
    {TContentType::Bmp, "bmp", ".bmp"},
    {TContentType::Tiff, "tiff", ".tif"},
    {TContentType::Pdf, "pdf", ".pdf"},
    {TContentType::Zip, "zip", ".zip"},
    {TContentType::Mp4, "mp4", ".mp4"},
    {TContentType::Mp3, "mp3", ".mp3"},
    {TContentType::Text, "text", ".txt"},
    {TContentType::Rtf, "rtf", ".rtf"},
}};

const TTypeRow& RowOf(TContentType Type) {
  for (const TTypeRow& row : kTypes)
    if (row.Type == Type) return row;
  return kTypes[0];
}

// libmagic's MIME types for the types a check knows.
struct TMimeRow {
  const char* Mime;
  TContentType Type;
};
constexpr TMimeRow kMimes[] = {
    {"image/jpeg", TContentType::Jpeg},
    {"image/png", TContentType::Png},
    {"image/gif", TContentType::Gif},
    {"image/bmp", TContentType::Bmp},
    {"image/x-ms-bmp", TContentType::Bmp},
    {"image/tiff", TContentType::Tiff},
    {"application/pdf", TContentType::Pdf},
    {"application/zip", TContentType::Zip},
    {"application/epub+zip", TContentType::Zip},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", TContentType::Zip},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", TContentType::Zip},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
     TContentType::Zip},
    {"application/vnd.oasis.opendocument.text", TContentType::Zip},
    {"application/vnd.oasis.opendocument.spreadsheet", TContentType::Zip},
    {"application/vnd.oasis.opendocument.presentation", TContentType::Zip},
    {"application/java-archive", TContentType::Zip},
    {"video/mp4", TContentType::Mp4},
    {"video/quicktime", TContentType::Mp4},
    {"video/3gpp", TContentType::Mp4},
    {"video/3gpp2", TContentType::Mp4},
    {"audio/x-m4a", TContentType::Mp4},
    {"audio/mp4", TContentType::Mp4},
    {"audio/mpeg", TContentType::Mp3},
    {"text/rtf", TContentType::Rtf},
    {"text/plain", TContentType::Text},
};

// The name endings that stand for a type when the first bytes name none.
struct TEndingRow {
  const char* Ending;
  TContentType Type;
};
constexpr TEndingRow kEndings[] = {
    {".jpg", TContentType::Jpeg}, {".jpeg", TContentType::Jpeg}, {".jpe", TContentType::Jpeg},
    {".png", TContentType::Png},  {".gif", TContentType::Gif},   {".bmp", TContentType::Bmp},
    {".tif", TContentType::Tiff}, {".tiff", TContentType::Tiff}, {".pdf", TContentType::Pdf},
    {".zip", TContentType::Zip},  {".docx", TContentType::Zip},  {".xlsx", TContentType::Zip},
    {".pptx", TContentType::Zip}, {".odt", TContentType::Zip},   {".ods", TContentType::Zip},
    {".odp", TContentType::Zip},  {".epub", TContentType::Zip},  {".mp4", TContentType::Mp4},
    {".mov", TContentType::Mp4},  {".3gp", TContentType::Mp4},   {".m4a", TContentType::Mp4},
    {".m4v", TContentType::Mp4},  {".mp3", TContentType::Mp3},   {".txt", TContentType::Text},
    {".rtf", TContentType::Rtf},
};

struct TMagicClose {
  void operator()(magic_t Cookie) const { magic_close(Cookie); }
};

// One libmagic handle per thread: a handle is not to be shared between threads, and loading its
// database costs more than most checks.
magic_t Magic() {
  thread_local std::unique_ptr<std::remove_pointer_t<magic_t>, TMagicClose> cookie = [] {
    magic_t c = magic_open(MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_TAR |
                           MAGIC_NO_CHECK_ELF | MAGIC_NO_CHECK_CDF);
    if (c && magic_load(c, nullptr) != 0) {
      magic_close(c);
      c = nullptr;
    }
    return std::unique_ptr<std::remove_pointer_t<magic_t>, TMagicClose>(c);
  }();
  return cookie.get();
}

std::string Lower(std::string_view Text) {
  std::string out(Text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string_view TypeName(TContentType Type) {
  return RowOf(Type).Name;
}

std::string_view TypeExtension(TContentType Type) {
  return RowOf(Type).Extension;
}

std::string VerdictText(const TVerdict& Verdict) {
  switch (Verdict.Kind) {
    case TVerdictKind::Whole:
      return "whole";
    case TVerdictKind::Damaged:
      return "damaged from byte " + std::to_string(Verdict.DamagedFrom);
    case TVerdictKind::NotChecked:
      break;
  }
  return "not checked";
}

TContentType DetectType(IByteSource& Source, std::string_view Name) {
  // Enough for libmagic to tell the types apart: the ZIP-based office formats name themselves in
  // their first member.
  std::array<uint8_t, 8192> head{};
  size_t got = 0;
  if (Source.Read(0, head.data(), head.size(), got) && got > 0) {
    if (magic_t cookie = Magic()) {
      if (const char* mime = magic_buffer(cookie, head.data(), got)) {
        for (const TMimeRow& row : kMimes)
          if (std::strcmp(mime, row.Mime) == 0) return row.Type;
      }
    }
  }
  const std::string name = Lower(Name);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return TContentType::Unknown;
  const std::string_view ending = std::string_view(name).substr(dot);
  for (const TEndingRow& row : kEndings)
    if (ending == row.Ending) return row.Type;
  return TContentType::Unknown;
}

TVerdict CheckAs(TContentType Type, IByteSource& Source) {
  TVerdict verdict;
  switch (Type) {
    case TContentType::Jpeg:
      verdict = CheckJpeg(Source);
      break;
    case TContentType::Png:
      verdict = CheckPng(Source);
      break;
    case TContentType::Gif:
      verdict = CheckGif(Source);
      break;
    case TContentType::Bmp:
      verdict = CheckBmp(Source);
      break;
    case TContentType::Tiff:
      verdict = CheckTiff(Source);
      break;
    case TContentType::Pdf:
      verdict = CheckPdf(Source);
      break;
    case TContentType::Zip:
      verdict = CheckZip(Source);
      break;
    case TContentType::Mp4:
      verdict = CheckMp4(Source);
      break;
    case TContentType::Mp3:
      verdict = CheckMp3(Source);
      break;
    case TContentType::Text:
      verdict = CheckText(Source);
      break;
    case TContentType::Rtf:
      verdict = CheckRtf(Source);
      break;
    case TContentType::Unknown:
      break;
  }
  verdict.Type = Type;
  return verdict;
}

TVerdict CheckContent(IByteSource& Source, std::string_view Name) {
  return CheckAs(DetectType(Source, Name), Source);
}

TContentType StartOfFile(const uint8_t* Bytes, size_t Count) {
  auto starts = [&](std::string_view Magic) {
    return Count >= Magic.size() && std::memcmp(Bytes, Magic.data(), Magic.size()) == 0;
  };
  if (starts("\xFF\xD8\xFF")) return TContentType::Jpeg;
  if (starts("\x89PNG\r\n\x1A\n")) return TContentType::Png;
  if (starts("GIF87a") || starts("GIF89a")) return TContentType::Gif;
  if (starts("%PDF-")) return TContentType::Pdf;
  if (starts(std::string_view("PK\x03\x04", 4))) return TContentType::Zip;
  // An MP4 or QuickTime file opens with a box whose type is "ftyp".
  if (Count >= 12 && std::memcmp(Bytes + 4, "ftyp", 4) == 0) return TContentType::Mp4;
  return TContentType::Unknown;
}

}  // namespace qf::content
