// Paths in a view of a volume as the command line takes and prints them: "/" or "\\" between
// display names, "/" alone for the view's top folder, NAME#N for the N-th entry shown as NAME.
// A "/" or "\\" inside a name (a damaged or hostile record) is written "\\x2F" or "\\x5C".
#pragma once

#include <string>
#include <vector>

#include "disk/filesystem.h"

namespace qf::session {

std::vector<std::string> SplitPath(const std::string& Path);
// The display name of a folder or file; "" for anything else.
std::string NameOf(TObject* Entry);
// Finds an entry by its display path below the top folder; the top folder itself for "/". A
// name is matched exactly first, then without regard to letter case when that is unambiguous.
// Folders on the way are read in the deleted view when Deleted is set. Nullptr with Error when
// the path leads nowhere.
TObject* Resolve(TCustomDirectory* Top, const std::string& Path, bool Deleted, std::string& Error);
// "/" then the folder names and the entry's own name, from the top folder down.
std::string DisplayPath(TObject* Entry, const TCustomDirectory* Top);

}  // namespace qf::session
