// Message boxes of the desktop program. The engine's boxes and the program's own (ShowBox) both
// go through the message-box port in Host(), so one replacement (a test's recorder) sees every
// box the program shows.
#pragma once

#include <QString>
#include <string>

#include "io/ports.h"

class QWidget;

namespace qf {

// Modal QMessageBox over the active window, with the program's captions and button texts; the
// program installs it as the message-box port. An empty caption means the application's title.
class TQtBoxes : public IMessageBox {
 public:
  TMsgResult Show(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                  TMsgButtons Buttons) override;
  TMsgResult ShowDetailed(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                          TMsgButtons Buttons, const std::string& Details) override;
};

// The program's own boxes, through the same port as the engine's.
TMsgResult ShowBox(const QString& Text, const QString& Caption, TMsgIcon Icon, TMsgButtons Buttons);

}  // namespace qf
