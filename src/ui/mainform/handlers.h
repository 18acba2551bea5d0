// What the main window's handler files share: an engine operation run from an event handler, and
// the engine's texts as the window shows them.
#pragma once

#include <QString>
#include <exception>
#include <string>

#include "ui/msgbox.h"

namespace qf::handlers {

inline QString Text(const std::string& Value) {
  return QString::fromStdString(Value);
}

// Runs an engine operation from an event handler. A fault the engine did not catch itself is
// shown, and the window stays usable: an exception must not leave a Qt event handler.
template <typename F>
void Guarded(F&& Operation) {
  try {
    Operation();
  } catch (const std::exception& e) {
    ShowBox(QStringLiteral("Error: ") + QString::fromUtf8(e.what()), QString(), TMsgIcon::Error,
            TMsgButtons::Ok);
  }
}

}  // namespace qf::handlers
