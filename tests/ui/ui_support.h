// What the desktop program's tests share: a recorder for message boxes, a settings store of
// their own, a way to answer a modal dialog that a command opens, and the fixture images.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/ports.h"
#include "ui/msgbox.h"

namespace qf::test {

struct TBox {
  QString Text;
  QString Caption;
  TMsgIcon Icon;
  TMsgButtons Buttons;
};

// Installs itself as the message-box port and records every box, the engine's and the program's;
// answers come from Answers, else DefaultAnswer.
class TRecordingBoxes : public IMessageBox {
 public:
  TMsgResult Show(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                  TMsgButtons Buttons) override {
    Boxes.push_back({QString::fromStdString(Text), QString::fromStdString(Caption), Icon, Buttons});
    if (OnShow) OnShow();
    if (Answers.empty()) return DefaultAnswer(Buttons);
    const TMsgResult r = Answers.front();
    Answers.pop_front();
    return r;
  }
  std::vector<TBox> Boxes;
  std::deque<TMsgResult> Answers;
  std::function<void()> OnShow;

 private:
  TScopedHost scope_{&THost::MessageBox, this};
};

// Points the user settings at a folder of the test's own, never at the real ~/.config.
class TSettingsSandbox {
 public:
  TSettingsSandbox() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.path());
  }
  // The file the options live in.
  QString File() const { return Dir.path() + QStringLiteral("/Vantorel/Harrowby.conf"); }
  QTemporaryDir Dir;
};

// Runs Action on the first modal dialog of type T that opens from now on (checked every few
// milliseconds while events are processed), once.
template <typename T>
void WhenModal(std::function<void(T*)> Action) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, Action] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      Action(dialog);
    }
  });
  timer->start();
}

inline std::string Fixture(const char* Name) {
  return std::string(QF_FIXTURE_DIR) + "/" + Name;
}

// A clock the test moves: every reading advances it by Step milliseconds.
class TSteppingClock : public IClock {
 public:
  explicit TSteppingClock(uint32_t Step) : step_(Step), scope_(&THost::Clock, this) {}
  uint32_t TickCount() override { return now_ += step_; }

 private:
  uint32_t step_;
  uint32_t now_ = 1000;
  TScopedHost scope_;
};

}  // namespace qf::test
