#include "cli/terminal.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "io/platform/platform.h"
#include "io/text/utf8.h"

namespace qf::cli {

namespace {

volatile sig_atomic_t g_interrupted = 0;
// A signal other than Ctrl-C's came: nothing of the command goes on after it.
volatile sig_atomic_t g_stopped = 0;

void OnInterrupt(int Signal) {
  g_interrupted = 1;
  if (Signal != SIGINT) g_stopped = 1;
}

// One line typed at the terminal; false at its end or once the run is cancelled. The wait is
// in short polls rather than one blocking read, so that a signal landing just before the read
// cannot leave the question waiting forever.
bool ReadAnswerLine(std::string& Line) {
  Line.clear();
  while (!g_interrupted) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 100);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    Line += c;
  }
  return false;
}

void AppendHex(std::string& Out, unsigned Value) {
  static const char kDigits[] = "0123456789abcdef";
  Out += "\\x";
  Out += kDigits[(Value >> 4) & 0xF];
  Out += kDigits[Value & 0xF];
}

// Message texts use "\r" and "\r\n" as line breaks. The lines after a break are indented, so that
// no text inside a message, a name with a "\r" among them, passes for a line of its own.
std::string TerminalText(const std::string& Text) {
  std::string out;
  size_t from = 0;
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i < Text.size() && Text[i] != '\r') continue;
    const std::string line = TerminalSafe(Text.substr(from, i - from));
    if (from > 0) out += line.empty() ? "\n" : "\n  ";
    out += line;
    if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    from = i + 1;
  }
  return out;
}

}  // namespace

std::string TerminalSafe(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    const auto c = static_cast<unsigned char>(Text[i]);
    const size_t length = Utf8SequenceLength(Text, i);
    if (length == 0 || c < 0x20 || c == 0x7F) {
      AppendHex(out, c);
      ++i;
    } else if (c == 0xC2 && static_cast<unsigned char>(Text[i + 1]) < 0xA0) {
      AppendHex(out, static_cast<unsigned char>(Text[i + 1]));
      i += 2;
    } else {
      out.append(Text, i, length);
      i += length;
    }
  }
  return out;
}

TTerminal::TTerminal() : tty_(isatty(STDERR_FILENO)) {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // A closed terminal or a reader that went away ends a command as Ctrl-C does, so that a save
  // removes the file it was writing rather than dying with it half done. No SA_RESTART: a read or
  // a write blocked on a device or a pipe returns EINTR, so that a cancel is noticed even there.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &sa, nullptr);
  SetReadCancelCheck(&TTerminal::Interrupted);
}

TTerminal::~TTerminal() {
  SetReadCancelCheck(nullptr);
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

bool TTerminal::InterruptedByCtrlC() {
  return g_interrupted != 0 && g_stopped == 0;
}

void TTerminal::ClearInterrupt() {
  g_interrupted = 0;
}

TMsgResult TTerminal::Show(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                           TMsgButtons Buttons) {
  // Once cancelled, reads fail on purpose: no error of theirs is worth a line.
  const bool readError =
      Buttons == TMsgButtons::AbortRetryIgnore || Buttons == TMsgButtons::AbortRetryIgnoreAll;
  if (readError && g_interrupted) return TMsgResult::Abort;
  if (visible_ && tty_ && drawnWidth_ > 0) {
    std::cerr << '\n';
    drawnWidth_ = 0;
  }
  std::string text = TerminalText(Text);
  if (Icon == TMsgIcon::Warning || Icon == TMsgIcon::Error) ++Problems;
  std::cerr << "quillfern-cli: " << (Caption.empty() ? "" : TerminalSafe(Caption) + ": ") << text
            << '\n';
  switch (Buttons) {
    case TMsgButtons::Ok:
      return DefaultAnswer(Buttons);
    case TMsgButtons::YesNo:
      // The save's question whether to write onto a FUSE file system it cannot see into: only
      // the option says yes.
      if (AllowFuseDestination) {
        std::cerr << "quillfern-cli: saving there (--allow-fuse-destination)\n";
        return TMsgResult::Yes;
      }
      std::cerr << "quillfern-cli: not saved there (--allow-fuse-destination saves there "
                   "anyway)\n";
      return TMsgResult::No;
    case TMsgButtons::AbortRetryIgnore:
      // Nobody can put a disk right from here: go on, with zeros for what could not be read.
      std::cerr << "quillfern-cli: ignored; the unreadable part is delivered as zeros\n";
      return TMsgResult::Ignore;
    case TMsgButtons::AbortRetryIgnoreAll:
      // The same answer for the rest of the run: one line, not one per unreadable unit.
      std::cerr << "quillfern-cli: ignored, and every later unreadable part of this run; they "
                   "are delivered as zeros\n";
      return TMsgResult::All;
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
    if (!ReadAnswerLine(answer)) return TMsgResult::No;
    if (answer == "y" || answer == "Y") return TMsgResult::Yes;
    if (answer == "n" || answer == "N") return TMsgResult::No;
    if (answer == "a" || answer == "A") return TMsgResult::All;
  }
}

void TTerminal::AddLine(const std::string& Line) {
  if (!Verbose) return;
  const bool ended = !Line.empty() && Line.back() == '\n';
  std::cerr << TerminalSafe(ended ? Line.substr(0, Line.size() - 1) : Line) << '\n';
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

void KeepStandardStreamsOpen() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself, the ones below it being open. Standard output is
    // taken read-only, so that what is written to it fails as it would have on the closed stream,
    // and is said.
    open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
  }
}

std::string TStdoutBuffer::Problem() const {
  if (!failed_ || error_ == 0) return "";
  return std::string("the output could not be written: ") + std::strerror(error_);
}

TStdoutBuffer::TStdoutBuffer() : buffer_(1 << 16) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

TStdoutBuffer::~TStdoutBuffer() {
  Flush();
}

bool TStdoutBuffer::Flush() {
  const char* data = pbase();
  const size_t length = static_cast<size_t>(pptr() - pbase());
  for (size_t done = 0; done < length && !failed_;) {
    size_t piece = length - done;
    if (g_interrupted) {
      // What the output takes without waiting still goes out (the volumes found until the
      // cancel); a reader that has stopped reading is not waited for.
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT)) {
        failed_ = true;
        break;
      }
      piece = std::min<size_t>(piece, PIPE_BUF);
    }
    const ssize_t w = write(STDOUT_FILENO, data + done, piece);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failed_ = true;
      error_ = w < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(w);
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return !failed_;
}

TStdoutBuffer::int_type TStdoutBuffer::overflow(int_type Char) {
  if (!Flush()) return traits_type::eof();
  if (!traits_type::eq_int_type(Char, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(Char);
    pbump(1);
  }
  return traits_type::not_eof(Char);
}

int TStdoutBuffer::sync() {
  return Flush() ? 0 : -1;
}

void TDestination::SetFatChoices(const std::vector<std::string>& Items, int ItemIndex) {
  int choice = fat_ >= 0 ? fat_ : ItemIndex;
  if (choice >= static_cast<int>(Items.size())) choice = ItemIndex;
  chosen_ = static_cast<uint8_t>(choice);
}

}  // namespace qf::cli
