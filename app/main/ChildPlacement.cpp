/*
 * Moves a new MDI child out from under the tool and stay-on-top windows that lie over the area. A
 * filter on the viewport notes each subwindow when it is polished and waits for its first show;
 * PlaceClearOfPanels then collects the covered parts in viewport coordinates and FreePlace chooses
 * among positions along their edges. FitFrameToClient is separate and sizes a frame around a
 * wanted client size.
 */
#include "app/main/ChildPlacement.h"

#include <QApplication>
#include <QChildEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace childplacement {

namespace {

// Pixels of `place` under the covered parts (overlaps of those counted
// once each, which only matters between panels that overlap each other).
long long CoveredArea(const QRect& place, const std::vector<QRect>& covered) {
  long long area = 0;
  for (const QRect& c : covered) {
    const QRect over = c.intersected(place);
    if (!over.isEmpty()) area += static_cast<long long>(over.width()) * over.height();
  }
  return area;
}

}  // namespace

// Returns `wanted` itself when nothing covers it, and nothing when no place inside the area is
// covered less, as when the child is larger than the area.
std::optional<QPoint> FreePlace(QSize size, QSize area, const std::vector<QRect>& covered, QPoint wanted) {
  const QRect bounds(QPoint(0, 0), area);
  std::vector<int> xs{wanted.x(), 0, area.width() - size.width()}, ys{wanted.y(), 0, area.height() - size.height()};
  // Only places flush with an edge are tried. For a panel over x 0 to 199 and a child 100 wide
  // these are x 200, just right of it, and x -100, which the bounds test drops.
  for (const QRect& c : covered) {
    xs.push_back(c.right() + 1);
    xs.push_back(c.left() - size.width());
    ys.push_back(c.bottom() + 1);
    ys.push_back(c.top() - size.height());
  }
  std::optional<QPoint> best;
  long long bestCovered = CoveredArea(QRect(wanted, size), covered);
  int bestDistance = 0;
  if (bestCovered == 0) return wanted;
  for (int x : xs) {
    for (int y : ys) {
      const QRect place(QPoint(x, y), size);
      if (!bounds.contains(place)) continue;
      const long long under = CoveredArea(place, covered);
      const int distance = std::abs(x - wanted.x()) + std::abs(y - wanted.y());
      // Less covered area wins whatever the distance; distance only decides between equally
      // covered places. The first place taken must be strictly better than `wanted`, so a child is
      // not moved for no gain.
      if (under < bestCovered || (best && under == bestCovered && distance < bestDistance)) {
        best = place.topLeft();
        bestCovered = under;
        bestDistance = distance;
      }
    }
  }
  return best;
}

}  // namespace childplacement

void FitFrameToClient(QMdiSubWindow* frame, QSize client) {
  if (!frame) return;
  const QMargins m = frame->contentsMargins();
  const int title = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame);
  // With margins of 4 and a title bar of 24, a client of 400 x 300 needs a frame of 408 x 332. The
  // minimum size is applied after the bound to the viewport and so wins over it.
  QSize size(client.width() + m.left() + m.right(), client.height() + m.top() + m.bottom() + title);
  if (frame->mdiArea()) size = size.boundedTo(frame->mdiArea()->viewport()->size());
  frame->resize(size.expandedTo(frame->minimumSizeHint()));
}

namespace {

constexpr const char* kPlaced = "tarnwellChildPlaced";

// Windows that the window manager keeps above the main window.
bool StaysAbove(const QWidget* window) {
  return window->windowType() == Qt::Tool || (window->windowFlags() & Qt::WindowStaysOnTopHint);
}

}  // namespace

TChildPlacement::TChildPlacement(QMdiArea* area) : QObject(area), viewport_(area->viewport()) {
  area->viewport()->installEventFilter(this);
}

bool TChildPlacement::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport_) {
    // Polished, a child is whole (when added it is still being built) and
    // not yet shown.
    if (event->type() == QEvent::ChildPolished) {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      // The property is missing on a new child, false while it waits to be shown and true
      // afterwards. Its mere presence is tested, so a child polished again does not get the filter
      // back.
      if (qobject_cast<QMdiSubWindow*>(child) && !child->property(kPlaced).isValid()) {
        child->setProperty(kPlaced, false);
        child->installEventFilter(this);
      }
    }
    return false;
  }
  if (event->type() == QEvent::Show) {
    auto* child = static_cast<QMdiSubWindow*>(watched);
    // Only the first show places the child; when it is hidden and shown later it stays where the
    // user left it.
    child->removeEventFilter(this);
    child->setProperty(kPlaced, true);
    PlaceClearOfPanels(child);
  }
  return false;
}

void PlaceClearOfPanels(QMdiSubWindow* child) {
  QMdiArea* area = child ? child->mdiArea() : nullptr;
  if (!area || child->isMaximized() || child->isMinimized() || area->viewMode() != QMdiArea::SubWindowView) return;
  QWidget* viewport = area->viewport();
  const QPoint origin = viewport->mapToGlobal(QPoint(0, 0));
  const QRect areaRect(QPoint(0, 0), viewport->size());
  const QWidget* main = area->window();
  std::vector<QRect> covered;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == main || !window->isVisible() || window->isModal() || !StaysAbove(window)) continue;
    // frameGeometry() of a top-level window is in screen coordinates, while the child's position
    // is relative to the viewport. With the viewport at (100, 150), a panel at (120, 150) becomes
    // (20, 0).
    const QRect over = window->frameGeometry().translated(-origin).intersected(areaRect);
    if (!over.isEmpty()) covered.push_back(over);
  }
  if (covered.empty()) return;
  if (auto place = childplacement::FreePlace(child->size(), areaRect.size(), covered, child->pos()))
    child->move(*place);
}
