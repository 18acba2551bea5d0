// Verifying an EnCase image: its whole media hashed and compared with the hashes the acquisition
// stored in it, and what this run learnt of each image, for the places that show it.
#include <libewf.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "io/ports.h"
#include "io/sources/ewf_handle.h"
#include "io/sources/sources.h"
#include "io/sources/verify.h"
#include "io/statusdlg.h"

namespace qf {

namespace {

// Each byte becomes two lower-case digits, high half first, so byte 0xA5 gives "a5" and Length
// bytes give 2 × Length characters.
std::string Hex(const uint8_t* Bytes, size_t Length) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < Length; ++i) {
    s += digits[Bytes[i] >> 4];
    s += digits[Bytes[i] & 15];
  }
  return s;
}

// A hash the acquisition stored, as lower-case hexadecimal digits; "" when it stored none.
std::string StoredHash(libewf_handle_t* Handle, bool Md5) {
  // The buffer fits SHA-1's 20 bytes and MD5 uses its first 16; it starts zeroed so that a hash
  // left all zeros reads as "none stored".
  uint8_t bytes[20] = {};
  const size_t length = Md5 ? 16 : 20;
  const int got = Md5 ? libewf_handle_get_md5_hash(Handle, bytes, length, nullptr)
                      : libewf_handle_get_sha1_hash(Handle, bytes, length, nullptr);
  if (got != 1 || std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; })) return "";
  return Hex(bytes, length);
}

// Owns one OpenSSL digest context for its lifetime. Final gives the digest in hex, or "" when
// finishing fails.
struct TEvpContext {
  EVP_MD_CTX* Md = EVP_MD_CTX_new();
  ~TEvpContext() { EVP_MD_CTX_free(Md); }
  std::string Final() {
    uint8_t bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    return EVP_DigestFinal_ex(Md, bytes, &length) == 1 ? Hex(bytes, length) : "";
  }
};

}  // namespace

namespace {

// The verifications made in this run, by image path, for the tooltip.
std::mutex g_verifiedLock;
// The latest result for each path; verifying the same path again replaces it.
std::map<std::string, TImageVerification::TResult> g_verified;
// The problem text for each path, stored together with its result so VerificationSummary can show
// it without recomputing.
std::map<std::string, std::string> g_verifiedProblem;

TImageVerification Verify(const std::string& Path);

}  // namespace

// The long read runs outside the lock. The result and its text are then stored together under the
// lock, so readers never see one without the other.
TImageVerification VerifyImage(const std::string& Path) {
  TImageVerification v = Verify(Path);
  const std::lock_guard<std::mutex> lock(g_verifiedLock);
  g_verified[Path] = v.Result;
  g_verifiedProblem[Path] = VerificationProblem(v);
  return v;
}

// True only for a regular file that ContainerOf takes for an EnCase image; a block device or a
// path stat cannot reach gives false.
bool IsEnCaseImage(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ContainerOf(Path) == TContainer::Ewf;
}

// A path never verified, or whose latest run was cancelled, counts as not done.
bool VerificationDone(const std::string& Path) {
  const std::lock_guard<std::mutex> lock(g_verifiedLock);
  const auto found = g_verified.find(Path);
  return found != g_verified.end() && found->second != TImageVerification::Cancelled;
}

std::string VerificationSummary(const std::string& Path) {
  if (!IsEnCaseImage(Path)) return "";
  const std::lock_guard<std::mutex> lock(g_verifiedLock);
  const auto found = g_verified.find(Path);
  if (found == g_verified.end()) return "EnCase image, not verified";
  switch (found->second) {
    case TImageVerification::Verified:
      return "EnCase image, verified: its media has the hashes stored in it";
    case TImageVerification::Cancelled:
      return "EnCase image, not verified (cancelled)";
    default:
      // Every stored result has its text stored beside it by VerifyImage, so this lookup finds an
      // existing entry.
      return "EnCase image: " + g_verifiedProblem[Path];
  }
}

// A mismatch is reported only for a hash the image stored. For example, a differing MD5 plus 2
// checksum runs gives "the media does not verify: its MD5 differs from the one stored; 2 run(s) of
// chunks fail their checksums".
std::string VerificationProblem(const TImageVerification& V) {
  switch (V.Result) {
    case TImageVerification::Verified:
      return "";
    case TImageVerification::Failed: {
      std::string what;
      if (!V.StoredMd5.empty() && V.StoredMd5 != V.Md5) what = "its MD5";
      if (!V.StoredSha1.empty() && V.StoredSha1 != V.Sha1)
        what += what.empty() ? "its SHA-1" : " and SHA-1";
      if (!what.empty()) what += " differs from the one stored";
      if (!V.ChecksumErrors.empty())
        what += (what.empty() ? "" : "; ") + std::to_string(V.ChecksumErrors.size()) +
                " run(s) of chunks fail their checksums";
      return "the media does not verify: " + what;
    }
    case TImageVerification::NoStoredHash:
      return "the image keeps no MD5 or SHA-1 of its media to verify it against";
    case TImageVerification::Cancelled:
      return "cancelled";
    // Unreadable, CannotOpen and NotEnCase carry the text Verify put in Reason.
    default:
      return V.Reason;
  }
}

namespace {

TImageVerification Verify(const std::string& Path) {
  TImageVerification v;
  if (ContainerOf(Path) != TContainer::Ewf) {
    v.Result = TImageVerification::NotEnCase;
    v.Reason = Path + ": is no EnCase image; only those keep the hashes of what they hold";
    return v;
  }
  // On failure OpenEwfHandle leaves its own text in v.Reason.
  libewf_handle_t* handle = OpenEwfHandle(Path, v.Reason);
  if (!handle) {
    v.Result = TImageVerification::CannotOpen;
    return v;
  }
  // A chunk that fails its checksum is hashed as it is stored, as ewfverify hashes it, not as the
  // zeros a read of it gives elsewhere.
  libewf_handle_set_read_zero_chunk_on_error(handle, 0, nullptr);
  v.StoredMd5 = StoredHash(handle, true);
  v.StoredSha1 = StoredHash(handle, false);
  size64_t size = 0;
  libewf_handle_get_media_size(handle, &size, nullptr);
  v.MediaBytes = size;
  size32_t chunk = 0;
  // A chunk size that cannot be read or lies outside 1 byte to 16 MiB falls back to 32768. This
  // value sets both the buffer and the read unit.
  if (libewf_handle_get_chunk_size(handle, &chunk, nullptr) != 1 || chunk == 0 ||
      chunk > (1u << 24))
    chunk = 32768;
  TEvpContext md5, sha1;
  EVP_DigestInit_ex(md5.Md, EVP_md5(), nullptr);
  EVP_DigestInit_ex(sha1.Md, EVP_sha1(), nullptr);

  TStatusDialog& progress = ProgressDialog();
  progress.Start("Verifying - wait...", Path, "", "", "", true, true);
  // The bar counts chunks: 32 bits of them reach far past any image.
  const uint64_t chunks = (size + chunk - 1) / chunk;
  progress.Total = static_cast<uint32_t>(std::min<uint64_t>(chunks, UINT32_MAX));
  progress.Step = 1;
  progress.Interval = 500;
  progress.Show();
  std::vector<uint8_t> buffer(chunk);
  uint64_t offset = 0;
  while (offset < size) {
    // Messages are processed only when an update is due. That lets a cancel clicked in the dialog
    // reach the check below without slowing every chunk.
    if (progress.UpdateDue()) {
      progress.SetTexts(
          "Verifying - wait...", Path,
          "Read " + std::to_string(offset >> 20) + " of " + std::to_string(size >> 20) + " MB");
      ProcessPendingMessages();
    }
    if (progress.Cancelled || ReadsCancelled()) {
      v.Result = TImageVerification::Cancelled;
      break;
    }
    // A whole chunk each time, except the remainder at the end of the media.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, size - offset));
    const ssize_t got =
        libewf_handle_read_random(handle, buffer.data(), n, static_cast<off64_t>(offset), nullptr);
    // A short read or an error stops hashing. The offset named is the first byte that was not
    // hashed.
    if (got != static_cast<ssize_t>(n)) {
      v.Result = TImageVerification::Unreadable;
      v.Reason = Path + ": the media cannot be read at byte " + std::to_string(offset);
      break;
    }
    EVP_DigestUpdate(md5.Md, buffer.data(), n);
    EVP_DigestUpdate(sha1.Md, buffer.data(), n);
    offset += n;
    progress.StepProgress();
  }
  progress.Hide();
  // Records how far hashing got, including for cancelled and unreadable runs.
  v.BytesRead = offset;
  uint32_t errors = 0;
  // Checksum error runs are gathered whatever the outcome; a run libewf cannot describe is
  // skipped.
  if (libewf_handle_get_number_of_checksum_errors(handle, &errors, nullptr) == 1) {
    for (uint32_t i = 0; i < errors; ++i) {
      uint64_t start = 0, count = 0;
      if (libewf_handle_get_checksum_error(handle, i, &start, &count, nullptr) == 1)
        v.ChecksumErrors.push_back({start, count});
    }
  }
  // The handle is released before the early return, so cancelled and unreadable runs free it too.
  libewf_handle_close(handle, nullptr);
  libewf_handle_free(&handle, nullptr);
  // The digests would cover only part of the media, so Md5 and Sha1 stay empty here.
  if (v.Result == TImageVerification::Cancelled || v.Result == TImageVerification::Unreadable)
    return v;
  v.Md5 = md5.Final();
  v.Sha1 = sha1.Final();
  // A chunk that fails its own checksum is damage whether or not a hash of the whole was kept.
  if ((!v.StoredMd5.empty() && v.StoredMd5 != v.Md5) ||
      (!v.StoredSha1.empty() && v.StoredSha1 != v.Sha1) || !v.ChecksumErrors.empty())
    v.Result = TImageVerification::Failed;
  else if (v.StoredMd5.empty() && v.StoredSha1.empty())
    v.Result = TImageVerification::NoStoredHash;
  else
    v.Result = TImageVerification::Verified;
  return v;
}

}  // namespace

// Cancelled, and any value not listed, falls through to "cancelled".
const char* VerificationText(TImageVerification::TResult Result) {
  switch (Result) {
    case TImageVerification::Verified:
      return "verified";
    case TImageVerification::Failed:
      return "failed";
    case TImageVerification::NoStoredHash:
      return "no stored hash";
    case TImageVerification::Unreadable:
      return "unreadable";
    case TImageVerification::CannotOpen:
      return "cannot be opened";
    case TImageVerification::NotEnCase:
      return "not an EnCase image";
    case TImageVerification::Cancelled:
      break;
  }
  return "cancelled";
}

}  // namespace qf
