#include "platform/qt/QtBinding.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHash>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QSpacerItem>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "platform/MessageBox.h"

namespace platform::qt {
namespace {

// Receivers of the window handles, so that a box finds the window of its
// owner. Touched only on the main thread.
QHash<HWND, QPointer<QObject>>& Receivers() {
  static QHash<HWND, QPointer<QObject>> receivers;
  return receivers;
}

QMessageBox::Icon ToQtIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None:
      return QMessageBox::NoIcon;
    case BoxIcon::Error:
      return QMessageBox::Critical;
    case BoxIcon::Warning:
      return QMessageBox::Warning;
    case BoxIcon::Information:
      return QMessageBox::Information;
    case BoxIcon::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

struct ButtonAnswer {
  QMessageBox::StandardButton button;
  int answer;
};

QList<ButtonAnswer> ButtonsOf(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::OK:
      return {{QMessageBox::Ok, IDOK}};
    case BoxButtons::OKCancel:
      return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case BoxButtons::YesNo:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case BoxButtons::YesNoCancel:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case BoxButtons::RetryCancel:
      return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    case BoxButtons::AbortRetryIgnore:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
  }
  return {{QMessageBox::Ok, IDOK}};
}

QWidget* BoxParent(HWND owner) {
  if (owner) {
    auto* receiver = qobject_cast<QWidget*>(Receivers().value(owner).data());
    if (receiver) return receiver->window();
  }
  return QApplication::activeWindow();
}

// A dialog sizes itself to its contents; a small dialog or a short box text
// under a long caption would leave the window frame too narrow to show the
// caption. The frame's icon and buttons stand beside the caption, which
// frames write in bold. Widened once, when first shown: a layout of its own
// gets a spacer of that width, since a fixed-size layout or the box's own
// sizing would undo a plain resize.
constexpr const char* kCaptionFitted = "tarnwellCaptionFitted";

void FitCaption(QWidget& dialog) {
  if (dialog.property(kCaptionFitted).toBool()) return;
  dialog.setProperty(kCaptionFitted, true);
  QFont font = dialog.font();
  font.setBold(true);
  const int width = QFontMetrics(font).horizontalAdvance(dialog.windowTitle()) +
                    4 * dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight);
  auto* spacer = new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
  } else if (auto* box = qobject_cast<QBoxLayout*>(dialog.layout())) {
    box->addItem(spacer);
  } else {
    delete spacer;
    spacer = nullptr;
    dialog.setMinimumWidth(std::min(std::max(dialog.minimumWidth(), width), dialog.maximumWidth()));
    if (dialog.width() < width) dialog.resize(std::min(width, dialog.maximumWidth()), dialog.height());
  }
  // Sized now, before the window is mapped.
  if (spacer) dialog.layout()->activate();
}

// Boxes are shown on the main thread only; a worker's waits there.
bool unattended = false;

// A box wraps its text at blanks and cuts a line it cannot break at its
// widest, which stays within the screen: a long path or file name would
// lose its end, which says which file. Only such a long run may break, after
// a folder separator and every kLongRun characters; other texts stay as
// they are.
constexpr int kLongRun = 60;

QString Breakable(const QString& text) {
  const QChar mayBreak(0x200B);  // zero width space
  QString shown;
  for (qsizetype at = 0; at < text.size();) {
    qsizetype end = at;
    while (end < text.size() && !text[end].isSpace()) ++end;
    const QStringView run = QStringView(text).sliced(at, end - at);
    if (run.size() <= kLongRun) {
      shown += run;
    } else {
      int since = 0;
      for (qsizetype i = 0; i < run.size(); ++i) {
        shown += run[i];
        ++since;
        const bool last = i + 1 == run.size();
        if (!last && !run[i].isHighSurrogate() && (run[i] == '/' || run[i] == '\\' || since >= kLongRun)) {
          shown += mayBreak;
          since = 0;
        }
      }
    }
    while (end < text.size() && text[end].isSpace()) shown += text[end++];
    at = end;
  }
  return shown;
}

int ShowQtBox(const BoxRequest& request) {
  auto buttons = ButtonsOf(request.buttons);
  // Without a widget application (a console test) there is nothing to show,
  // and the test goes on as after the first button; with nobody there to
  // answer, the box goes as one closed without a button.
  const bool console = !qobject_cast<QApplication*>(QCoreApplication::instance());
  if (console || unattended) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return console ? buttons.front().answer : buttons.back().answer;
  }
  QMessageBox box(ToQtIcon(request.icon), QString::fromStdString(request.caption),
                  Breakable(QString::fromStdString(request.text)), QMessageBox::NoButton, BoxParent(request.owner));
  QMessageBox::StandardButtons standard;
  for (const auto& entry : buttons) standard |= entry.button;
  box.setStandardButtons(standard);
  box.setDefaultButton(buttons.front().button);
  auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const auto& entry : buttons)
    if (entry.button == pressed) return entry.answer;
  // Closed without a button: the answer a Cancel or the last button gives.
  return buttons.back().answer;
}

// A modal window goes above every window of the program, the tool windows
// that stay on top included, and is transient for the window that was
// active, so that the window manager keeps it there while it is up. It asks
// for no minimise or maximise button: a window manager iconifies a modal
// window's whole group with it, and on a bare desktop a minimised modal box
// looks closed while it still blocks the program. Set when it is shown,
// before the window system maps it; every dialog then also gets the width
// of its caption.
class ModalStacking : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->isWindow() && (widget->windowState() & Qt::WindowMinimized) &&
          QApplication::activeModalWidget())
        QMetaObject::invokeMethod(this, &ModalStacking::RestoreMinimised, Qt::QueuedConnection);
    }
    if (event->type() == QEvent::Show) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->isWindow()) {
        if (widget->isModal()) KeepOnTop(widget);
        if (qobject_cast<QDialog*>(widget)) FitCaption(*widget);
      }
    }
    return false;
  }

 private:
  // Some window managers (openbox) give a modal window a minimise button
  // whatever it asks for, and iconify the program with it: a minimised
  // modal window still blocks the program and looks closed. While one is
  // up, nothing of the program stays minimised.
  static void RestoreMinimised() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && (window->windowState() & Qt::WindowMinimized))
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    modal->raise();
    modal->activateWindow();
  }

  static void KeepOnTop(QWidget* widget) {
    QWindow* window = widget->windowHandle();
    if (!window) return;
    if (!window->transientParent()) {
      QWidget* active = QApplication::activeWindow();
      if (active && active != widget && active->windowHandle()) window->setTransientParent(active->windowHandle());
    }
    Qt::WindowFlags flags = widget->windowFlags();
    // Without the customise hint the frame would get the buttons of the
    // window type; a window that chose its buttons keeps the others.
    if (!(flags & Qt::CustomizeWindowHint))
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    flags &= ~Qt::WindowMinMaxButtonsHint;
    flags |= Qt::WindowStaysOnTopHint;
    widget->overrideWindowFlags(flags);
    window->setFlags(flags);
  }
};

// The object whose queued invocations pump the main thread; its lifetime is
// the application's.
QObject* pumpObject = nullptr;

void Uninstall(QObject* pump) {
  if (pumpObject != pump) return;
  pumpObject = nullptr;
  // Waits until no worker is inside the old wakeup any more.
  SetMainThreadWakeup(nullptr);
}

}  // namespace

void Install() {
  auto* pump = new QObject(QCoreApplication::instance());
  pumpObject = pump;
  QObject::connect(pump, &QObject::destroyed, [pump] { Uninstall(pump); });
  SetMainThreadWakeup([pump] {
    QMetaObject::invokeMethod(pump, [] { PumpMessages(); }, Qt::QueuedConnection);
  });
  SetBoxHandler(ShowQtBox);
  QCoreApplication::instance()->installEventFilter(new ModalStacking(pump));
}

void SetUnattended(bool value) { unattended = value; }

void CancelModalWindows() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || !window->isModal()) continue;
    if (auto* dialog = qobject_cast<QDialog*>(window))
      dialog->reject();
    else
      window->close();
  }
}

WindowMessageEvent::WindowMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
    : QEvent(EventType()), message(message), wParam(wParam), lParam(lParam) {}

QEvent::Type WindowMessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

WindowHandle::WindowHandle(QObject* receiver)
    : handle_(CreateWindowHandle([receiver](UINT message, WPARAM wParam, LPARAM lParam) {
        WindowMessageEvent event(message, wParam, lParam);
        QCoreApplication::sendEvent(receiver, &event);
        return event.result;
      })) {
  Receivers().insert(handle_, receiver);
}

WindowHandle::~WindowHandle() {
  Receivers().remove(handle_);
  DestroyWindowHandle(handle_);
}

bool StartProgram(const std::string& path) {
  if (path.empty()) return false;
  return QProcess::startDetached(QString::fromStdString(path), QStringList());
}

}  // namespace platform::qt
