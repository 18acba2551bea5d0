// `quillfern-cli verify IMAGE`, and what a recovery's report says of its image.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "io/sources/verify.h"

namespace qf {
class TCustomDrive;
}

namespace qf::cli {

// Verifies Image and prints what was compared (JSON with Json); the exit status: 0 verified, 1
// not (or nothing to compare with), 130 cancelled.
int CommandVerify(const std::string& Image, bool Json);

// Verifies the image Drive is read from, for the report of a recovery: an EnCase image that does
// not verify, or cannot be read through, is said on stderr and sets Failed. Other images are
// not read (NotEnCase).
TImageVerification VerifyForReport(const TCustomDrive& Drive, bool& Failed);

// The verification as the report of a recovery records it.
nlohmann::ordered_json VerificationJson(const TImageVerification& V);

}  // namespace qf::cli
