#include "io/text/codepage.h"

#include <iconv.h>

namespace qf {

namespace {

const char* ConverterName(int Number) {
  switch (Number) {
    case 437:
      return "CP437";
    case 850:
      return "CP850";
    case 1252:
      return "CP1252";
    default:
      return nullptr;
  }
}

}  // namespace

TCodePage::TCodePage(int Number) {
  for (unsigned b = 0; b < 0x80; ++b) utf8_[b] = std::string(1, static_cast<char>(b));
  const char* name = ConverterName(Number);
  // glibc's converters are part of the C library itself; without one, every byte from 0x80 up
  // reads as the character that stands for one the program cannot name.
  const iconv_t converter = name ? iconv_open("UTF-8", name) : reinterpret_cast<iconv_t>(-1);
  for (unsigned b = 0x80; b < 0x100; ++b) {
    char in = static_cast<char>(b);
    char out[8];
    char* inPtr = &in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const bool converted = converter != reinterpret_cast<iconv_t>(-1) &&
                           iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1);
    utf8_[b] = converted ? std::string(out, sizeof out - outLeft) : std::string("\xEF\xBF\xBD");
    if (converter != reinterpret_cast<iconv_t>(-1))
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
}

const TCodePage* FindCodePage(int Number) {
  static const TCodePage cp437(437), cp850(850), cp1252(1252);
  switch (Number) {
    case 437:
      return &cp437;
    case 850:
      return &cp850;
    case 1252:
      return &cp1252;
    default:
      return nullptr;
  }
}

std::string Cp437ToUtf8(const std::string& bytes) {
  const TCodePage& page = *FindCodePage(437);
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) text += page[static_cast<unsigned char>(c)];
  return text;
}

}  // namespace qf
