#include "cli/verify.h"

#include <iostream>

#include "cli/options.h"
#include "disk/filesystem.h"
#include "io/helpers.h"
#include "io/platform/platform.h"

namespace qf::cli {

nlohmann::ordered_json VerificationJson(const TImageVerification& V) {
  using json = nlohmann::ordered_json;
  auto orNull = [](const std::string& s) -> json {
    if (s.empty()) return nullptr;
    return s;
  };
  json errors = json::array();
  for (const auto& [first, count] : V.ChecksumErrors)
    errors.push_back({{"first_sector", first}, {"sectors", count}});
  json result = {{"result", VerificationText(V.Result)},
                 {"verified", V.Result == TImageVerification::Verified},
                 {"media_bytes", V.MediaBytes},
                 {"stored_md5", orNull(V.StoredMd5)},
                 {"md5", orNull(V.Md5)},
                 {"stored_sha1", orNull(V.StoredSha1)},
                 {"sha1", orNull(V.Sha1)},
                 {"checksum_errors", errors}};
  if (const std::string p = VerificationProblem(V); !p.empty()) result["reason"] = ToValidUtf8(p);
  return result;
}

int CommandVerify(const std::string& Image, bool Json) {
  const TImageVerification v = VerifyImage(Image);
  if (Json) {
    nlohmann::ordered_json out = {{"image", ToValidUtf8(Image)}};
    out.update(VerificationJson(v));
    std::cout << out.dump() << '\n';
  } else if (v.Result != TImageVerification::CannotOpen &&
             v.Result != TImageVerification::NotEnCase &&
             v.Result != TImageVerification::Cancelled) {
    // The figures ewfverify prints, one to a line, name and value separated by a tab.
    auto hash = [](const std::string& s) { return s.empty() ? std::string("none") : s; };
    std::cout << "media\t" << v.MediaBytes << " bytes\n";
    std::cout << "MD5 stored\t" << hash(v.StoredMd5) << '\n';
    std::cout << "MD5 computed\t" << hash(v.Md5) << '\n';
    std::cout << "SHA-1 stored\t" << hash(v.StoredSha1) << '\n';
    std::cout << "SHA-1 computed\t" << hash(v.Sha1) << '\n';
    for (const auto& [first, count] : v.ChecksumErrors)
      std::cout << "checksum error\tsectors " << first << " to " << first + count - 1 << '\n';
    std::cout << "result\t" << VerificationText(v.Result) << '\n';
  }
  std::cout.flush();
  if (v.Result == TImageVerification::Cancelled) {
    std::cerr << "quillfern-cli: cancelled\n";
    return kExitCancelled;
  }
  if (v.Result == TImageVerification::Verified) return kExitOk;
  const bool named = v.Result == TImageVerification::CannotOpen ||
                     v.Result == TImageVerification::NotEnCase ||
                     v.Result == TImageVerification::Unreadable;
  std::cerr << "quillfern-cli: "
            << TerminalSafe(named ? v.Reason : Image + ": " + VerificationProblem(v)) << '\n';
  return kExitFailed;
}

TImageVerification VerifyForReport(const TCustomDrive& Drive, bool& Failed) {
  Failed = false;
  const TDevice* device = Drive.Device;
  const std::string path = device ? DevicePath(*device) : std::string();
  TImageVerification v = VerifyImage(path);
  switch (v.Result) {
    case TImageVerification::Failed:
      Failed = true;
      std::cerr << "quillfern-cli: " << TerminalSafe(path + ": " + VerificationProblem(v)) << '\n';
      break;
    case TImageVerification::Unreadable:
    case TImageVerification::CannotOpen:
      Failed = true;
      std::cerr << "quillfern-cli: " << TerminalSafe(v.Reason) << '\n';
      break;
    default:
      break;
  }
  return v;
}

}  // namespace qf::cli
