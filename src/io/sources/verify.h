// Verifying an image against the hashes its acquisition stored: the media read through, from the
// first byte to the last, hashed with MD5 and SHA-1 and compared, as ewfverify does. Only EnCase
// images keep such hashes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qf {

struct TImageVerification {
  enum TResult : uint8_t {
    Verified,      // every stored hash matches, and no chunk failed its checksum
    Failed,        // a stored hash differs, or a chunk failed its checksum
    NoStoredHash,  // read through, but the image keeps no hash to compare with
    Unreadable,    // the media could not be read through (Reason)
    CannotOpen,    // refused when opened (Reason)
    NotEnCase,     // not an EnCase image: nothing to compare with
    Cancelled
  };
  TResult Result = NotEnCase;
  std::string Reason;
  // Lower-case hexadecimal; the stored ones are "" when the image keeps none.
  std::string StoredMd5, StoredSha1, Md5, Sha1;
  uint64_t MediaBytes = 0;
  uint64_t BytesRead = 0;
  // The runs of sectors whose chunks failed their checksums: (first sector, count).
  std::vector<std::pair<uint64_t, uint64_t>> ChecksumErrors;
};

// Reads the whole media of the EnCase image Path with the progress dialog (ProgressDialog(),
// whose Cancel stops it) and compares its hashes with the stored ones. Never throws.
TImageVerification VerifyImage(const std::string& Path);

// "verified", "failed", "no stored hash", "unreadable", "cannot be opened", "not an EnCase image"
// or "cancelled".
const char* VerificationText(TImageVerification::TResult Result);

// What is wrong, in one line, when the image did not verify; "" when it did.
std::string VerificationProblem(const TImageVerification& V);

// Whether Path is the first segment file of an EnCase image.
bool IsEnCaseImage(const std::string& Path);

// Whether Path was verified to an outcome (not cancelled) in this run.
bool VerificationDone(const std::string& Path);

// One line on Path for the desktop program's tooltip of its volumes: "" when it is no EnCase
// image, else the outcome of the last verification of it in this run, or that none was made.
std::string VerificationSummary(const std::string& Path);

}  // namespace qf
