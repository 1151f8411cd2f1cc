#pragma once
// A long loop on the GUI thread that keeps the windows painted: between its
// passes it serves the events that came meanwhile. Input that arrives then
// is held back, so that nothing else starts on a window whose handler has
// not returned yet; only Esc gets through, as a request to stop. A box that
// a pass shows takes its own input as always.
#include <QObject>

namespace platform::qt {

class ServedLoop : public QObject {
 public:
  ServedLoop() = default;
  ServedLoop(const ServedLoop&) = delete;
  ServedLoop& operator=(const ServedLoop&) = delete;

  // Serves what came since the last pass; false once the loop was asked to
  // stop (Esc, or Stop from a handler served meanwhile).
  bool Serve();
  void Stop() { stop_ = true; }
  bool Stopping() const { return stop_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool stop_ = false;
};

}  // namespace platform::qt
