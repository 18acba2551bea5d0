// Checking a file's content by the structure of its type, reading only as far as the check must.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/source.h"
#include "content/verdict.h"

namespace qf::content {

// The file's type from its first bytes, and where they tell nothing, from the ending of its name
// (a deleted short name has lost its first letter, never its extension).
TContentType DetectType(IByteSource& Source, std::string_view Name);

// Checks Source as a file of Type from its byte 0: Whole with End when the structure holds to its
// end within Source's size, Damaged from the first byte where it does not, NotChecked for a type
// without a check or when reading was given up.
TVerdict CheckAs(TContentType Type, IByteSource& Source);

// DetectType, then CheckAs.
TVerdict CheckContent(IByteSource& Source, std::string_view Name);

// For the content scan: the type whose file begins with these bytes (the start of a cluster),
// among the types the scan looks for; Unknown for none. Count is at least 512 where the volume
// has that many.
TContentType StartOfFile(const uint8_t* Bytes, size_t Count);

}  // namespace qf::content
