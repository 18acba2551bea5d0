#include "io/ports.h"

#include <time.h>

namespace qf {

THost& Host() {
  static THost host;
  return host;
}

TMsgResult DefaultAnswer(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::AbortRetryIgnore:
    case TMsgButtons::AbortRetryIgnoreAll:
      return TMsgResult::Abort;
    case TMsgButtons::YesNo:
    case TMsgButtons::YesNoAll:
      return TMsgResult::No;
    default:
      return TMsgResult::Ok;
  }
}

TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons) {
  if (Host().MessageBox) return Host().MessageBox->Show(text, caption, icon, buttons);
  return DefaultAnswer(buttons);
}

TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons, const std::string& details) {
  if (Host().MessageBox)
    return Host().MessageBox->ShowDetailed(text, caption, icon, buttons, details);
  return DefaultAnswer(buttons);
}

void ProcessPendingMessages() {
  if (Host().Pump) Host().Pump->ProcessPendingMessages();
}

uint32_t GetTickCount() {
  if (Host().Clock) return Host().Clock->TickCount();
  // A tick count is coarse by nature, and long loops ask for it at every step: the coarse clock
  // answers in a few nanoseconds with a resolution of a few milliseconds.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

}  // namespace qf
