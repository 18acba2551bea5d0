// The pictures of the folder tree, the file list and the speed buttons, drawn in code.
#pragma once

#include <QIcon>
#include <vector>

#include "disk/ui_ports.h"

namespace qf {

// One icon per index holding a 16 x 16 picture (ImageListSmallFolders) and a 32 x 32 one
// (ImageListLargeFolders); the view picks the size it shows.
const std::vector<QIcon>& FolderImages();

QIcon ParentFolderPicture();
QIcon SavePicture();

}  // namespace qf
