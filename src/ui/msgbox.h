// Message boxes of the desktop program. The engine's boxes arrive through Host().MessageBox, the
// program's own through ShowBox; both end up in Boxes(), so one replacement (a test's recorder)
// sees every box the program shows.
#pragma once

#include <QString>
#include <string>

#include "io/ports.h"

class QWidget;

namespace qf {

class IBoxes {
 public:
  virtual ~IBoxes() = default;
  // An empty caption means the application's title.
  virtual TMsgResult Show(const QString& Text, const QString& Caption, TMsgIcon Icon,
                          TMsgButtons Buttons) = 0;
};

// Modal QMessageBox over the active window, with the program's captions and button texts.
class TQtBoxes : public IBoxes {
 public:
  TMsgResult Show(const QString& Text, const QString& Caption, TMsgIcon Icon,
                  TMsgButtons Buttons) override;
};

// The boxes in use; a TQtBoxes unless something was installed.
IBoxes& Boxes();
// Installs Replacement (nullptr: back to the Qt boxes) and returns what was installed before.
IBoxes* SetBoxes(IBoxes* Replacement);

TMsgResult ShowBox(const QString& Text, const QString& Caption, TMsgIcon Icon, TMsgButtons Buttons);

// The engine's message-box port, answered by Boxes().
class TEngineBoxes : public IMessageBox {
 public:
  TMsgResult Show(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                  TMsgButtons Buttons) override;
};

}  // namespace qf
