/*
 * Draws a framed colour swatch and turns a left click into an optional colour choice followed by
 * OnClick. A press sets pressed_ and repaints; a release inside the button runs Click, which
 * clears that state, asks the process-wide chooser if ShowColorDialog is set, and reports a
 * different colour through OnChange.
 */
#include "components/KvColorButton.h"

#include <QColorDialog>
#include <QMouseEvent>

namespace KvC {

namespace {

std::optional<TColor> AskWithDialog(TColor current, QWidget* parent) {
  const QColor chosen = QColorDialog::getColor(ToQColor(current), parent);
  if (!chosen.isValid()) return std::nullopt;
  return FromQColor(chosen);
}

// The static is built on first use, so it is ready even for calls made while other globals are
// being initialised.
TKvColorButton::TColorChooser& Chooser() {
  static TKvColorButton::TColorChooser chooser = AskWithDialog;
  return chooser;
}

}  // namespace

TKvColorButton::TKvColorButton(QWidget* parent) : QWidget(parent) {
  // The swatch covers every pixel; the background is erased only on request.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  resize(23, 22);
}

TKvColorButton::TColorChooser TKvColorButton::SetColorChooser(TColorChooser chooser) {
  TColorChooser previous = std::move(Chooser());
  // An empty function restores the default dialog, so Click can call the chooser without a test.
  Chooser() = chooser ? std::move(chooser) : TColorChooser(AskWithDialog);
  return previous;
}

void TKvColorButton::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  update();
}

void TKvColorButton::SetEraseBackground(bool value) {
  const bool becomesTrue = value && !eraseBackground_;
  eraseBackground_ = value;
  setAttribute(Qt::WA_OpaquePaintEvent, !value);
  if (becomesTrue) update();
}

void TKvColorButton::Display() { repaint(); }

void TKvColorButton::paintEvent(QPaintEvent*) {
  TCanvas canvas(this);
  canvas_ = &canvas;
  TRect r(0, 0, width(), height());
  Frame3D(&canvas, r, pressed_ ? clBtnShadow : clBtnHighlight, pressed_ ? clBtnHighlight : clBtnShadow, 2);
  canvas.Pen()->SetColor(clBlack);
  canvas.Pen()->SetStyle(psSolid);
  canvas.Brush()->SetColor(color_);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Rectangle(r);
  if (OnPaint) OnPaint(this);
  // The canvas is a local object, so the pointer must not outlast this call.
  canvas_ = nullptr;
}

void TKvColorButton::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  repaint();
}

// A press that ends outside the button is no click and leaves it drawn
// pressed until the next click.
void TKvColorButton::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
}

void TKvColorButton::Click() {
  pressed_ = false;
  repaint();
  if (ShowColorDialog) {
    // Works on a copy, so the running function stays alive if another chooser is installed
    // meanwhile.
    const TColorChooser chooser = Chooser();
    const std::optional<TColor> chosen = chooser(color_, this);
    if (chosen && *chosen != color_) {
      color_ = *chosen;
      repaint();
      if (OnChange) OnChange(this);
    }
  }
  // Raised after a cancelled dialog too, and after OnChange when a new colour was taken.
  if (OnClick) OnClick(this);
}

}  // namespace KvC
