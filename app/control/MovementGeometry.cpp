/*
 * Keeps the scan rectangle, the selected point and the zoom view in DAC units from 0 to 65535,
 * together with their pixel positions on the picture. Edge setters clamp a value, derive its pixel
 * and then report through OnEdgeSet; a drag of the whole rectangle goes the other way, from pixels
 * to units, and reports through OnMoved. Hovering chooses the edges that a later press takes hold
 * of, and moves resize by them until release. Zoom, undo, redo and reset change the view and then
 * call ApplyView, which rebuilds the scales and pixels. The free functions derive step, line count
 * and delay, and read numbers from edit texts.
 */
#include "app/control/MovementGeometry.h"

#include <algorithm>
#include <cmath>

#include "platform/Convert.h"

// The delay falls as the width grows: width 1000 gives 60 + 1 + 0.5 = 61.5, so 61. Width 0 would
// divide by zero, so ComputeScanParameters skips the call for it.
int32_t DelayForWidth(int32_t width) {
  if (width > 37999) return 0;
  const double ratio = 1000.0 / double(width);
  // Held in single precision before the truncation, as the panel always
  // computed it: the stored delays of earlier sessions match.
  const float delay = float(60000.0 / double(width) + ratio * ratio * ratio + 0.5);
  return platform::TruncToInt(delay);
}

TScanParameters ComputeScanParameters(int32_t selWidth, int32_t selHeight, double pointsPerLine, int32_t xRange) {
  // Written as a negation so that NaN is rejected along with zero and negative counts.
  if (!(pointsPerLine > 0)) throw platform::ConvertError("Invalid number of points");
  TScanParameters result;
  result.Step = double(selWidth) / pointsPerLine;
  result.StepNm = result.Step * double(xRange) / 65535.0;
  // Lines are spaced like points and rounded to nearest: width 1000 with 100 points gives step 10,
  // and height 505 gives 50.5 + 0.5 = 51 lines. A zero or negative step yields no lines instead of
  // a bad division.
  result.Lines = result.Step > 0 ? platform::TruncToInt(double(selHeight) / result.Step + 0.5) : 0;
  if (selWidth != 0) result.Delay = DelayForWidth(selWidth);
  return result;
}

uint16_t PointDelayOf(const std::string& text) {
  if (text.empty()) return 0;
  // A rectangle whose left edge lies right of its right edge computes a
  // negative delay; as a 16-bit register value it would be a huge one.
  return static_cast<uint16_t>(std::clamp(platform::StrToInt(text), 0, 245));
}

int32_t CountOf(const std::string& text) { return text.empty() ? -1 : platform::StrToInt(text); }

TScanAreaGeometry::TScanAreaGeometry(int pictureWidth, int pictureHeight)
    : pictureWidth_(pictureWidth), pictureHeight_(pictureHeight) {
  // The scales must be set before UpdatePixels, which multiplies by them.
  PixelsPerUnitX = double(pictureWidth_) / 65535.0;
  PixelsPerUnitY = double(pictureHeight_) / 65535.0;
  UpdatePixels();
}

// Rounds to nearest by adding a half before truncating. With the whole field on 181 pixels, unit
// 32768 gives 90.501 + 0.5, so pixel 91. Units outside the view give pixels outside the picture.
int TScanAreaGeometry::UnitsToPixelX(int64_t x) const {
  return platform::TruncToInt(double((long double)(x - ViewOriginX) * PixelsPerUnitX + 0.5L));
}

int TScanAreaGeometry::UnitsToPixelY(int64_t y) const {
  return platform::TruncToInt(double((long double)(y - ViewOriginY) * PixelsPerUnitY + 0.5L));
}

// Inverse of UnitsToPixelX only up to rounding: with the whole field on 181 pixels one pixel spans
// about 362 units, so unit 100 maps to pixel 0 and back to unit 0.
int32_t TScanAreaGeometry::PixelToUnitsX(int p) const {
  return platform::TruncToInt(double((long double)p / PixelsPerUnitX + 0.5L + ViewOriginX));
}

int32_t TScanAreaGeometry::PixelToUnitsY(int p) const {
  return platform::TruncToInt(double((long double)p / PixelsPerUnitY + 0.5L + ViewOriginY));
}

// Runs after every single edge change, so a handler called between two setters sees a rectangle
// with only one of its edges moved.
void TScanAreaGeometry::EdgeSet(TSelEdge edge) {
  if (NumPointX > 0) Step = double(SelWidth()) / double(NumPointX);
  if (OnEdgeSet) OnEdgeSet(edge);
}

int32_t TScanAreaGeometry::OnField(int32_t value) { return std::clamp(value, 0, 65535); }

// Only the field limits are enforced here, not the order of the edges: Left may end up greater
// than Right, and the width is then negative.
void TScanAreaGeometry::SetSelLeft(int32_t value) {
  SelMatrix.Left = OnField(value);
  SelPixels.Left = UnitsToPixelX(SelMatrix.Left);
  EdgeSet(seLeft);
}

void TScanAreaGeometry::SetSelTop(int32_t value) {
  SelMatrix.Top = OnField(value);
  SelPixels.Top = UnitsToPixelY(SelMatrix.Top);
  EdgeSet(seTop);
}

void TScanAreaGeometry::SetSelRight(int32_t value) {
  SelMatrix.Right = OnField(value);
  SelPixels.Right = UnitsToPixelX(SelMatrix.Right);
  EdgeSet(seRight);
}

void TScanAreaGeometry::SetSelBottom(int32_t value) {
  SelMatrix.Bottom = OnField(value);
  SelPixels.Bottom = UnitsToPixelY(SelMatrix.Bottom);
  EdgeSet(seBottom);
}

void TScanAreaGeometry::SquareWidth(bool anchorLeft) {
  if (NumPointX > 0) Step = double(SelHeight()) / double(NumPointX);
  // Copies are taken first because the setters below change SelMatrix, and each of them recomputes
  // Step from the width of that moment.
  const int32_t left = SelMatrix.Left;
  const int32_t right = SelMatrix.Right;
  const int32_t height = SelHeight();
  if (anchorLeft) {
    SetSelRight(left + height);
    SetSelLeft(left);
  } else {
    SetSelLeft(right - height);
    SetSelRight(right);
  }
}

// Relies on Step matching the current width; in DragSize the edge setters have just refreshed it
// through EdgeSet.
void TScanAreaGeometry::SquareHeight(bool anchorTop) {
  // The lines' span at the step of the points per line, which is the width;
  // without a count there is no step, and the width itself is the span.
  const int32_t h = NumPointX > 0 ? platform::TruncToInt(double(NumPointX) * Step + 0.5) : SelWidth();
  const int32_t top = SelMatrix.Top;
  const int32_t bottom = SelMatrix.Bottom;
  if (anchorTop) {
    SetSelBottom(top + h);
    SetSelTop(top);
  } else {
    SetSelTop(bottom - h);
    SetSelBottom(bottom);
  }
}

void TScanAreaGeometry::UpdatePixels() {
  SelPixels = {UnitsToPixelX(SelMatrix.Left), UnitsToPixelY(SelMatrix.Top), UnitsToPixelX(SelMatrix.Right),
               UnitsToPixelY(SelMatrix.Bottom)};
  SelPointPixelX = UnitsToPixelX(SelPointX);
  SelPointPixelY = UnitsToPixelY(SelPointY);
}

// View sizes must be nonzero, as they are divisors. A running gesture ends here because its pixel
// positions belong to the old scale.
void TScanAreaGeometry::ApplyView() {
  PixelsPerUnitY = double(pictureHeight_) / double(ViewHeight);
  PixelsPerUnitX = double(pictureWidth_) / double(ViewWidth);
  Moving = false;
  Sizing = false;
  UpdatePixels();
}

void TScanAreaGeometry::MouseDown(int x, int y, bool rightButton, bool ctrl) {
  if (SelPixels.Contains(x, y) && (ctrl || rightButton)) {
    DragPointX = x;
    DragPointY = y;
    // The frame at the moment of the press is kept, so DragMove always offsets from it and
    // rounding does not add up over many moves.
    DragRect = SelPixels;
    Moving = true;
    Cursor = TAreaCursor::Move;
    return;
  }
  if (rightButton) return;
  // With no edge held, a new rectangle two pixels wide and high is started, its lower right corner
  // under the mouse: a press at (100, 50) spans 98 to 100 and 48 to 50. Holding right and bottom
  // lets the following moves stretch it.
  if (Edges == 0) {
    SetSelLeft(PixelToUnitsX(x - 2));
    SetSelRight(PixelToUnitsX(x));
    SetSelTop(PixelToUnitsY(y - 2));
    SetSelBottom(PixelToUnitsY(y));
    Edges = (1 << seRight) | (1 << seBottom);
  }
  Sizing = true;
}

void TScanAreaGeometry::MouseMove(int x, int y, bool ctrl, bool square) {
  if (Moving)
    DragMove(x, y);
  else if (Sizing)
    DragSize(x, y, square);
  else
    HoverAt(x, y, ctrl);
}

// Edges is left as it was, so a press before the next hover takes hold of the same edges again.
void TScanAreaGeometry::MouseUp() {
  if (Moving) Cursor = TAreaCursor::Cross;
  Moving = false;
  Sizing = false;
}

void TScanAreaGeometry::HoverAt(int x, int y, bool ctrl) {
  if (SelPixels.Contains(x, y) && ctrl) {
    Cursor = TAreaCursor::Move;
    return;
  }
  const TPixRect& r = SelPixels;
  Edges = 0;
  // An edge is caught within 3 pixels, but only alongside its own span. On a very small rectangle
  // opposite edges can be caught together.
  if (std::abs(x - r.Right) <= 3 && r.Top <= y && y <= r.Bottom) Edges |= 1 << seRight;
  if (std::abs(y - r.Bottom) <= 3 && r.Left <= x && x <= r.Right) Edges |= 1 << seBottom;
  if (std::abs(x - r.Left) <= 3 && r.Top <= y && y <= r.Bottom) Edges |= 1 << seLeft;
  if (std::abs(y - r.Top) <= 3 && r.Left <= x && x <= r.Right) Edges |= 1 << seTop;
  const bool left = HasEdge(Edges, seLeft), top = HasEdge(Edges, seTop);
  const bool right = HasEdge(Edges, seRight), bottom = HasEdge(Edges, seBottom);
  if ((right && bottom) || (left && top))
    Cursor = TAreaCursor::SizeNWSE;
  else if ((right && top) || (left && bottom))
    Cursor = TAreaCursor::SizeNESW;
  else if (left || right)
    Cursor = TAreaCursor::SizeWE;
  else if (top || bottom)
    Cursor = TAreaCursor::SizeNS;
  else
    Cursor = TAreaCursor::Cross;
}

void TScanAreaGeometry::DragMove(int x, int y) {
  int dx = x - DragPointX;
  int dy = y - DragPointY;
  // The offset is limited rather than the edges, which keeps the size in pixels: with Right at 170
  // on a 181 pixel picture, dx 20 becomes 11.
  if (DragRect.Left + dx < 0) dx = -DragRect.Left;
  if (DragRect.Right + dx >= pictureWidth_) dx = pictureWidth_ - DragRect.Right;
  if (DragRect.Top + dy < 0) dy = -DragRect.Top;
  if (DragRect.Bottom + dy >= pictureHeight_) dy = pictureHeight_ - DragRect.Bottom;
  SelPixels = {DragRect.Left + dx, DragRect.Top + dy, DragRect.Right + dx, DragRect.Bottom + dy};
  SelMatrix = {PixelToUnitsX(SelPixels.Left), PixelToUnitsY(SelPixels.Top), PixelToUnitsX(SelPixels.Right),
               PixelToUnitsY(SelPixels.Bottom)};
  if (OnMoved) OnMoved();
}

void TScanAreaGeometry::ToggleExchangeCursor() {
  Cursor = Cursor == TAreaCursor::SizeNESW ? TAreaCursor::SizeNWSE : TAreaCursor::SizeNESW;
}

void TScanAreaGeometry::DragSize(int x, int y, bool square) {
  auto exchange = [this](TSelEdge from, TSelEdge to) {
    Edges = uint8_t((Edges & ~(1 << from)) | (1 << to));
    ToggleExchangeCursor();
  };
  // One pass in the order left, top, right, bottom: an edge exchanged for
  // its opposite is looked at again by that opposite's rule.
  if (HasEdge(Edges, seLeft)) {
    if (x < UnitsToPixelX(SelMatrix.Right)) {
      SetSelLeft(PixelToUnitsX(x));
    } else {
      SetSelLeft(SelMatrix.Right);
      SetSelRight(PixelToUnitsX(x));
      exchange(seLeft, seRight);
    }
  }
  if (HasEdge(Edges, seTop)) {
    if (y < UnitsToPixelY(SelMatrix.Bottom)) {
      SetSelTop(PixelToUnitsY(y));
    } else {
      SetSelTop(SelMatrix.Bottom);
      SetSelBottom(PixelToUnitsY(y));
      exchange(seTop, seBottom);
    }
  }
  if (HasEdge(Edges, seRight)) {
    if (UnitsToPixelX(SelMatrix.Left) < x) {
      SetSelRight(PixelToUnitsX(x));
    } else {
      SetSelRight(SelMatrix.Left);
      SetSelLeft(PixelToUnitsX(x));
      exchange(seRight, seLeft);
    }
  }
  if (HasEdge(Edges, seBottom)) {
    if (UnitsToPixelY(SelMatrix.Top) < y) {
      SetSelBottom(PixelToUnitsY(y));
    } else {
      SetSelBottom(SelMatrix.Top);
      SetSelTop(PixelToUnitsY(y));
      exchange(seBottom, seTop);
    }
  }
  if (!square) return;
  // Read again after the exchanges, so the anchor is the side opposite the edge now held. For a
  // corner the longer side wins: 300 by 200 becomes 300 by 300. For a single edge the other
  // dimension follows, with the top or left fixed.
  const bool left = HasEdge(Edges, seLeft), top = HasEdge(Edges, seTop);
  const bool right = HasEdge(Edges, seRight), bottom = HasEdge(Edges, seBottom);
  if ((top && left) || (bottom && right) || (top && right) || (bottom && left)) {
    if (SelHeight() < SelWidth())
      SquareHeight(bottom);
    else
      SquareWidth(right);
  } else if (left || right) {
    SquareHeight(true);
  } else if (top || bottom) {
    SquareWidth(true);
  }
}

void TScanAreaGeometry::SetSelPointX(int32_t value) {
  SelPointX = OnField(value);
  SelPointPixelX = UnitsToPixelX(SelPointX);
}

void TScanAreaGeometry::SetSelPointY(int32_t value) {
  SelPointY = OnField(value);
  SelPointPixelY = UnitsToPixelY(SelPointY);
}

void TScanAreaGeometry::SelectPointAt(int x, int y) {
  PrevPointX = SelPointX;
  PrevPointY = SelPointY;
  // A button released beyond the picture, after a press on it, stops at
  // the field's edge; on the picture the marker stands under the mouse.
  SetSelPointX(PixelToUnitsX(x));
  SetSelPointY(PixelToUnitsY(y));
  // When zoomed in so far that several pixels share one unit, converting back would shift the
  // marker off the mouse; the clicked pixel is kept unless the value was clamped.
  if (SelPointX == PixelToUnitsX(x)) SelPointPixelX = x;
  if (SelPointY == PixelToUnitsY(y)) SelPointPixelY = y;
}

TDacRect TScanAreaGeometry::View() const {
  return {ViewOriginX, ViewOriginY, ViewOriginX + ViewWidth, ViewOriginY + ViewHeight};
}

// An empty or inverted selection is refused before anything changes, which also keeps zero out of
// the divisions in ApplyView. The old view is recorded before it is overwritten, and a new zoom
// discards the redo steps.
bool TScanAreaGeometry::Zoom(const QImage& shownPicture) {
  if (SelWidth() <= 0 || SelHeight() <= 0) return false;
  undo_.push_back({View(), SelMatrix, shownPicture});
  redo_.clear();
  ViewOriginX = SelMatrix.Left;
  ViewOriginY = SelMatrix.Top;
  ViewWidth = SelWidth();
  ViewHeight = SelHeight();
  ApplyView();
  return true;
}

// Serves both directions: the present state goes onto the other stack, so each step can be
// reversed. With nothing to step to, it changes nothing and returns no picture; otherwise it
// returns the picture saved with the restored view.
std::optional<QImage> TScanAreaGeometry::StepHistory(std::vector<TUndoMatrixData>& from,
                                                     std::vector<TUndoMatrixData>& to,
                                                     const QImage& shownPicture) {
  if (from.empty()) return std::nullopt;
  to.push_back({View(), SelMatrix, shownPicture});
  TUndoMatrixData record = std::move(from.back());
  from.pop_back();
  ViewOriginX = record.View.Left;
  ViewOriginY = record.View.Top;
  ViewWidth = record.View.Width();
  ViewHeight = record.View.Height();
  SelMatrix = record.Selection;
  ApplyView();
  return std::move(record.Picture);
}

std::optional<QImage> TScanAreaGeometry::Undo(const QImage& shownPicture) {
  return StepHistory(undo_, redo_, shownPicture);
}

std::optional<QImage> TScanAreaGeometry::Redo(const QImage& shownPicture) {
  return StepHistory(redo_, undo_, shownPicture);
}

// Clears both stacks, so a reset cannot be undone. The selected point keeps its units and only
// gets new pixels.
void TScanAreaGeometry::Reset() {
  SelMatrix = {0, 0, 65535, 65535};
  ViewOriginX = 0;
  ViewOriginY = 0;
  ViewWidth = 65535;
  ViewHeight = 65535;
  ApplyView();
  undo_.clear();
  redo_.clear();
}
