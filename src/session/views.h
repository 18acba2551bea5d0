// The views of a volume a front end walks, as the desktop program's tree shows them: the folder
// tree from the root, "Deleted Files" (deleted entries and the folders leading to them), "Lost &
// Found" (the folders the lost-folder scan found) and "Found by content" (the files the content
// scan found).
#pragma once

#include <cstdint>
#include <optional>

#include "disk/filesystem.h"
#include "disk/ui_ports.h"
#include "session/session.h"

namespace qf::session {

TCustomDirectory* TopFolder(TVolume& V, TFindView View);

// Fills "Lost & Found" with the lost-folder scan over clusters First to Last (by default the
// volume's first and last), with the progress the host shows.
void FindLostFolders(TVolume& V, std::optional<uint32_t> First, std::optional<uint32_t> Last);

// Fills "Found by content" with the content scan over clusters First to Last (by default the
// volume's first and last), with the progress the host shows.
void FindByContent(TVolume& V, std::optional<uint32_t> First, std::optional<uint32_t> Last);

// What listings and reports call a view: "root", "deleted", "lost" or "carved".
const char* ViewName(TFindView View);

}  // namespace qf::session
