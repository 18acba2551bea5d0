#include "io/ports.h"

#include <chrono>

namespace qf {

THost& Host() {
  static THost host;
  return host;
}

TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons) {
  if (Host().MessageBox) return Host().MessageBox->Show(text, caption, icon, buttons);
  switch (buttons) {
    case TMsgButtons::AbortRetryIgnore:
      return TMsgResult::Abort;
    case TMsgButtons::YesNoAll:
      return TMsgResult::No;
    default:
      return TMsgResult::Ok;
  }
}

void ProcessPendingMessages() {
  if (Host().Pump) Host().Pump->ProcessPendingMessages();
}

uint32_t GetTickCount() {
  if (Host().Clock) return Host().Clock->TickCount();
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace qf
