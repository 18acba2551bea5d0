// UTF-8 as the engine reads and writes it: the one decoder of its sequences, and the encoders of
// the names a disk stores in UTF-16. All of them are total: any input gives a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qf {

// The length of the well-formed UTF-8 sequence that starts at Pos, or 0 when none does (a
// continuation byte, an overlong form, an encoded surrogate, a sequence cut short or past
// U+10FFFF).
size_t Utf8SequenceLength(std::string_view Text, size_t Pos);

// The bytes of the character that starts at Pos: a whole well-formed sequence, or one byte where
// the bytes there form none, so that any byte string splits into characters without losing a
// byte.
size_t Utf8CharacterLength(std::string_view Text, size_t Pos);

// Appends the character Code (a Unicode scalar value) to Out in UTF-8.
void AppendUtf8(std::string& Out, uint32_t Code);

// UTF-16 to UTF-8, ending before the first 0 character. Surrogate pairs are joined; a surrogate
// without its partner becomes U+FFFD.
std::string Ucs2ToUtf8(const uint16_t* chars, size_t count);

// The low byte of each of up to Count characters, ending before the first 0 character.
std::string LongNameToText(const uint16_t* Characters, int Count);

// Number of characters in a UTF-8 text, each invalid byte counting as one character.
size_t Utf8Length(const std::string& Text);

// Text with every byte that does not belong to a well-formed UTF-8 sequence (overlong forms and
// encoded surrogates included) replaced by U+FFFD, for output that must be valid UTF-8.
std::string ToValidUtf8(const std::string& Text);

}  // namespace qf
