// Runs quillfern-cli as a user would, for the tests of the command line.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qf::test {

// A file the fixture script made, by its name.
inline std::string Fixture(const std::string& Name) {
  return std::string(QF_FIXTURE_DIR) + "/" + Name;
}

inline std::string ReadAll(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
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
