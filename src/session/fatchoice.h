// The FAT choice a file's data is read with (kModeAutomatic: the walk whose reading checks whole;
// 0: no FAT, one cluster after another; 1 and up: that FAT copy; kModeFreeClusters: only clusters
// the first FAT marks free), as every front end takes it from the user and picks it when the user
// does not.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "disk/filesystem.h"

namespace qf::session {

// "auto", "free", or a number of at most three digits below kModeFirstWalk; nothing for other
// text.
std::optional<uint8_t> ReadFatChoice(std::string_view Text);

// The choice when the user made none, for an entry shown in the deleted or lost view (Deleted)
// or in the folder tree.
uint8_t DefaultFatChoice(const TCustomDrive& Drive, bool Deleted);

// Whether the volume has what Choice reads from: a FAT copy it lacks would be read from whatever
// follows its FATs.
bool HasFatChoice(const TCustomDrive& Drive, uint8_t Choice);

}  // namespace qf::session
