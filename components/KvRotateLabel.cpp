/*
 * Draws a label caption turned by an angle, with a raised or recessed edge, and sizes the label to
 * it. RotatedTextBox turns a measured caption into its start corner and outer size;
 * AutoSizedExtent uses it for the size and DrawCaption for the place, so both measure through
 * CaptionExtent. Setters that affect the size run AdjustAutoSize, while the others only ask for a
 * repaint. Painting runs from paintEvent through DoDrawLabelText, which calls DrawCaption up to
 * three times with different colours.
 */
#include "components/KvRotateLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <numbers>
#include <utility>

#include "components/KvCanvas.h"

namespace KvC {

namespace {

// Rounds down for negatives too: -0.2 becomes -1, where a plain cast would give 0.
int Floor(double value) { return static_cast<int>(std::floor(value)); }

double Radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace

// The floors follow the original placement to the pixel, including the one
// pixel that a rounding residue of sin or cos adds at some angles.
TRotatedText RotatedTextBox(int angle, int cx, int cy) {
  const double t = Radians(angle);
  TRotatedText box;
  if (angle <= 90) {
    box.dy = Floor(std::sin(t) * cx);
  } else if (angle <= 180) {
    box.dx = Floor(-std::cos(t) * cx);
    box.dy = Floor(std::cos(Radians(180 - angle)) * cy + std::sin(t) * cx);
  } else if (angle <= 270) {
    box.dx = Floor(std::sin(Radians(angle - 180)) * cy + -std::cos(t) * cx);
    box.dy = Floor(std::sin(Radians(270 - angle)) * cy);
  } else {
    box.dx = Floor(std::sin(Radians(360 - angle)) * cy);
  }
  // A caption of 50 by 12 at 90 degrees gives dy 50 and a box of 12 by 50, so the text starts at
  // the lower left and runs up.
  box.width = std::abs(Floor(std::cos(t) * cx)) + std::abs(Floor(std::sin(t) * cy));
  box.height = std::abs(Floor(std::sin(t) * cx)) + std::abs(Floor(std::cos(t) * cy));
  return box;
}

TKvRotateLabel::TKvRotateLabel(QWidget* parent) : TKvRotateLabel(QString(), parent) {}

TKvRotateLabel::TKvRotateLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont arial = font();
  arial.setFamily(QStringLiteral("Arial"));
  setFont(arial);
  AdjustAutoSize();
}

// 360 itself is kept, so it goes the way of turned text while 0 does not.
void TKvRotateLabel::SetEscapement(int value) {
  while (value < 0) value += 360;
  while (value > 360) value -= 360;
  if (value == angle_) return;
  angle_ = value;
  AdjustAutoSize();
  update();
}

void TKvRotateLabel::SetTextStyle(TTextStyle value) {
  if (value == textStyle_) return;
  textStyle_ = value;
  update();
}

void TKvRotateLabel::SetAutoSize(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  AdjustAutoSize();
  // minimumSizeHint depends on AutoSize, so a layout has to ask again.
  updateGeometry();
}

void TKvRotateLabel::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  update();
}

void TKvRotateLabel::SetShowAccelChar(bool value) {
  if (value == showAccelChar_) return;
  showAccelChar_ = value;
  update();
}

void TKvRotateLabel::setText(const QString& caption) {
  // The base goes first because AdjustAutoSize measures text().
  QLabel::setText(caption);
  AdjustAutoSize();
}

QSize TKvRotateLabel::CaptionExtent() const {
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(text()), metrics.height());
}

QSize TKvRotateLabel::AutoSizedExtent() const {
  const QSize extent = CaptionExtent();
  if (angle_ == 0) return extent;
  const TRotatedText box = RotatedTextBox(angle_, extent.width(), extent.height());
  return QSize(box.width, box.height);
}

void TKvRotateLabel::AdjustAutoSize() {
  if (autoSize_) resize(AutoSizedExtent());
}

QSize TKvRotateLabel::sizeHint() const { return AutoSizedExtent(); }

QSize TKvRotateLabel::minimumSizeHint() const { return autoSize_ ? AutoSizedExtent() : QSize(0, 0); }

void TKvRotateLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) AdjustAutoSize();
}

void TKvRotateLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!transparent_) painter.fillRect(rect(), palette().color(backgroundRole()));
  int flags = Qt::TextExpandTabs | Qt::AlignTop | (alignment() & Qt::AlignHorizontal_Mask);
  if (wordWrap()) flags |= Qt::TextWordWrap;
  DoDrawLabelText(painter, rect(), flags);
}

void TKvRotateLabel::DoDrawLabelText(QPainter& painter, QRect rect, int flags) {
  if (showAccelChar_) flags |= Qt::TextShowMnemonic;
  painter.setFont(font());
  QColor light = ToQColor(clBtnHighlight);
  QColor dark = ToQColor(clBtnShadow);
  if (textStyle_ == tsRecessed) std::swap(light, dark);
  if (textStyle_ != tsNone) {
    // The two edge copies go first, one pixel off to either side, so that the face drawn last
    // covers their middle.
    DrawCaption(painter, rect.translated(1, 1), flags, dark);
    DrawCaption(painter, rect.translated(-1, -1), flags, light);
  }
  DrawCaption(painter, rect, flags, isEnabled() ? palette().color(foregroundRole()) : ToQColor(clGrayText));
}

// A turned caption is written from its own top left corner and shows "&" as
// it is; Alignment and Layout place its box within the label.
void TKvRotateLabel::DrawCaption(QPainter& painter, const QRect& rect, int flags, const QColor& color) {
  painter.setPen(color);
  if (angle_ == 0) {
    painter.drawText(rect, flags, text());
    return;
  }
  const QSize extent = CaptionExtent();
  const TRotatedText box = RotatedTextBox(angle_, extent.width(), extent.height());
  QPoint corner = rect.topLeft() + QPoint(box.dx, box.dy);
  // With AutoSize on, the label is sized to the box, so there is no room to share out.
  if (!autoSize_) {
    const Qt::Alignment align = alignment();
    if (align & Qt::AlignHCenter) corner.rx() += (width() - box.width) / 2;
    else if (align & Qt::AlignRight) corner.rx() += width() - box.width;
    if (align & Qt::AlignVCenter) corner.ry() += (height() - box.height) / 2;
    else if (align & Qt::AlignBottom) corner.ry() += height() - box.height;
  }
  painter.save();
  // The origin moves to the corner before the turn, and QPainter turns clockwise for positive
  // angles, hence the minus.
  painter.translate(corner);
  painter.rotate(-angle_);
  // drawText takes a baseline point, so the ascent puts the top of the text at the origin.
  painter.drawText(QPoint(0, QFontMetrics(font()).ascent()), text());
  // The next copy of the caption must start again from unturned coordinates.
  painter.restore();
}

}  // namespace KvC
