// The Qt event loop as the engine's event pump: what the engine's long loops call between steps
// so that the window keeps answering while they run.
#pragma once

#include <QElapsedTimer>

#include "io/ports.h"

namespace qf {

// Handles the events that have already arrived, without waiting for more. The one place the
// program does so, whether the engine asks through its pump or the main window asks itself.
void ProcessQtEvents();
// Whether ProcessQtEvents is handling events now: whoever asked for it (the engine between two
// steps of its work, detection) is in the middle of something.
bool ProcessingQtEvents();

// The Qt event loop as the engine's event pump. The engine asks after every file it saves and
// every folder it walks; handling the queue each time cost more than saving small files, so the
// queue is handled when it was last handled some milliseconds ago: still far quicker than a user
// can notice, Cancel included.
class TQtPump : public IEventPump {
 public:
  void ProcessPendingMessages() override;

  static constexpr qint64 kIntervalMs = 15;

 private:
  QElapsedTimer sinceLast_;
};

}  // namespace qf
