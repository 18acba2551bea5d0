#include "ui/mainform/eventpump.h"

#include <QCoreApplication>

namespace qf {

void ProcessQtEvents() {
  QCoreApplication::processEvents();
}

void TQtPump::ProcessPendingMessages() {
  ProcessQtEvents();
}

}  // namespace qf
