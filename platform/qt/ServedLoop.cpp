/*
 * Pumps the waiting events once per pass with an application-wide filter installed, which swallows
 * input and turns Esc into the flag that ends the loop.
 */
#include "platform/qt/ServedLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace platform::qt {

bool ServedLoop::Serve() {
  // Held back only while serving: a pass's own box must not be locked.
  QCoreApplication::instance()->installEventFilter(this);
  QCoreApplication::processEvents();
  // Must follow every pass, or the program would stay deaf to keys and mouse.
  QCoreApplication::instance()->removeEventFilter(this);
  return !stop_;
}

bool ServedLoop::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      // Nothing clears the flag, so each later Serve returns false too.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) stop_ = true;
      return true;
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace platform::qt
