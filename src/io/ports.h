// The engine's only ways to reach the person in front of it. Each front end (the Qt program, the
// command line, the tests) installs its own implementations into Host(); the engine never includes
// a toolkit header and never prints.
#pragma once

#include <cstdint>
#include <string>

namespace qf {

class TStatusDialog;

enum class TMsgIcon { None, Information, Warning, Error, Confirmation };
enum class TMsgButtons { Ok, AbortRetryIgnore, YesNoAll };
enum class TMsgResult { Ok, Abort, Retry, Ignore, Yes, No, All, Cancel };

// A modal message box. An empty caption means the application's own title.
class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  virtual TMsgResult Show(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons) = 0;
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

// The process-wide set of ports. Null members fall back to quiet defaults: no box is shown (the
// answer is Ok, Abort or No), no line is kept, no event is processed, the clock is the system's.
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

TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons);
void ProcessPendingMessages();
uint32_t GetTickCount();

}  // namespace qf
