#include "io/text/utf8.h"

#include <algorithm>

namespace qf {

namespace {

bool IsContinuation(std::string_view s, size_t pos, unsigned char low, unsigned char high) {
  if (pos >= s.size()) return false;
  const auto b = static_cast<unsigned char>(s[pos]);
  return b >= low && b <= high;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return IsContinuation(s, pos + 1, 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    // No overlong forms after 0xE0, no surrogates after 0xED.
    const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b == 0xED ? 0x9F : 0xBF;
    return IsContinuation(s, pos + 1, low, high) && IsContinuation(s, pos + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    // No overlong forms after 0xF0, nothing past U+10FFFF after 0xF4.
    const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
    return IsContinuation(s, pos + 1, low, high) && IsContinuation(s, pos + 2, 0x80, 0xBF) &&
                   IsContinuation(s, pos + 3, 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

size_t Utf8CharacterLength(std::string_view Text, size_t Pos) {
  return std::max<size_t>(1, Utf8SequenceLength(Text, Pos));
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string LongNameToText(const uint16_t* Characters, int Count) {
  std::string text;
  if (!Characters) return text;
  for (int i = 0; i < Count && Characters[i] != 0; ++i)
    text += static_cast<char>(Characters[i] & 0xFF);
  return text;
}

size_t Utf8Length(const std::string& Text) {
  size_t characters = 0;
  for (size_t pos = 0; pos < Text.size(); pos += Utf8CharacterLength(Text, pos)) ++characters;
  return characters;
}

std::string Ucs2ToUtf8(const uint16_t* chars, size_t count) {
  std::string text;
  if (!chars) return text;
  constexpr uint32_t kReplacement = 0xFFFD;
  for (size_t i = 0; i < count && chars[i] != 0; ++i) {
    const uint32_t c = chars[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      const uint32_t low = i + 1 < count ? chars[i + 1] : 0;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(text, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
      } else {
        AppendUtf8(text, kReplacement);
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      AppendUtf8(text, kReplacement);
    } else {
      AppendUtf8(text, c);
    }
  }
  return text;
}

std::string ToValidUtf8(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t pos = 0; pos < Text.size();) {
    const size_t len = Utf8CharacterLength(Text, pos);
    if (len == 1 && static_cast<unsigned char>(Text[pos]) >= 0x80)
      out += "\xEF\xBF\xBD";
    else
      out.append(Text, pos, len);
    pos += len;
  }
  return out;
}

}  // namespace qf
