#include "cli/terminal.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace qf::cli {

namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
  g_interrupted = 1;
}

// Message texts use "\r" and "\r\n" as line breaks.
std::string TerminalText(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r') {
      out += '\n';
      if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      out += Text[i];
    }
  }
  return out;
}

}  // namespace

TTerminal::TTerminal() : tty_(isatty(STDERR_FILENO)) {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // A closed terminal or a reader that went away ends a command as Ctrl-C does, so that a save
  // removes the file it was writing rather than dying with it half done.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &sa, nullptr);
}

TTerminal::~TTerminal() {
  if (progress_) progress_->SetView(nullptr);
}

void TTerminal::Install(TStatusDialog& Progress) {
  THost ports = Host();
  ports.MessageBox = this;
  ports.Log = this;
  ports.Pump = this;
  ports.Progress = &Progress;
  host_.reset();
  host_.emplace(ports);
  progress_ = &Progress;
  Progress.SetView(this);
}

bool TTerminal::Interrupted() {
  return g_interrupted != 0;
}

TMsgResult TTerminal::Show(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                           TMsgButtons Buttons) {
  if (visible_ && tty_ && drawnWidth_ > 0) {
    std::cerr << '\n';
    drawnWidth_ = 0;
  }
  std::string text = TerminalText(Text);
  if (Icon == TMsgIcon::Warning || Icon == TMsgIcon::Error) ++Problems;
  std::cerr << "quillfern-cli: " << (Caption.empty() ? "" : Caption + ": ") << text << '\n';
  switch (Buttons) {
    case TMsgButtons::Ok:
    case TMsgButtons::YesNo:
      // The engine asks no plain Yes/No question; were one to come, it would not be answered Yes.
      return DefaultAnswer(Buttons);
    case TMsgButtons::AbortRetryIgnore:
      // Nobody can put a disk right from here: go on, with zeros for what could not be read.
      std::cerr << "quillfern-cli: ignored; the unreadable part is delivered as zeros\n";
      return TMsgResult::Ignore;
    case TMsgButtons::YesNoAll:
      break;
  }
  if (Overwrite == TOverwrite::All) return TMsgResult::All;
  if (Overwrite == TOverwrite::Skip || !isatty(STDIN_FILENO)) {
    std::cerr << "quillfern-cli: skipped (use --overwrite all to replace)\n";
    return TMsgResult::No;
  }
  for (;;) {
    std::cerr << "[y]es, [n]o or [a]ll? " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return TMsgResult::No;
    if (answer == "y" || answer == "Y") return TMsgResult::Yes;
    if (answer == "n" || answer == "N") return TMsgResult::No;
    if (answer == "a" || answer == "A") return TMsgResult::All;
  }
}

void TTerminal::AddLine(const std::string& Line) {
  if (Verbose) std::cerr << Line << (Line.empty() || Line.back() != '\n' ? "\n" : "");
}

void TTerminal::CheckInterrupt() {
  if (g_interrupted && progress_ && !progress_->Cancelled) progress_->Cancel();
}

void TTerminal::ProcessPendingMessages() {
  CheckInterrupt();
}

void TTerminal::SetCaption(const std::string& Caption) {
  caption_ = Caption;
}
void TTerminal::SetLines(const std::array<std::string, 4>& Lines) {
  line1_ = Lines[0];
}
void TTerminal::SetBarVisible(bool Visible) {
  barVisible_ = Visible;
}
void TTerminal::SetBarPosition(int Percent) {
  percent_ = Percent;
}
void TTerminal::SetEstimateText(const std::string& Text) {
  estimate_ = Text;
}

void TTerminal::SetVisible(bool Visible) {
  if (visible_ && !Visible && tty_ && drawnWidth_ > 0) {
    std::cerr << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
    drawnWidth_ = 0;
  }
  visible_ = Visible;
  if (visible_) Draw();
}

void TTerminal::Repaint() {
  CheckInterrupt();
  Draw();
}

void TTerminal::Draw() {
  if (!visible_ || !tty_) return;
  std::string line = caption_;
  if (barVisible_) {
    int filled = percent_ < 0 ? 0 : percent_ > 100 ? 20 : percent_ / 5;
    line += " [" + std::string(filled, '#') + std::string(20 - filled, ' ') + "] " +
            std::to_string(percent_) + "%";
  }
  if (!estimate_.empty()) line += "  " + estimate_;
  if (line.size() > 79) line.resize(79);
  std::string padded = line;
  if (padded.size() < drawnWidth_) padded += std::string(drawnWidth_ - padded.size(), ' ');
  std::cerr << '\r' << padded << std::flush;
  drawnWidth_ = line.size();
}

void TDestination::SetFatChoices(const std::vector<std::string>& Items, int ItemIndex) {
  int choice = fat_ >= 0 ? fat_ : ItemIndex;
  if (choice >= static_cast<int>(Items.size())) choice = ItemIndex;
  chosen_ = static_cast<uint8_t>(choice);
}

}  // namespace qf::cli
