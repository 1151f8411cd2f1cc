#pragma once
// The end the session asks for: SIGTERM (shutdown, logout), SIGHUP (the
// session or terminal gone) and SIGINT (Ctrl+C) become a call on the main
// thread's event loop instead of ending the process on the spot, so that
// the program can close as the operator's own Exit does. The signal handler
// only writes a byte to a pipe; the loop reads it and calls the handler.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform::qt {

class TerminationRequests {
 public:
  // One at a time. `handler` runs on the thread whose loop serves the pipe,
  // once for each batch of signals that arrived meanwhile.
  explicit TerminationRequests(std::function<void()> handler);
  // The signals end the process again, as before.
  ~TerminationRequests();
  TerminationRequests(const TerminationRequests&) = delete;
  TerminationRequests& operator=(const TerminationRequests&) = delete;

 private:
  std::function<void()> handler_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform::qt
