// The engine's ports answered by a terminal: message boxes become lines on stderr (questions are
// answered from flags or asked on a terminal), progress is a bar on stderr, Ctrl-C cancels.
#pragma once

#include <cstdint>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "disk/ui_ports.h"
#include "io/ports.h"
#include "io/statusdlg.h"

namespace qf::cli {

enum class TOverwrite { Ask, All, Skip };

// Text as it may reach a terminal: control characters (C0, DEL, and C1, which UTF-8 writes as
// U+0080 to U+009F) and bytes that are no part of valid UTF-8 become "\xHH". A name from a disk
// can then neither start a line of its own nor send the terminal an escape sequence.
std::string TerminalSafe(const std::string& Text);

class TTerminal : public IMessageBox, public ILogSink, public IEventPump, public IStatusView {
 public:
  TTerminal();
  ~TTerminal() override;

  // Installs this terminal as the process's ports, with Progress as its progress dialog, until
  // the terminal goes.
  void Install(TStatusDialog& Progress);

  TOverwrite Overwrite = TOverwrite::Ask;
  bool Verbose = false;
  // Warnings and errors shown so far: a save that showed one did not save everything.
  int Problems = 0;

  TMsgResult Show(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                  TMsgButtons Buttons) override;
  void AddLine(const std::string& Line) override;
  void ProcessPendingMessages() override;

  void SetCaption(const std::string& Caption) override;
  void SetLines(const std::array<std::string, 4>& Lines) override;
  void SetBarVisible(bool Visible) override;
  void SetBarPosition(int Percent) override;
  void SetEstimateText(const std::string& Text) override;
  void SetVisible(bool Visible) override;
  void Repaint() override;

  static bool Interrupted();
  // Interrupted by Ctrl-C (SIGINT) alone, which may end one step of a command; SIGTERM, a hang-up
  // or a closed pipe end the whole command.
  static bool InterruptedByCtrlC();
  // Forgets a Ctrl-C that one step of a command has taken as its end, so the steps after it run;
  // the next Ctrl-C cancels them.
  static void ClearInterrupt();

 private:
  void Draw();
  void CheckInterrupt();

  std::optional<TScopedHost> host_;
  TStatusDialog* progress_ = nullptr;
  bool tty_ = false;
  bool visible_ = false;
  bool barVisible_ = true;
  int percent_ = 0;
  std::string caption_;
  std::string line1_;
  std::string estimate_;
  size_t drawnWidth_ = 0;
};

// Standard output through a buffer of its own whose writes, once the run is cancelled, no longer
// wait for a reader. A stream of the C library would, after a signal cut a write to a full pipe
// short, write the rest and wait again on a reader that may never read.
class TStdoutBuffer : public std::streambuf {
 public:
  TStdoutBuffer();
  ~TStdoutBuffer() override;
  // Why output was lost, as one line; empty when all of it was written, or when it was given up
  // because the run was cancelled.
  std::string Problem() const;

 protected:
  int_type overflow(int_type Char) override;
  int sync() override;

 private:
  bool Flush();
  std::vector<char> buffer_;
  bool failed_ = false;
  int error_ = 0;
};

// A standard stream the caller closed would be the next file opened (an image, a file being
// saved), and would receive what is meant for the terminal: each closed one is opened on
// /dev/null instead.
void KeepStandardStreamsOpen();

// The file list of a save: the entries the command line named, all of them selected.
class TSelectionList : public IListView {
 public:
  explicit TSelectionList(std::vector<TObject*> Items) : items_(std::move(Items)) {}
  void AddColumn(const std::string&, int) override {}
  void Clear() override {}
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void AddItem(TListItem) override {}
  void Sort() override {}
  std::vector<TObject*> SelectedData() override { return items_; }

 private:
  std::vector<TObject*> items_;
};

// The destination dialog answered from the command line.
class TDestination : public IDirSelectDialog {
 public:
  // FatIndex: the place of the FAT choice in the list the save offers.
  TDestination(std::string Directory, int FatIndex) : dir_(std::move(Directory)), fat_(FatIndex) {}
  void SetFatChoices(const std::vector<std::string>& Items, int ItemIndex) override;
  bool Execute() override { return true; }
  std::string Directory() override { return dir_; }
  uint8_t FatChoice() override { return chosen_; }

 private:
  std::string dir_;
  int fat_;  // -1: take the preselected choice
  uint8_t chosen_ = 0;
};

class TBrowser : public IBrowser {
 public:
  explicit TBrowser(bool DeletedArea) : deleted_(DeletedArea) {}
  bool SelectionInDeletedArea() override { return deleted_; }
  void SetEnabled(bool) override {}
  // The exit status says that the save went through; standard output belongs to the data.
  void ShowSaveConfirmation(const std::string&) override {}

 private:
  bool deleted_;
};

}  // namespace qf::cli
