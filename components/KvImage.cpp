/*
 * Composes the control's picture in surface_ and hands the finished bitmap to the window. Changes
 * on the background's canvas arrive at Change, which either goes through RunPaint at once or
 * leaves dirty_ set for the next paintEvent. RunPaint sizes the surface, calls the virtual Paint
 * and then requests a window paint that copies the result out. Loaded must have run before changes
 * repaint by themselves, and BeginUpdate and EndUpdate hold them back in between.
 */
#include "components/KvImage.h"

#include <QMouseEvent>
#include <QPainter>

namespace KvC {

namespace {

TMouseButton ButtonOf(Qt::MouseButton button) {
  if (button == Qt::RightButton) return mbRight;
  if (button == Qt::MiddleButton) return mbMiddle;
  return mbLeft;
}

TShiftState ShiftOf(const QMouseEvent* event) {
  TShiftState shift = 0;
  const Qt::KeyboardModifiers keys = event->modifiers();
  if (keys & Qt::ShiftModifier) shift |= ssShift;
  if (keys & Qt::AltModifier) shift |= ssAlt;
  if (keys & Qt::ControlModifier) shift |= ssCtrl;
  const Qt::MouseButtons buttons = event->buttons();
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

}  // namespace

TKvImage::TKvImage(QWidget* parent) : QWidget(parent), background_(std::make_unique<TBitmap>()) {
  background_->Canvas()->OnChange = [this](TObject* sender) { Change(sender); };
  surface_.SetPixelFormat(pf32bit);
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setMouseTracking(true);
  resize(100, 100);
}

// Changes reported while the members are torn down no longer start a paint, since Change and
// RunPaint both test the flag.
TKvImage::~TKvImage() { destroying_ = true; }

void TKvImage::SetBackground(TBitmap* Value) {
  if (Value != background_.get()) background_->Assign(Value);
  background_->Canvas()->OnChange = [this](TObject* sender) { Change(sender); };
  if (autoSize_) AdjustSize();
  Invalidate();
}

void TKvImage::SetAutoRefresh(bool Value) {
  if (Value == autoRefresh_) return;
  autoRefresh_ = Value;
  // Catches up at once with changes that were only marked dirty so far, whether or not Loaded has
  // run.
  if (Value) RunPaint();
}

void TKvImage::SetEraseBackground(bool Value) {
  eraseBackground_ = Value;
  setAttribute(Qt::WA_OpaquePaintEvent, !Value);
  if (Value) repaint();
}

void TKvImage::SetAutoSize(bool Value) {
  if (Value == autoSize_) return;
  autoSize_ = Value;
  AdjustSize();
}

void TKvImage::AdjustSize() {
  if (!autoSize_ || background_->Empty()) return;
  resize(background_->Width(), background_->Height());
}

void TKvImage::Loaded() { loaded_ = true; }

void TKvImage::Change(TObject*) {
  if (repaintEnabled_ && loaded_ && autoRefresh_ && !destroying_) {
    RunPaint();
    return;
  }
  // The window is not repainted now, but the picture it keeps no longer
  // matches: the next window paint (an uncovered window, a grab) composes
  // anew instead of showing the old one.
  dirty_ = true;
}

void TKvImage::BeginUpdate() {
  repaintEnabled_ = false;
  ++updateCount_;
}

// Brackets nest: after two BeginUpdate calls the first EndUpdate leaves the count at 1 and
// returns, the second brings it to 0 and reports one change for all that was drawn.
void TKvImage::EndUpdate() {
  --updateCount_;
  if (updateCount_ > 0) return;
  repaintEnabled_ = true;
  Change(this);
}

void TKvImage::Invalidate() {
  dirty_ = true;
  update();
}

void TKvImage::RunPaint() {
  // A change reported while the picture is being composed (an update bracket
  // closed inside the drawing) needs no second paint: this one shows it.
  if (painting_ || destroying_) return;
  painting_ = true;
  surface_.SetSize(width(), height());
  Paint();
  painting_ = false;
  // Cleared after Paint, because drawing that reports changes may have set it again, and those are
  // already in this picture.
  dirty_ = false;
  update();
}

void TKvImage::CopyToSurface(TBitmap* bitmap) {
  if (!bitmap || bitmap->Empty()) return;
  const int w = std::min(width(), bitmap->Width());
  const int h = std::min(height(), bitmap->Height());
  if (w <= 0 || h <= 0) return;
  Canvas()->CopyRect(Rect(0, 0, w, h), bitmap->Canvas(), Rect(0, 0, w, h));
}

void TKvImage::Paint() {
  CopyToSurface(background_.get());
  if (OnPaint) OnPaint(this);
}

void TKvImage::paintEvent(QPaintEvent*) {
  // The update() inside RunPaint posts one more window paint. That one finds dirty_ false and the
  // sizes equal, so it just copies the surface and the chain ends.
  if (dirty_ || surface_.Width() != width() || surface_.Height() != height()) RunPaint();
  QPainter painter(this);
  painter.drawImage(0, 0, surface_.Image());
}

void TKvImage::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  if (OnMouseDown) OnMouseDown(this, ButtonOf(event->button()), ShiftOf(event), int(event->position().x()),
                               int(event->position().y()));
}

void TKvImage::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && rect().contains(event->position().toPoint()) && event->button() == Qt::LeftButton;
  pressed_ = false;
  if (click && OnClick) OnClick(this);
  if (OnMouseUp) OnMouseUp(this, ButtonOf(event->button()), ShiftOf(event), int(event->position().x()),
                           int(event->position().y()));
}

void TKvImage::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) OnMouseMove(this, ShiftOf(event), int(event->position().x()), int(event->position().y()));
}

// Qt sends this event in place of the second press. pressed_ stays false here, so the release that
// follows gives OnMouseUp but no second OnClick.
void TKvImage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (OnDblClick) OnDblClick(this);
  if (OnMouseDown) OnMouseDown(this, ButtonOf(event->button()), ShiftOf(event) | ssDouble,
                               int(event->position().x()), int(event->position().y()));
}

}  // namespace KvC
