// The lost-folder scan: folders that no longer hang in the tree, found by their records.
#include "disk/fat/fatdirectory.h"
#include "io/statusdlg.h"

namespace qf {

void TFATdrive::FindLostDirs(TStatusDialog& Progress) {
  (void)Progress;
}

}  // namespace qf
