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
  // The keys move the thumb as the system's track bar does, whatever the
  // orientation: Left, Up and Page Up towards the minimum, Right, Down and
  // Page Down towards the maximum. The slider's own handling turns Up and
  // Page Up the other way on a horizontal bar.
  SliderAction action = SliderNoAction;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: action = SliderSingleStepSub; break;
    case Qt::Key_Right:
    case Qt::Key_Down: action = SliderSingleStepAdd; break;
    case Qt::Key_PageUp: action = SliderPageStepSub; break;
    case Qt::Key_PageDown: action = SliderPageStepAdd; break;
    case Qt::Key_Home: action = SliderToMinimum; break;
    case Qt::Key_End: action = SliderToMaximum; break;
    default: break;
  }
  if (action == SliderNoAction) {
    QSlider::keyPressEvent(event);
    return;
  }
  triggerAction(action);
  setValue(sliderPosition());
  event->accept();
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
