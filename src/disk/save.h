// Saving the selected files and folders of any volume into a folder of the ordinary file system
// (TCustomDrive::SaveSelection), and the names they get there.
#pragma once

#include <string>

#include "disk/filesystem.h"

namespace qf {

// The name an entry gets on the destination: MakeSafeFileName, with a log line when the name from
// the disk had to change.
std::string DestinationName(const std::string& Name);

}  // namespace qf
