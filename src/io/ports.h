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
// answer is DefaultAnswer), no line is kept, no event is processed and the clock is the system's.
// The layers above keep their own sets of ports the same way (the engine's dialogs in
// disk/ui_ports.h), so this one names nothing of theirs.
struct THost {
  IMessageBox* MessageBox = nullptr;
  ILogSink* Log = nullptr;
  IEventPump* Pump = nullptr;
  IClock* Clock = nullptr;
  // The one progress dialog every long operation reports to; none means progress is not shown
  // and nothing can be cancelled.
  TStatusDialog* Progress = nullptr;
};

THost& Host();

// Installs ports of the set Installed() returns for its lifetime and puts back what was there
// before, so a front end nested in another (a test inside a test fixture) or an early return
// never leaves a dangling port behind.
template <class TPorts, TPorts& (*Installed)()>
class TScopedPorts {
 public:
  // Installs every port of Ports, the null ones included, and puts them all back at the end.
  explicit TScopedPorts(const TPorts& Ports)
      : restore_([saved = Installed()] { Installed() = saved; }) {
    Installed() = Ports;
  }
  // Installs one port and puts back only that one, so scopes of different ports may end in any
  // order.
  template <class T>
  TScopedPorts(T* TPorts::*Port, std::type_identity_t<T>* Value)
      : restore_([Port, saved = Installed().*Port] { Installed().*Port = saved; }) {
    Installed().*Port = Value;
  }
  ~TScopedPorts() { restore_(); }
  TScopedPorts(const TScopedPorts&) = delete;
  TScopedPorts& operator=(const TScopedPorts&) = delete;

 private:
  std::function<void()> restore_;
};

using TScopedHost = TScopedPorts<THost, Host>;

TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons);
TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons, const std::string& details);
void ProcessPendingMessages();
uint32_t GetTickCount();

}  // namespace qf
