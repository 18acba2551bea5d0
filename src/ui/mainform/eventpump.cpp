#include "ui/mainform/eventpump.h"

#include <QCoreApplication>

namespace qf {

namespace {

int g_depth = 0;

}  // namespace

void ProcessQtEvents() {
  ++g_depth;
  QCoreApplication::processEvents();
  --g_depth;
}

bool ProcessingQtEvents() {
  return g_depth > 0;
}

void TQtPump::ProcessPendingMessages() {
  if (sinceLast_.isValid() && sinceLast_.elapsed() < kIntervalMs) return;
  ProcessQtEvents();
  sinceLast_.start();
}

}  // namespace qf
