// What the command line asked for, read with CLI11: the commands, their options and their help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/terminal.h"

namespace qf::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// What shells report for a program ended by SIGINT: 128 + the signal's number.
constexpr int kExitCancelled = 130;

struct TOptions {
  std::string Command;
  bool Deleted = false;
  bool Lost = false;
  bool Carved = false;
  bool Recursive = false;
  bool Json = false;
  bool BodyFile = false;
  bool Verbose = false;
  std::optional<uint64_t> StartSector;
  // The range of clusters a lost-folder scan or a content scan reads.
  std::optional<uint32_t> First, Last;
  // The range of device sectors find-volumes searches.
  std::optional<uint64_t> FirstSector, LastSector;
  std::vector<std::string> Images;
  // A FAT copy number, 0, kModeFreeClusters, kModeAutomatic, or -1 for the default of the view.
  int Fat = -1;
  TOverwrite Overwrite = TOverwrite::Ask;
  std::string To;
  std::string Report;
  // Saving onto a FUSE file system whose source cannot be seen, which is otherwise refused.
  bool AllowFuseDestination = false;
  // VOLUME (or DEVICE) first, then the command's PATH, PATTERN or paths.
  std::vector<std::string> Positional;
};

// Reads the arguments. Help and the version are printed here, and so is what is wrong with bad
// usage (one line, and where to find help); Exit then holds the status to end with.
std::optional<TOptions> ParseArguments(int argc, char** argv, int& Exit);

}  // namespace qf::cli
