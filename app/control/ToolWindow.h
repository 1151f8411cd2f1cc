#pragma once
// What every tool window of the instrument panels keeps in its section of
// the settings file: Docked, Show, Left and Top.
#include <string>

class QWidget;

struct TToolPlacement {
  bool Docked = true;
  bool Show = true;
};

// Reads the four keys and moves the window to a stored place that lies on
// the desktop (10 - width < Left < desktop width - 10, 0 <= Top < desktop
// height - 10); other stored places keep where the window stands.
TToolPlacement LoadToolPlacement(QWidget* window, const std::string& section);
void SaveToolPlacement(const QWidget* window, const std::string& section, const TToolPlacement& placement);
// Outside the desktop's rule the window stays where it is.
bool PlaceableLeft(int left, int width, int desktopWidth);
bool PlaceableTop(int top, int desktopHeight);
