#include "ui/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "io/ports.h"
#include "io/statusdlg.h"

namespace qf {

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_signal = 0;

void OnTermination(int Signal) {
  g_signal = Signal;
  // Only a write is safe in a handler; the event loop does the rest.
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
}

}  // namespace

void EndOnTerminationSignals() {
  if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier =
      new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char buffer[16];
    while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    // The operation under way sees its Cancel between two steps and cleans up after itself; the
    // boxes and loops it waits in end with the application's own loop.
    if (TStatusDialog* progress = Host().Progress) progress->Cancel();
    QCoreApplication::exit(128 + g_signal);
  });
  struct sigaction sa {};
  sa.sa_handler = OnTermination;
  sigemptyset(&sa.sa_mask);
  for (int signal : {SIGTERM, SIGHUP}) sigaction(signal, &sa, nullptr);
}

int TerminationSignal() {
  return g_signal;
}

}  // namespace qf
