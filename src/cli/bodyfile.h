// Entries as lines of The Sleuth Kit's body file, the input of mactime and the timeline tools
// built on it: MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime.
#pragma once

#include <string>

#include "disk/ui_ports.h"

namespace qf::cli {

// The line for Entry (a FAT file or folder) shown under Path. Deleted entries are marked
// " (deleted)" after the name as fls marks them; times are seconds since 1970 read as the
// machine's local time, as FAT keeps local time and fls reads it; the inode column holds the start
// cluster. Empty for anything that is no FAT file or folder.
std::string BodyFileLine(const std::string& Path, TObject* Entry);

}  // namespace qf::cli
