// The account make_fixtures.sh writes of every entry it put on the fixture volumes, taken from
// mtools before anything was deleted: what a listing of the images must show.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qf::test {

struct TManifestRow {
  std::string Image, Path, Type;
  bool Deleted = false;
  uint32_t Size = 0, StartCluster = 0;
  // "likely", "unlikely" or empty for a live entry; the file that holds the entry's bytes.
  std::string Recovery, Content;
};

inline std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> out;
  std::stringstream in(Line);
  std::string part;
  while (std::getline(in, part, '\t')) out.push_back(part);
  return out;
}

// The rows of Image ("fat12", ...) in the manifest file File; none when it cannot be read.
inline std::vector<TManifestRow> ReadManifest(const std::string& File, const std::string& Image) {
  std::ifstream in(File);
  std::string line;
  std::getline(in, line);  // the header
  std::vector<TManifestRow> rows;
  while (std::getline(in, line)) {
    const auto f = SplitTabs(line);
    if (f.size() != 8 || f[0] != Image) continue;
    rows.push_back({f[0], f[1], f[2], f[3] == "1", static_cast<uint32_t>(std::stoul(f[4])),
                    static_cast<uint32_t>(std::stoul(f[5])), f[6], f[7]});
  }
  return rows;
}

}  // namespace qf::test
