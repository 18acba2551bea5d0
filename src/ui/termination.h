// SIGTERM and SIGHUP in the desktop program: they end it as closing its window does, so that a
// save or a scan under way stops and removes the file it was writing, rather than the program
// dying with a temporary file left behind.
#pragma once

namespace qf {

// Installs the handlers for the rest of the program's life. The signals are noticed in the event
// loop (and in the loops of boxes and long operations): the operation under way is cancelled and
// every event loop ends, so that the program returns from its main loop and exits with 143 (128 +
// SIGTERM) or 129 (SIGHUP).
void EndOnTerminationSignals();

// The signal that asked the program to end, or 0.
int TerminationSignal();

}  // namespace qf
