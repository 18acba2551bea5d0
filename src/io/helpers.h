// Small text and file-system routines shared by the engine and the front ends. All of them are
// total: any input gives a result, none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Names handled with these routines are UTF-8 and come from the code pages of io/text.
#include "io/text/codepage.h"
#include "io/text/utf8.h"

namespace qf {

// Wildcard match of a whole name. Star matches any run of characters, the empty run included,
// but a Star that is followed by more pattern needs at least one character of text left; AnyChar
// matches exactly one character. Without CaseSensitive only a-z and A-Z are folded. A character
// is one UTF-8 sequence, or one byte where the text is not valid UTF-8.
bool MatchWildcard(const std::string& Text, const std::string& Pattern, char AnyChar, char Star,
                   bool CaseSensitive);

std::string UIntToText(uint32_t Value);
std::string ByteToHex(uint8_t Value);   // two upper-case hex digits
std::string WordToHex(uint16_t Value);  // four upper-case hex digits, high byte first
// Decimal with a comma between each group of three digits: "13,850".
std::string GroupedNumber(uint64_t Value);
// A size as a person reads it: "512 bytes", "1.4 KB", "317 MB", "2,048 GB" (units of 1024; one
// decimal below 10 of a unit, none above).
std::string SizeText(uint64_t Bytes);

// Replaces the middle folders of a backslash-separated display path by "..." so that the path
// fits in Limit characters where it can; the drive part and the last part always stay.
std::string ShortenPath(const std::string& Path, int Limit);

// The mount point of the file system that holds Path, or would hold it once created ("/",
// "/home", ...). Empty when Path is empty.
std::string DriveRoot(const std::string& Path);

// Bytes an unprivileged user may still write on the file system at Root; 0 when it cannot be
// queried.
uint64_t DriveFreeBytes(const std::string& Root);

// A name read from a disk, made safe to create inside a destination folder: no "/", NUL or
// control characters (C0, DEL and C1, U+0080 to U+009F, or a stray byte of that range), never
// empty, "." or "..", at most 255 bytes with a short extension kept.
std::string MakeSafeFileName(const std::string& Name);

// A name as one step of a path that separates names with "/" or "\": a "/" or "\" inside the
// name becomes "\x2F" or "\x5C", so that the path leads back to the entry.
std::string PathStep(const std::string& Name);

}  // namespace qf
