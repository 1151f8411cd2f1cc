#pragma once
// Where a new MDI child opens: the panels that stay above the main window
// (control panel, indicator, sweep window, floating tool windows) would
// otherwise cover a viewer that the MDI area placed under them.
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

class QMdiArea;
class QMdiSubWindow;

namespace childplacement {

// A place for a window of `size` inside an area of `area` (both in the
// area's coordinates, from (0, 0)) that overlaps none of `covered`: the
// wanted place when it is free, otherwise the free place nearest to it
// among those that stand against the area's edges or the covered parts.
// Where none is free, the place of those that is covered least, when that
// is less than at the wanted place. None: stay at the wanted place.
std::optional<QPoint> FreePlace(QSize size, QSize area, const std::vector<QRect>& covered, QPoint wanted);

}  // namespace childplacement

// Sizes an MDI frame so that its client is `client` big, within the area:
// the frame adds its border and title to the client. A frame sizes itself
// from its child's size hint, not from a size the child was given before
// it went in.
void FitFrameToClient(QMdiSubWindow* frame, QSize client);

// Moves a child of an MDI area out from under the panels when the area has
// room for it. Done for every new child when it is first shown; a child
// that takes its size only after that asks again once it has it.
void PlaceClearOfPanels(QMdiSubWindow* child);

// Watches the area for new children and moves each, when it is first shown,
// out from under the panels when the area has room for it.
class TChildPlacement : public QObject {
 public:
  explicit TChildPlacement(QMdiArea* area);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Compared, never called: the filter still sees the viewport's events
  // while the area is being destroyed, when it is a scroll area no more.
  const QObject* viewport_;
};
