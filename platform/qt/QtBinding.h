#pragma once
// The platform layer inside a Qt program: the main thread's window messages
// and synchronised calls are pumped from Qt's event loop, boxes are Qt
// message boxes (a long path breaks inside them), and a QObject can own a
// window handle whose messages reach it as events on the GUI thread.
#include <QEvent>
#include <QObject>
#include <string>

#include "platform/Messages.h"

namespace platform::qt {

// Once, after the QApplication exists, on the main thread.
void Install();

// Every modal window that waits for its answer goes as cancelled: a dialog,
// every box among them, is rejected, any other window closed. Each exec()
// returns once the handler that called this has returned. Main thread.
void CancelModalWindows();
// While set, nobody is there to answer: a box is not shown but answered at
// once as one closed without a button is (Cancel, No, or its one button),
// its text on standard error. Main thread.
void SetUnattended(bool unattended);

// Delivered with QCoreApplication::sendEvent to the receiver of a
// WindowHandle; a handler sets `result` for SendMessage.
class WindowMessageEvent : public QEvent {
 public:
  WindowMessageEvent(UINT message, WPARAM wParam, LPARAM lParam);
  static QEvent::Type EventType();

  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
};

// A window handle owned by a QObject (usually a form, as a member): messages
// to Handle() arrive at `receiver` as WindowMessageEvent. Destroying it drops
// what is still queued.
class WindowHandle {
 public:
  explicit WindowHandle(QObject* receiver);
  ~WindowHandle();
  WindowHandle(const WindowHandle&) = delete;
  WindowHandle& operator=(const WindowHandle&) = delete;
  HWND Handle() const { return handle_; }

 private:
  HWND handle_;
};

// Starts the program at `path` as a detached process of its own, with no
// arguments: the path is never split at blanks nor handed to a shell. False
// when the program could not be started (missing, not executable).
bool StartProgram(const std::string& path);

}  // namespace platform::qt
