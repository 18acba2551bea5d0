#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "session/fatchoice.h"
#include "session/session.h"

namespace qf::cli {

namespace {

constexpr const char* kVersion = "quillfern-cli 1.0.0";

constexpr const char* kFooter =
    "VOLUME is FILE (the first FAT volume on an image or block device; raw, EnCase .E01 or the\n"
    "first part .001 of a split image), FILE@N (its N-th volume, from 1, as `volumes` lists\n"
    "them) or FILE@sS (the volume whose boot sector is sector S).\n"
    "PATH uses \"/\" or \"\\\" between names; \"/\" alone is the top folder of the view;\n"
    "NAME#N is the N-th of several entries shown as NAME.\n"
    "`quillfern-cli COMMAND --help` describes a command.";

// The views a command over a volume works in, and the scan range of "Lost & Found" and "Found by
// content".
struct TViewOptions {
  CLI::Option* Deleted = nullptr;
  CLI::Option* Lost = nullptr;
  CLI::Option* Carved = nullptr;
};

TViewOptions AddViews(CLI::App& Command, TOptions& o, bool Deleted) {
  TViewOptions v;
  if (Deleted)
    v.Deleted = Command.add_flag(
        "--deleted", o.Deleted,
        "the \"Deleted Files\" view: deleted files, and the folders leading to them");
  v.Lost = Command.add_flag("--lost", o.Lost,
                            "scan the volume's clusters for lost folders first, then use the "
                            "\"Lost & Found\" view, whose folders are named \"cluster C\", "
                            "\"cluster C (root)\", \"sector S (root)\" or, for records no "
                            "folder leads to, \"cluster C (orphans)\"");
  v.Carved = Command.add_flag(
      "--carved", o.Carved,
      "scan the volume's free clusters that no listed file claims for files by their content "
      "first (JPEG, PNG, GIF, PDF, ZIP and the formats built on it, MP4 and MOV), then use the "
      "\"Found by content\" view: a folder for each type, its files named by the cluster they "
      "start in (jpeg/cluster 40211.jpg)");
  if (v.Deleted) v.Deleted->excludes(v.Lost)->excludes(v.Carved);
  v.Lost->excludes(v.Carved);
  // Either scan takes the range; which one is checked once the command line is read.
  Command.add_option("--first", o.First,
                     "with --lost or --carved: the first cluster of the scan (default 2)");
  Command.add_option(
      "--last", o.Last,
      "with --lost or --carved: the last cluster of the scan (default: the volume's last)");
  return v;
}

void AddVolume(CLI::App& Command, TOptions& o) {
  Command.add_option("--start-sector", o.StartSector,
                     "the volume's boot sector is device sector N (as FILE@sN)");
}

void AddFat(CLI::App& Command, std::string& Fat) {
  Command
      .add_option("--fat", Fat,
                  "read file chains with FAT choice N: auto takes the first of the walks below "
                  "(for a deleted or lost file: free, free wrapping to the volume's start, 0, "
                  "free skipping other deleted files that check whole) whose content checks "
                  "whole, 0 ignores the FAT, 1 and 2 follow that FAT copy, free takes only "
                  "clusters the first FAT marks free (default: auto with --deleted or --lost, "
                  "else the volume's mode)")
      ->type_name("auto|N|free")
      ->check(
          [](const std::string& Text) -> std::string {
            if (!session::ReadFatChoice(Text))
              return "--fat needs auto, 0 (ignore the FAT), a FAT copy number or free, not \"" +
                     Text + "\"";
            return "";
          },
          "auto|N|free");
}

}  // namespace

std::optional<TOptions> ParseArguments(int argc, char** argv, int& Exit) {
  TOptions o;
  std::string fat, overwrite = "ask";
  std::vector<std::string> positional;
  std::string volume;

  CLI::App app{
      "Recovers deleted files from FAT12, FAT16 and FAT32 volumes, reading disks and "
      "images without ever writing to them.",
      "quillfern-cli"};
  app.footer(kFooter);
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  app.fallthrough();
  app.add_flag("-v,--verbose", o.Verbose, "write the engine's log lines to stderr");

  CLI::App* volumes = app.add_subcommand(
      "volumes",
      "list the devices and the FAT volumes on them (this machine's disks when no "
      "image or device is given)");
  volumes->add_flag("--json", o.Json, "JSON output");
  volumes->add_option("--image", o.Images, "detect on this image (repeatable)");
  volumes->add_option("DEVICE", positional, "images or block devices to detect on");

  CLI::App* findVolumes = app.add_subcommand(
      "find-volumes", "search a device's sectors for boot sectors no partition table lists");
  findVolumes->add_flag("--json", o.Json, "JSON output");
  findVolumes->add_option("--first", o.FirstSector, "the first sector of the search (default 0)");
  findVolumes->add_option("--last", o.LastSector,
                          "the last sector (default: the device's last, at most 10,000,000)");
  findVolumes->add_option("DEVICE", volume, "image or block device")->required();

  CLI::App* ls = app.add_subcommand("ls", "list a folder of a volume");
  AddViews(*ls, o, true);
  ls->add_flag("-r,--recursive", o.Recursive, "list folders recursively");
  CLI::Option* json = ls->add_flag("--json", o.Json, "JSON output, one object per entry");
  ls->add_flag("--bodyfile", o.BodyFile,
               "The Sleuth Kit's body-file lines (the input of mactime): MD5 0, the start "
               "cluster as inode, times from the records")
      ->excludes(json);
  AddVolume(*ls, o);
  ls->add_option("VOLUME", volume, "the volume")->required();
  ls->add_option("PATH", positional, "the folder or file (default /)")->expected(0, 1);

  CLI::App* cat = app.add_subcommand("cat", "write a file of a volume to stdout");
  AddViews(*cat, o, true);
  AddFat(*cat, fat);
  AddVolume(*cat, o);
  cat->add_option("VOLUME", volume, "the volume")->required();
  cat->add_option("PATH", positional, "the file")->required()->expected(1);

  CLI::App* find = app.add_subcommand(
      "find", "list the deleted, lost and live entries whose names match a wildcard pattern");
  AddViews(*find, o, false);
  find->add_flag("--json", o.Json, "JSON output, one object per match");
  AddVolume(*find, o);
  find->add_option("VOLUME", volume, "the volume")->required();
  find->add_option("PATTERN", positional,
                   "* and ?; a pattern without a dot is looked for anywhere in a name")
      ->required()
      ->expected(1);

  CLI::App* recover =
      app.add_subcommand("recover", "save files and folders of a volume into a folder");
  AddViews(*recover, o, true);
  AddFat(*recover, fat);
  recover
      ->add_option("--overwrite", overwrite,
                   "existing files on the destination: ask, all "
                   "(replace) or skip")
      ->check(CLI::IsMember({"ask", "all", "skip"}));
  recover->add_option("--to", o.To, "the folder to save into")->required();
  recover->add_option("--report", o.Report,
                      "write a JSON report of the run: every file saved (source, target, size, "
                      "start cluster, FAT choice, MD5 and SHA-256) and what was not saved, why");
  recover->add_flag("--allow-fuse-destination", o.AllowFuseDestination,
                    "save onto a FUSE file system even when what it serves cannot be seen "
                    "(it could be the image being read)");
  AddVolume(*recover, o);
  recover->add_option("VOLUME", volume, "the volume")->required();
  recover->add_option("PATH", positional, "what to save; / for everything")->required();

  CLI::App* verify = app.add_subcommand(
      "verify",
      "read an EnCase image's media through and compare its MD5 and SHA-1 with those stored "
      "when it was acquired, as ewfverify does");
  verify->add_flag("--json", o.Json, "JSON output");
  verify->add_option("IMAGE", volume, "the first segment file (NAME.E01)")->required();

  const auto usage = [&](const std::string& Message) {
    std::cerr << "quillfern-cli: " << TerminalSafe(Message) << '\n'
              << "Run quillfern-cli --help for the commands and their options.\n";
    Exit = kExitUsage;
    return std::nullopt;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      Exit = app.exit(e);
      return std::nullopt;
    }
    // A mistyped command would otherwise be reported as a missing one.
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands().empty())
      return usage(std::string("unknown command \"") + argv[1] + "\"");
    return usage(e.what());
  }
  o.Command = app.get_subcommands().front()->get_name();
  if (o.Command != "find-volumes" && (o.First || o.Last) && !o.Lost && !o.Carved)
    return usage(std::string(o.First ? "--first" : "--last") + " needs --lost or --carved");
  if (o.Command != "find-volumes" && !volume.empty()) {
    if (const auto problem = session::VolumeTextProblem(volume)) return usage(problem->Text());
  }
  if (!volume.empty()) o.Positional.push_back(volume);
  o.Positional.insert(o.Positional.end(), positional.begin(), positional.end());
  if (!fat.empty()) o.Fat = *session::ReadFatChoice(fat);
  o.Overwrite = overwrite == "all"    ? TOverwrite::All
                : overwrite == "skip" ? TOverwrite::Skip
                                      : TOverwrite::Ask;
  return o;
}

}  // namespace qf::cli
