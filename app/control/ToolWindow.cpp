/*
 * Restores, shows and saves the tool windows, using one settings section for each.
 * LoadToolPlacement reads the flags and moves the window, ShowToolWindow then hands it to the
 * control panel or floats it, and SaveToolPlacement writes the state back. A floating window waits
 * through AfterMainWindowShown until the main window is up.
 */
#include "app/control/ToolWindow.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "platform/IniFile.h"

namespace {

QRect Desktop() {
  return QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
}

// A one-shot event filter on the main window. As a child of `context` it dies with it, which
// cancels the pending call.
class TMainWindowShown : public QObject {
 public:
  TMainWindowShown(QObject* context, std::function<void()> then) : QObject(context), then_(std::move(then)) {
    FMain->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == FMain && event->type() == QEvent::Show) {
      FMain->removeEventFilter(this);
      // After the main window's own mapping, which its show event precedes.
      QTimer::singleShot(0, parent(), std::move(then_));
      // Deferred, because the object is still inside its own event filter here.
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> then_;
};

}  // namespace

bool PlacedOnScreen(const QWidget* window) {
  // A shown window keeps its platform window when it is hidden again.
  return FMain && FMain->windowHandle() && window->isWindow() && window->windowHandle();
}

// Keeps at least 11 pixels in view: a window 200 wide on a desktop of 1024 may have its left from
// -189 to 1013.
bool PlaceableLeft(int left, int width, int desktopWidth) { return 10 - width < left && left < desktopWidth - 10; }

// No negative top, so the title bar cannot lie above the desktop; a height of 768 allows 0 to 757.
bool PlaceableTop(int top, int desktopHeight) { return 0 <= top && top < desktopHeight - 10; }

TToolPlacement LoadToolPlacement(QWidget* window, const std::string& section) {
  TToolPlacement placement;
  if (!SettingsFile) return placement;
  placement.Docked = SettingsFile->ReadBool(section, "Docked", true);
  placement.Show = SettingsFile->ReadBool(section, "Show", true);
  const int left = SettingsFile->ReadInteger(section, "Left", -1000);
  const int top = SettingsFile->ReadInteger(section, "Top", -1000);
  const QRect desktop = Desktop();
  QPoint place = window->pos();
  // Each coordinate is judged alone, so a bad Left does not discard a good Top.
  if (PlaceableLeft(left, window->frameGeometry().width(), desktop.width())) place.setX(left);
  if (PlaceableTop(top, desktop.height())) place.setY(top);
  window->move(place);
  return placement;
}

void SaveToolPlacement(const QWidget* window, const std::string& section, bool docked, const QAction* action) {
  if (!SettingsFile) return;
  SettingsFile->WriteBool(section, "Show", action ? action->isChecked() : window->isVisible());
  SettingsFile->WriteBool(section, "Docked", docked);
  if (!PlacedOnScreen(window)) return;
  SettingsFile->WriteInteger(section, "Left", window->pos().x());
  SettingsFile->WriteInteger(section, "Top", window->pos().y());
}

void ShowToolWindow(QWidget* window, const QString& caption, bool docked, bool visible, QAction* action) {
  // Set before anything is shown, since the delayed call below reads this check.
  if (action) action->setChecked(visible);
  if (docked && FScanProperties) {
    FScanProperties->HostPage(window, caption);
    FScanProperties->SetPageVisible(window, visible);
  } else if (visible) {
    // The View action may be unchecked by then: the operator's last word.
    AfterMainWindowShown(window, [window, check = QPointer<QAction>(action)] {
      // With no action, or one deleted meanwhile, the window is shown.
      if (!check || check->isChecked()) window->show();
    });
  } else {
    window->hide();
  }
}

void AfterMainWindowShown(QObject* context, std::function<void()> then) {
  if (FMain && !FMain->isVisible())
    new TMainWindowShown(context, std::move(then));
  else
    then();
}

bool ToolWindowDocked(const QWidget* window, bool stored) {
  return FScanProperties ? FScanProperties->HostsPage(window) : stored;
}
