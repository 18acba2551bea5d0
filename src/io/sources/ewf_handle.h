// An EnCase image's libewf handle, opened after the checks that make what it reads trustworthy;
// shared by the units that open and verify images.
#pragma once

#include <libewf.h>

#include <string>

namespace qf {

// Opens the set whose first segment is Path once its segment files pass the checks made when an
// image is opened; nullptr with Error ("PATH: reason") when it cannot be opened or read truly.
libewf_handle_t* OpenEwfHandle(const std::string& Path, std::string& Error);

}  // namespace qf
