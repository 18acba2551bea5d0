// The pictures of the folder tree, the file list, the speed buttons and the drives, drawn in code.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <vector>

#include "disk/ui_ports.h"

namespace qf {

// One icon per index holding a 16 x 16 picture (ImageListSmallFolders) and a 32 x 32 one
// (ImageListLargeFolders); the view picks the size it shows.
const std::vector<QIcon>& FolderImages();

QIcon ParentFolderPicture();
QIcon SavePicture();

// Indices into the system information form's ImageListDrives, which the Mount Volume dialog
// shows beside each device and volume.
enum TDriveImage { diRemovable = 0, diFixed = 1, diCdRom = 2, diRemote = 3 };

// The drive pictures themselves, drawn rather than shipped as files.
QPixmap DrawDrivePicture(TDriveImage Kind);

}  // namespace qf
