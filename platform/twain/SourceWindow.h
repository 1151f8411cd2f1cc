#pragma once
// The windows that the source manager shows on its own: a source's user
// interface while it is enabled, and the selection of the default source.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace twain {

// A small tool window with the source's name, "Capture" and "Close",
// above the program's windows.
// Capture asks for the next images; Close, or closing the window, asks the
// application to close the source.
class SourceWindow {
 public:
  SourceWindow(const std::string& title, std::function<void()> onCapture, std::function<void()> onClose);
  ~SourceWindow();
  void Show();
  // Capture is offered only while no transfer is pending.
  void SetCaptureEnabled(bool enabled);

 private:
  QWidget* window_;
};

// Modal list of the sources; the index chosen, or -1 when cancelled.
int SelectSource(const std::vector<std::string>& names, int current);

}  // namespace twain
