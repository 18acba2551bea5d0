// Runs quillfern-cli as a user would, for the tests of the command line.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qf::test {

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct TRun {
  int Status = -1;
  std::string Out;
};

inline TRun RunCli(const std::string& Arguments) {
  std::string command = Quote(QF_CLI_PATH) + " " + Arguments + " </dev/null 2>/dev/null";
  TRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.Out.append(buf, n);
  int status = pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace qf::test
