// The report of a recovery a forensic user keeps: every file saved, with where it came from, where
// it went and the hashes of what was written, and everything not saved, with why.
#pragma once

#include <string>

#include "io/save/destination.h"
#include "io/sources/verify.h"

namespace qf::cli {

struct TReportHeader {
  std::string Volume;
  // "deleted", "lost" or "root".
  std::string View;
  // The name of the view's top folder, which the sources' paths begin with.
  std::string TopName;
  std::string Destination;
  bool Cancelled = false;
  // Whether the image read is the one acquired.
  TImageVerification Verification;
};

// The report as JSON text.
std::string RecoveryReport(const TReportHeader& Header, const TSaveRun& Run);

}  // namespace qf::cli
