// The scan area's arithmetic: scan parameters, pixel mapping, mouse editing
// of the rectangle and the zoom history.
#include <gtest/gtest.h>

#include "app/control/MovementGeometry.h"
#include "platform/Convert.h"

namespace {

// Checks the scan area's arithmetic without a window. The first tests cover free functions that
// turn a width, a typed text or a point count into scan parameters. The others build a fresh
// TScanAreaGeometry, drive it through setters and mouse calls, and read back one rectangle in two
// forms: SelMatrix in DAC units and SelPixels on a 181-pixel picture. A press sets Sizing or
// Moving, moves then change the rectangle, and a release ends the gesture. Zooming changes View,
// the part of the field that the picture shows.
TEST(ScanParameters, DelayPerPointByWidth) {
  // 37999 and 38000 straddle the width where the delay drops to 0. The short widths show it
  // growing as the rectangle narrows, to 1600 here, which PointDelayOf would cut to 245.
  const struct {
    int32_t width;
    int32_t delay;
  } cases[] = {{37999, 2}, {38000, 0}, {65535, 0}, {1000, 61}, {500, 128}, {100, 1600}};
  for (const auto& c : cases) EXPECT_EQ(DelayForWidth(c.width), c.delay) << c.width;
}

TEST(ScanParameters, DelayHandedToTheController) {
  EXPECT_EQ(PointDelayOf("1600"), 245);
  EXPECT_EQ(PointDelayOf("245"), 245);
  EXPECT_EQ(PointDelayOf("61"), 61);
  EXPECT_EQ(PointDelayOf(""), 0);
  // An inverted rectangle computes a negative delay: no wrap to 65000 µs.
  EXPECT_EQ(PointDelayOf(std::to_string(DelayForWidth(-100))), 0);
  EXPECT_THROW(PointDelayOf("1.5"), platform::ConvertError);
  // An empty count gives -1, which keeps a blank edit distinct from a typed 0.
  EXPECT_EQ(CountOf(""), -1);
  EXPECT_EQ(CountOf("128"), 128);
  EXPECT_THROW(CountOf("x"), platform::ConvertError);
}

TEST(ScanParameters, FullFieldWith128PointsAndRefusedCounts) {
  // The step is 65535 / 128 = 511.99 units; the height divided by it gives 128 lines, and 13000 nm
  // / 128 gives 101.6 nm.
  const TScanParameters p = ComputeScanParameters(65535, 65535, 128, 13000);
  EXPECT_NEAR(p.Step, 511.99, 0.005);
  EXPECT_EQ(p.Lines, 128);
  EXPECT_NEAR(p.StepNm, 101.6, 0.05);
  ASSERT_TRUE(p.Delay.has_value());
  EXPECT_EQ(*p.Delay, 0);
  // Zero width yields 0 lines and an empty Delay, so Delay must be tested before it is read. A
  // point count of 0 or below throws instead.
  EXPECT_FALSE(ComputeScanParameters(0, 100, 128, 13000).Delay.has_value());
  EXPECT_EQ(ComputeScanParameters(0, 100, 128, 13000).Lines, 0);
  EXPECT_THROW(ComputeScanParameters(65535, 65535, 0, 13000), platform::ConvertError);
  EXPECT_THROW(ComputeScanParameters(65535, 65535, -4, 13000), platform::ConvertError);
}

// Every edge and the point stay on the field, whichever side they were
// typed beyond: the controller takes 16-bit codes, and 70000 would put the
// probe at 4464, on the far side.
TEST(ScanAreaGeometry, EdgesAndThePointAreLimitedOnlyAtTheFieldBorder) {
  TScanAreaGeometry area;
  area.SetSelLeft(-5);
  area.SetSelTop(-1);
  area.SetSelRight(70000);
  area.SetSelBottom(65536);
  // In pixels Right and Bottom reach 181, one past the last index 180, so they are borders and not
  // valid pixel indexes.
  EXPECT_EQ(area.SelMatrix, (TDacRect{0, 0, 65535, 65535}));
  EXPECT_EQ(area.SelPixels, (TPixRect{0, 0, 181, 181}));
  area.SetSelWidth(INT32_MAX);
  EXPECT_EQ(area.SelMatrix.Right, 65535);
  area.SetSelLeft(70000);
  area.SetSelTop(INT32_MAX);
  area.SetSelRight(-5);
  area.SetSelBottom(INT32_MIN);
  EXPECT_EQ(area.SelMatrix, (TDacRect{65535, 65535, 0, 0}));
  area.SetSelPointX(70000);
  area.SetSelPointY(-3);
  EXPECT_EQ(area.SelPointX, 65535);
  EXPECT_EQ(area.SelPointY, 0);
  // A button pressed on the picture and released beyond it.
  area.SelectPointAt(-50, 400);
  EXPECT_EQ(area.SelPointX, 0);
  EXPECT_EQ(area.SelPointY, 65535);
  // A left edge right of the right edge is taken as typed.
  area.SetSelLeft(40000);
  area.SetSelRight(30000);
  EXPECT_EQ(area.SelWidth(), -10000);
}

TEST(ScanAreaGeometry, SquareRuleTheLargerSideWins) {
  TScanAreaGeometry area;
  area.NumPointX = 128;
  area.SetSelRight(10000);
  area.SetSelBottom(5000);
  area.SquareHeight(true);
  EXPECT_EQ(area.SelMatrix, (TDacRect{0, 0, 10000, 10000}));

  // Shift-drag of the bottom-right corner.
  area.SetSelBottom(5000);
  area.Edges = (1 << seRight) | (1 << seBottom);
  area.Sizing = true;
  // One pixel covers about 362 units (65535 / 181), so 10000 does not survive the trip to a pixel
  // and back. The expected width therefore comes from PixelToUnitsX(x).
  const int x = area.UnitsToPixelX(10000), y = area.UnitsToPixelY(5000);
  area.MouseMove(x, y, false, true);
  EXPECT_EQ(area.SelWidth(), area.PixelToUnitsX(x));
  EXPECT_EQ(area.SelHeight(), area.SelWidth());

  // Only the right edge: the height follows the width, top anchored.
  area.SetSelBottom(3000);
  area.Edges = 1 << seRight;
  // The y of 10 has no effect because the bottom edge is not in Edges; the square rule alone
  // replaces the height of 3000.
  area.MouseMove(area.UnitsToPixelX(20000), 10, false, true);
  EXPECT_EQ(area.SelMatrix.Top, 0);
  EXPECT_EQ(area.SelHeight(), area.SelWidth());
  EXPECT_EQ(area.SelWidth(), area.PixelToUnitsX(area.UnitsToPixelX(20000)));
}

TEST(ScanAreaGeometry, SquareRuleWithoutAPointCountTakesTheWidth) {
  // An empty points edit (-1) or "0" gives no step to count the height in.
  for (int32_t points : {-1, 0}) {
    TScanAreaGeometry area;
    area.NumPointX = 128;
    area.SetSelRight(10000);
    area.NumPointX = points;
    area.SetSelBottom(5000);
    area.SetSelRight(20000);
    area.SquareHeight(true);
    EXPECT_EQ(area.SelMatrix, (TDacRect{0, 0, 20000, 20000})) << points;
    area.SquareHeight(false);
    EXPECT_EQ(area.SelMatrix, (TDacRect{0, 0, 20000, 20000})) << points;
  }
}

TEST(ScanAreaGeometry, DraggingAnEdgePastItsOppositeExchangesThem) {
  TScanAreaGeometry area;
  area.SetSelLeft(10000);
  area.SetSelRight(30000);
  area.SetSelTop(10000);
  area.SetSelBottom(30000);
  // Hover on the left edge, halfway down.
  area.MouseMove(area.SelPixels.Left + 2, 50, false, false);
  // Edges is a bit set indexed by the edge constants, so a corner has two bits. Two pixels off the
  // edge still counts as on it.
  ASSERT_EQ(area.Edges, 1 << seLeft);
  EXPECT_EQ(area.Cursor, TAreaCursor::SizeWE);
  area.MouseDown(area.SelPixels.Left + 2, 50, false, false);
  ASSERT_TRUE(area.Sizing);
  // The right edge lies near pixel 83 (30000 * 181 / 65535 = 82.9), so 150 is beyond it. The old
  // right edge becomes Left, the dragged one becomes Right, and Edges switches to the right bit so
  // that it names the side still being pulled. Unlike typed edges, a drag thus keeps Left <=
  // Right.
  area.MouseMove(150, 50, false, false);
  EXPECT_EQ(area.Edges, 1 << seRight);
  EXPECT_EQ(area.SelMatrix.Left, 30000);
  EXPECT_EQ(area.SelMatrix.Right, area.PixelToUnitsX(150));
  EXPECT_LE(area.SelMatrix.Left, area.SelMatrix.Right);
  area.MouseUp();
  EXPECT_FALSE(area.Sizing);

  // The corners give the diagonal cursors.
  area.MouseMove(area.SelPixels.Right, area.SelPixels.Bottom, false, false);
  EXPECT_EQ(area.Cursor, TAreaCursor::SizeNWSE);
  area.MouseMove(area.SelPixels.Right, area.SelPixels.Top, false, false);
  EXPECT_EQ(area.Cursor, TAreaCursor::SizeNESW);
  area.MouseMove(5, 5, false, false);
  EXPECT_EQ(area.Cursor, TAreaCursor::Cross);
}

TEST(ScanAreaGeometry, PressOutsideStartsANewRectangleAndMovesStayInside) {
  TScanAreaGeometry area;
  area.SetSelLeft(10000);
  area.SetSelRight(20000);
  area.SetSelTop(10000);
  area.SetSelBottom(20000);
  area.MouseMove(150, 150, false, false);
  area.MouseDown(150, 150, false, false);
  // The new rectangle begins two pixels left of the press, with its bottom-right corner held for
  // the moves that follow.
  EXPECT_EQ(area.SelMatrix.Left, area.PixelToUnitsX(148));
  EXPECT_EQ(area.SelMatrix.Bottom, area.PixelToUnitsY(150));
  EXPECT_EQ(area.Edges, (1 << seRight) | (1 << seBottom));
  area.MouseUp();

  // Ctrl-drag moves the whole rectangle and stops at the picture's border.
  area.SetSelLeft(10000);
  area.SetSelRight(20000);
  area.SetSelTop(10000);
  area.SetSelBottom(20000);
  const TPixRect before = area.SelPixels;
  area.MouseDown(before.Left + 5, before.Top + 5, false, true);
  ASSERT_TRUE(area.Moving);
  // The pointer was caught 5 pixels inside the corner, so Top + 15 means 10 pixels down.
  // Horizontally the move asks for 105 pixels left; the left edge stops at 0 and the width is kept
  // instead of shrinking.
  area.MouseMove(before.Left - 100, before.Top + 15, false, false);
  EXPECT_EQ(area.SelPixels.Left, 0);
  EXPECT_EQ(area.SelPixels.Top, before.Top + 10);
  EXPECT_EQ(area.SelPixels.Right - area.SelPixels.Left, before.Right - before.Left);
  EXPECT_EQ(area.SelMatrix.Left, 0);
  area.MouseMove(before.Left + 500, before.Top, false, false);
  EXPECT_EQ(area.SelPixels.Right, 181);
  EXPECT_EQ(area.SelMatrix.Right, 65535);
  area.MouseUp();
  EXPECT_EQ(area.Cursor, TAreaCursor::Cross);

  // A right press outside the rectangle does nothing.
  const TDacRect kept = area.SelMatrix;
  area.MouseDown(2, 2, true, false);
  EXPECT_FALSE(area.Sizing);
  EXPECT_EQ(area.SelMatrix, kept);
}

// A single colour per picture lets one pixel tell which picture the zoom history returned.
QImage Picture(QRgb colour) {
  QImage image(181, 181, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

TEST(ScanAreaGeometry, ZoomUndoRedoAndReset) {
  TScanAreaGeometry area;
  area.SetSelLeft(10000);
  area.SetSelTop(20000);
  area.SetSelRight(30000);
  area.SetSelBottom(40000);
  ASSERT_TRUE(area.Zoom(Picture(qRgb(1, 1, 1))));
  EXPECT_EQ(area.View(), (TDacRect{10000, 20000, 30000, 40000}));
  EXPECT_DOUBLE_EQ(area.PixelsPerUnitX, 181.0 / 20000);
  EXPECT_EQ(area.SelPixels, (TPixRect{0, 0, 181, 181}));
  EXPECT_TRUE(area.CanUndo());
  EXPECT_FALSE(area.CanRedo());

  // Change the rectangle inside the zoom, then undo.
  area.SetSelRight(25000);
  // Undo stores the picture passed in and the current rectangle for Redo, and returns the picture
  // that Zoom was given. The right edge of 25000 therefore reappears after Redo.
  std::optional<QImage> shown = area.Undo(Picture(qRgb(2, 2, 2)));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->pixel(5, 5), qRgb(1, 1, 1));
  EXPECT_EQ(area.View(), (TDacRect{0, 0, 65535, 65535}));
  EXPECT_EQ(area.SelMatrix, (TDacRect{10000, 20000, 30000, 40000}));
  EXPECT_FALSE(area.CanUndo());
  EXPECT_TRUE(area.CanRedo());
  EXPECT_FALSE(area.Undo(Picture(0)).has_value());

  shown = area.Redo(Picture(qRgb(3, 3, 3)));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->pixel(5, 5), qRgb(2, 2, 2));
  EXPECT_EQ(area.View(), (TDacRect{10000, 20000, 30000, 40000}));
  EXPECT_EQ(area.SelMatrix.Right, 25000);

  // Undo once more, then a new zoom empties the redo history.
  area.Undo(Picture(0));
  ASSERT_TRUE(area.CanRedo());
  ASSERT_TRUE(area.Zoom(Picture(0)));
  EXPECT_FALSE(area.CanRedo());

  area.Reset();
  EXPECT_EQ(area.View(), (TDacRect{0, 0, 65535, 65535}));
  EXPECT_EQ(area.SelMatrix, (TDacRect{0, 0, 65535, 65535}));
  EXPECT_EQ(area.SelPixels, (TPixRect{0, 0, 181, 181}));
  EXPECT_FALSE(area.CanUndo());
  EXPECT_FALSE(area.CanRedo());
}

TEST(ScanAreaGeometry, ZoomIntoNoAreaIsRefused) {
  TScanAreaGeometry area;
  // A zoom needs a scale of 181 / width, which has no value for width 0. Width and height are
  // tried separately, and a refusal must leave view and history untouched.
  area.SetSelRight(0);
  EXPECT_FALSE(area.Zoom(Picture(0)));
  area.SetSelRight(100);
  area.SetSelBottom(area.SelMatrix.Top);
  EXPECT_FALSE(area.Zoom(Picture(0)));
  EXPECT_FALSE(area.CanUndo());
  EXPECT_EQ(area.View(), (TDacRect{0, 0, 65535, 65535}));
}

TEST(ScanAreaGeometry, ATypedPointLandsWhereAClickWouldHaveChosenIt) {
  TScanAreaGeometry area;
  area.SetSelLeft(10000);
  area.SetSelTop(20000);
  area.SetSelRight(30000);
  area.SetSelBottom(40000);
  ASSERT_TRUE(area.Zoom(QImage()));
  area.SelectPointAt(50, 120);
  EXPECT_EQ(area.PrevPointX, 32767);
  const int32_t x = area.SelPointX, y = area.SelPointY;
  EXPECT_EQ(x, area.PixelToUnitsX(50));
  EXPECT_GT(x, 10000);
  area.SetSelPointX(0);
  area.SetSelPointY(0);
  area.SetSelPointX(x);
  area.SetSelPointY(y);
  // Pixel 50 is 5524.9 units right of 10000. If that were cut to 5524, the way back would give
  // 49.99 pixels, so truncating both ways would show the marker at 49.
  EXPECT_EQ(area.SelPointPixelX, 50);
  EXPECT_EQ(area.SelPointPixelY, 120);
}

}  // namespace
