// The engine's only ways to reach the person in front of it. Each front end (the Qt program, the
// command line, the tests) installs its own implementations into Host() with a TScopedHost; the
// engine never includes a toolkit header and never prints.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

namespace qf {

class TStatusDialog;
class IDirSelectDialog;
class IBrowser;
class IFindDialog;
class IClusterDialog;

enum class TMsgIcon { None, Information, Warning, Error, Confirmation };
// The engine asks Ok, Abort/Retry/Ignore and Yes/No/All; Yes/No is the desktop program's own.
// AbortRetryIgnoreAll adds "Ignore all" (answered All) to a read error's question, for the rest of
// a run of reads.
enum class TMsgButtons { Ok, YesNo, AbortRetryIgnore, YesNoAll, AbortRetryIgnoreAll };
enum class TMsgResult { Ok, Abort, Retry, Ignore, Yes, No, All, Cancel };

// A modal message box. An empty caption means the application's own title.
class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  virtual TMsgResult Show(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons) = 0;
  // A box with a longer text behind it (the list under a save's account) that the user may open;
  // a front end without such an area shows it below the text.
  virtual TMsgResult ShowDetailed(const std::string& text, const std::string& caption,
                                  TMsgIcon icon, TMsgButtons buttons, const std::string& details) {
    return Show(details.empty() ? text : text + "\r\r" + details, caption, icon, buttons);
  }
};

// Where WriteLog lines end up (the debug window in the desktop program).
class ILogSink {
 public:
  virtual ~ILogSink() = default;
  virtual void AddLine(const std::string& line) = 0;
};

// Lets the user interface handle its pending events once; long loops call it between steps.
class IEventPump {
 public:
  virtual ~IEventPump() = default;
  virtual void ProcessPendingMessages() = 0;
};

// A monotonic millisecond tick count, wrapping at 32 bits like the platform's own.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint32_t TickCount() = 0;
};

// The answer of a box nobody saw: the one that changes nothing (Ok, Abort, No), so an engine run
// without a front end, or a test that did not script the question, never overwrites or retries.
TMsgResult DefaultAnswer(TMsgButtons buttons);

// The process-wide set of ports. Null members fall back to quiet defaults: no box is shown (the
// answer is DefaultAnswer), no line is kept, no event is processed, the clock is the system's, no
// save can be started and the selection is not in the deleted area.
struct THost {
  IMessageBox* MessageBox = nullptr;
  ILogSink* Log = nullptr;
  IEventPump* Pump = nullptr;
  IClock* Clock = nullptr;
  // The one progress dialog every long operation reports to; none means progress is not shown
  // and nothing can be cancelled.
  TStatusDialog* Progress = nullptr;
  // The destination dialog of a save and the main window as the save sees it
  // (disk/ui_ports.h).
  IDirSelectDialog* DirSelect = nullptr;
  IBrowser* Browser = nullptr;
  // The find dialog of a name search (disk/ui_ports.h).
  IFindDialog* Find = nullptr;
  // The scan-area dialog of the lost-folder scan (disk/ui_ports.h); none: the scan does not run.
  IClusterDialog* ClusterRange = nullptr;
};

THost& Host();

// Installs ports for its lifetime and puts back what was there before, so a front end nested in
// another (a test inside a test fixture) or an early return never leaves a dangling port behind.
class TScopedHost {
 public:
  // Installs every port of Ports, the null ones included, and puts them all back at the end.
  explicit TScopedHost(const THost& Ports);
  // Installs one port and puts back only that one, so scopes of different ports may end in any
  // order.
  template <class T>
  TScopedHost(T* THost::*Port, std::type_identity_t<T>* Value)
      : restore_([Port, saved = Host().*Port] { Host().*Port = saved; }) {
    Host().*Port = Value;
  }
  ~TScopedHost();
  TScopedHost(const TScopedHost&) = delete;
  TScopedHost& operator=(const TScopedHost&) = delete;

 private:
  std::function<void()> restore_;
};

TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons);
TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons, const std::string& details);
void ProcessPendingMessages();
uint32_t GetTickCount();

}  // namespace qf
