#include "components/KvTrackBar.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace KvC {

TKvTrackBar::TKvTrackBar(QWidget* parent) : TKvTrackBar(Qt::Horizontal, parent) {}

TKvTrackBar::TKvTrackBar(Qt::Orientation orientation, QWidget* parent) : QSlider(parent) {
  setOrientation(orientation);
  connect(this, &QSlider::valueChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
}

void TKvTrackBar::setOrientation(Qt::Orientation orientation) {
  QSlider::setOrientation(orientation);
  const bool vertical = orientation == Qt::Vertical;
  setInvertedAppearance(vertical);
  setInvertedControls(vertical);
}

// The position is taken before the slider handles the press: a click on the
// groove moves the thumb at once, and that move must be reported too.
void TKvTrackBar::mousePressEvent(QMouseEvent* event) {
  Remember();
  QSlider::mousePressEvent(event);
}

void TKvTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  QSlider::mouseReleaseEvent(event);
  ReportIfMoved();
}

// A held key repeats its press (and, on some systems, its release); only the
// first press and the last release bound the move.
void TKvTrackBar::keyPressEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat()) Remember();
  QSlider::keyPressEvent(event);
}

void TKvTrackBar::keyReleaseEvent(QKeyEvent* event) {
  QSlider::keyReleaseEvent(event);
  if (!event->isAutoRepeat()) ReportIfMoved();
}

void TKvTrackBar::Remember() {
  remembered_ = value();
  pressed_ = true;
}

// A release whose press went elsewhere (a key released after the focus came
// here) ends nothing and reports nothing.
void TKvTrackBar::ReportIfMoved() {
  if (!pressed_) return;
  pressed_ = false;
  if (value() != remembered_ && OnChanged) OnChanged(this);
}

}  // namespace KvC
