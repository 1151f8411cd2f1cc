/*
 * Signals reach the handler through a self-pipe: OnSignal writes to one end, and a notifier on the
 * other end drains it and runs the handler in the event loop. The pipe and the saved actions are
 * shared by the process, which is why only one object may exist at a time.
 */
#include "platform/qt/TerminationRequests.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace platform::qt {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
int pipeEnds[2] = {-1, -1};
struct sigaction earlier[sizeof kSignals / sizeof kSignals[0]];

// Only what is safe in a signal handler: one write, errno kept. A full pipe
// already holds a request.
void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationRequests::TerminationRequests(std::function<void()> handler) : handler_(std::move(handler)) {
  if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeEnds[0] = pipeEnds[1] = -1;
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char bytes[64];
    // Empties the pipe, so three signals waiting together give one call; the non-blocking end
    // makes the last read fail instead of hanging.
    while (read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
    if (handler_) handler_();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &earlier[i]);
}

TerminationRequests::~TerminationRequests() {
  if (!notifier_) return;
  // Restored before the pipe closes, so that OnSignal does not write to a closed descriptor.
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &earlier[i], nullptr);
  notifier_.reset();
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  pipeEnds[0] = pipeEnds[1] = -1;
}

}  // namespace platform::qt
