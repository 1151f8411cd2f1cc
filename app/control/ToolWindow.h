#pragma once
// What every tool window of the instrument panels keeps in its section of
// the settings file (Docked, Show, Left and Top) and how it is shown: as a
// page of the control panel or floating, with its View action's check mark
// following.
#include <QString>
#include <functional>
#include <string>

class QAction;
class QObject;
class QWidget;

struct TToolPlacement {
  bool Docked = true;
  bool Show = true;
};

// Reads the four keys and moves the window to a stored place that lies on
// the desktop; other stored places keep where the window stands.
TToolPlacement LoadToolPlacement(QWidget* window, const std::string& section);
// Show is the View action's check when there is one.
void SaveToolPlacement(const QWidget* window, const std::string& section, bool docked, const QAction* action);
// A docked window becomes a page of the control panel; the page or the
// window is shown as `visible` says, and the action's check follows.
void ShowToolWindow(QWidget* window, const QString& caption, bool docked, bool visible, QAction* action);
// Runs `then` once the main window is mapped (at once when it is already
// shown), unless `context` has gone by then. On a desktop a window mapped
// before the main window is not transient for it and stays under it once
// the main window shows.
void AfterMainWindowShown(QObject* context, std::function<void()> then);
// Whether the window is a page of the control panel now; `stored` when
// there is no control panel.
bool ToolWindowDocked(const QWidget* window, bool stored);
// Whether the window stood on the screen as a window of its own in this run
// of the program: only then is its place one the operator chose. A page of
// the control panel, a window never shown, and every window of a run that
// ended before the main window showed keep the place the file holds.
bool PlacedOnScreen(const QWidget* window);
bool PlaceableLeft(int left, int width, int desktopWidth);
bool PlaceableTop(int top, int desktopHeight);
