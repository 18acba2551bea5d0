// The Qt event loop as the engine's event pump: what the engine's long loops call between steps
// so that the window keeps answering while they run.
#pragma once

#include "io/ports.h"

namespace qf {

// Handles the events that have already arrived, without waiting for more. The one place the
// program does so, whether the engine asks through its pump or the main window asks itself.
void ProcessQtEvents();

// The Qt event loop as the engine's event pump.
class TQtPump : public IEventPump {
 public:
  void ProcessPendingMessages() override;
};

}  // namespace qf
