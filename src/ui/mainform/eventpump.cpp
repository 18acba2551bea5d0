#include "ui/mainform/eventpump.h"

#include <QCoreApplication>

namespace qf {

void ProcessQtEvents() {
  QCoreApplication::processEvents();
}

void TQtPump::ProcessPendingMessages() {
  if (sinceLast_.isValid() && sinceLast_.elapsed() < kIntervalMs) return;
  ProcessQtEvents();
  sinceLast_.start();
}

}  // namespace qf
