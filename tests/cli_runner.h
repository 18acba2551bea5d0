// Runs quillfern-cli as a user would, for the tests of the command line.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qf::test {

// A file the fixture script made, by its name.
inline std::string Fixture(const std::string& Name) {
  return std::string(QF_FIXTURE_DIR) + "/" + Name;
}

inline std::string ReadAll(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of the test's own under the temporary folder, named by Prefix, the process and the
// running test, so that tests run side by side never share one. It is not made here.
inline std::filesystem::path TestFolder(const std::string& Prefix) {
  return std::filesystem::temp_directory_path() /
         (Prefix + std::to_string(getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// The names inside a folder, links not followed, sorted; folders end in "/".
inline std::vector<std::string> FolderListing(const std::filesystem::path& Dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(Dir, ec);
       !ec && it != std::filesystem::end(it); it.increment(ec)) {
    std::string name = it->path().lexically_relative(Dir).string();
    if (it->is_directory() && !it->is_symlink()) name += "/";
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// No byte a terminal acts on: C0 controls other than the tab and the line feed, DEL, and the C1
// controls as UTF-8 writes them (0xC2 0x80 to 0xC2 0x9F).
inline bool TerminalClean(const std::string& Text) {
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < Text.size() && static_cast<unsigned char>(Text[i + 1]) < 0xA0)
      return false;
  }
  return true;
}

inline size_t LineCount(const std::string& Text) {
  return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

inline TRun RunCli(const std::string& Arguments) {
  char errPath[] = "/tmp/qf-cli-stderr-XXXXXX";
  const int errFd = mkstemp(errPath);
  TRun run;
  if (errFd < 0) return run;
  close(errFd);
  std::string command = Quote(QF_CLI_PATH) + " " + Arguments + " </dev/null 2>" + Quote(errPath);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.Out.append(buf, n);
    int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream err(errPath, std::ios::binary);
  run.Err.assign(std::istreambuf_iterator<char>(err), {});
  unlink(errPath);
  return run;
}

}  // namespace qf::test
