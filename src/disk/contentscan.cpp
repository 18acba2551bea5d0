// The content scan: finding files by the starts of their types in free clusters no entry claims.
#include "disk/filesystem.h"

namespace qf {

// Not written yet: nothing is found.
void TCustomDrive::FindByContent(TStatusDialog&) {}

}  // namespace qf
