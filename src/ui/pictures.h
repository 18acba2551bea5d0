// The pictures of the folder tree, the file list and the speed buttons, drawn in code.
#pragma once

#include <QIcon>
#include <vector>

namespace qf {

// Indices of the folder images, shared by the tree and the list (3 and 4 are unused).
enum TFolderImage {
  fiFolderClosed = 0,
  fiFolderOpen = 1,
  fiDeletedFiles = 2,
  fiFile = 5,
  fiDeletedFolderClosed = 6,
  fiDeletedFolderOpen = 7,
  fiDeletedFile = 8,
  fiCount = 9
};

// One icon per index holding a 16 x 16 picture (ImageListSmallFolders) and a 32 x 32 one
// (ImageListLargeFolders); the view picks the size it shows.
const std::vector<QIcon>& FolderImages();

QIcon ParentFolderPicture();
QIcon SavePicture();

}  // namespace qf
