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
  // Details go into an area the user may open; boxes without one show them below the text.
  virtual TMsgResult ShowDetailed(const QString& Text, const QString& Caption, TMsgIcon Icon,
                                  TMsgButtons Buttons, const QString& Details) {
    return Show(Details.isEmpty() ? Text : Text + QStringLiteral("\r\r") + Details, Caption, Icon,
                Buttons);
  }
};

// Modal QMessageBox over the active window, with the program's captions and button texts.
class TQtBoxes : public IBoxes {
 public:
  TMsgResult Show(const QString& Text, const QString& Caption, TMsgIcon Icon,
                  TMsgButtons Buttons) override;
  TMsgResult ShowDetailed(const QString& Text, const QString& Caption, TMsgIcon Icon,
                          TMsgButtons Buttons, const QString& Details) override;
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
  TMsgResult ShowDetailed(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                          TMsgButtons Buttons, const std::string& Details) override;
};

}  // namespace qf
