/*
 * Checks bitmap, colour, unit, tree, spline and text helpers on small inputs whose results can be
 * worked out by hand. The bitmap tests reach pixels through MemoryRow, where row 0 is the bottom
 * line, and through the canvas, which counts from the top. The spline tests go from knots to basis
 * functions to whole curves, each resting on the one before. No state is shared between tests.
 */
#include "components/KvServiceFuncs.h"

#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace KvC;

namespace {

void Grey24(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
}

void SetGrey(TBitmap& b, int memoryRow, int x, uint8_t v) {
  uint8_t* p = b.MemoryRow(memoryRow) + 3 * x;
  p[0] = p[1] = p[2] = v;
}

// A fixed extent of 20 by 10 keeps the expected sizes and positions independent of the installed
// fonts.
TSize FixedExtent(const TFont&, const std::string&) { return TSize{20, 10}; }

}  // namespace

TEST(Bilinear, TwoByTwoToFourByFourIsAnchoredAtTheBottomRow) {
  TBitmap source, target;
  Grey24(source, 2, 2);
  SetGrey(source, 0, 0, 0);
  SetGrey(source, 0, 1, 100);
  SetGrey(source, 1, 0, 200);
  SetGrey(source, 1, 1, 40);
  Grey24(target, 4, 4);
  ASSERT_TRUE(DoBilinearInterpolation(&source, &target, 4.0, 4.0, 0, 0));
  // A scale of 4 puts target column j at source j / 4, and rows likewise. Row 1, column 1 is 0.75
  // * (0.25 * 100) + 0.25 * (0.75 * 200 + 0.25 * 40) = 18.75 + 40 = 58.75, cut to 58.
  const int expected[4][4] = {{0, 25, 50, 75}, {50, 58, 67, 76}, {100, 92, 85, 77}, {150, 126, 102, 78}};
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(target.MemoryRow(row)[3 * x + k], expected[row][x]) << "row " << row << " column " << x;
}

// Every byte as the formula gives it, one byte at a time: the bytes of the
// scaled picture must not depend on how many of them are computed together.
// Each channel of each pixel differs, so that a byte taken from the wrong
// channel or neighbour shows; offsets put the weights outside [0, 1].
TEST(Bilinear, EveryByteFollowsTheFormula) {
  struct Case {
    int sw, sh, tw, th, offsetX, offsetY;
    TPixelFormat format;
  };
  const Case cases[] = {{37, 29, 800 / 8, 61, 0, 0, pf24bit}, {1024 / 8, 9, 100, 7, 0, 0, pf24bit},
                        {5, 4, 23, 17, 0, 0, pf24bit},        {13, 11, 40, 30, 3, -2, pf24bit},
                        {9, 7, 20, 15, 0, 0, pf32bit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.tw << "x" << c.th);
    TBitmap source, target;
    source.SetPixelFormat(c.format);
    source.SetSize(c.sw, c.sh);
    target.SetPixelFormat(c.format);
    target.SetSize(c.tw, c.th);
    const int b = source.BitsPerPixel() / 8;
    for (int r = 0; r < c.sh; ++r)
      for (int i = 0; i < c.sw * b; ++i) source.MemoryRow(r)[i] = uint8_t(r * 37 + i * 11 + (i % b) * 85);
    const double kx = double(c.tw) / (c.sw - 1), ky = double(c.th) / (c.sh - 1);
    ASSERT_TRUE(DoBilinearInterpolation(&source, &target, kx, ky, c.offsetX, c.offsetY));
    for (int i = 0; i < c.th; ++i) {
      // With offsetY = -2 and ky = 3, row 0 maps to (2 * -2 + 0) / 3 = -1.33. y0 is clamped to 0,
      // but the weights keep the unclamped position, so wy0 = 2.33 and wy1 = -1.33 extrapolate
      // below the first row.
      const double sy = ((ky - 1) * c.offsetY + i) / ky;
      const int y0 = std::clamp(int(std::floor(sy)), 0, c.sh - 1), y1 = std::min(y0 + 1, c.sh - 1);
      for (int j = 0; j < c.tw; ++j) {
        const double sx = ((kx - 1) * c.offsetX + j) / kx;
        const int x0 = std::clamp(int(std::floor(sx)), 0, c.sw - 1), x1 = std::min(x0 + 1, c.sw - 1);
        const double wx0 = x0 + 1 - sx, wx1 = sx - x0, wy0 = y0 + 1 - sy, wy1 = sy - y0;
        for (int k = 0; k < b; ++k) {
          auto at = [&](int row, int x) { return source.MemoryRow(row)[x * b + k]; };
          const double v = wy0 * wx0 * at(y0, x0) + wx1 * wy0 * at(y0, x1) + wy1 * wx0 * at(y1, x0) + wy1 * wx1 * at(y1, x1);
          // The step through int64_t keeps out-of-range sums defined: 300.7 becomes 300, then 44,
          // while a direct cast to uint8_t would be undefined. The match is exact, so reordering
          // the products in v could change a byte by rounding.
          ASSERT_EQ(target.MemoryRow(i)[j * b + k], uint8_t(int64_t(v) & 0xFF)) << "row " << i << " column " << j << " byte " << k;
        }
      }
    }
  }
}

TEST(Bilinear, RefusalsLeaveTheTargetUntouched) {
  TBitmap source, target;
  Grey24(source, 1, 3);
  Grey24(target, 4, 4);
  SetGrey(target, 0, 0, 77);
  const double inf = 4.0 / (source.Width() - 1);
  EXPECT_FALSE(DoBilinearInterpolation(&source, &target, 0, 2, 0, 0));
  EXPECT_FALSE(DoBilinearInterpolation(&source, &target, inf, 2, 0, 0));
  EXPECT_FALSE(DoBilinearInterpolation(&source, &target, std::nan(""), 2, 0, 0));
  TBitmap mono;
  mono.SetPixelFormat(pf1bit);
  mono.SetSize(4, 4);
  EXPECT_FALSE(DoBilinearInterpolation(&mono, &target, 2, 2, 0, 0));
  TBitmap empty;
  EXPECT_FALSE(DoBilinearInterpolation(&empty, &target, 2, 2, 0, 0));
  EXPECT_EQ(target.MemoryRow(0)[0], 77);
  EXPECT_EQ(target.PixelFormat(), pf24bit);
}

TEST(ColourBytes, InterpolationAndScaling) {
  struct Case {
    uint32_t c1, c2;
    double t;
    uint32_t expected;
  } cases[] = {
      {uint32_t(clRed), uint32_t(clBlue), 0.5, 0x7F007F},
      {uint32_t(clRed), uint32_t(clBlue), 0.0, uint32_t(clRed)},
      {uint32_t(clRed), uint32_t(clBlue), 1.0, uint32_t(clBlue)},
      {0x000000, 0xFFFFFF, 0.3, 0x4C4C4C},
      {0x10203040, 0x10203040, 0.7, 0x10203040},
      {0x000000FF, 0x00000000, 0.999, 0x00000000},
  };
  // Each byte is mixed by itself and cut, not rounded: 255 * 0.5 = 127.5 gives 7F, 255 * 0.3 =
  // 76.5 gives 4C, and 255 * 0.001 gives 0. The pair of equal colours shows that the top byte is
  // kept too.
  for (const Case& c : cases) EXPECT_EQ(InterpolationColorBytes(c.c1, c.c2, c.t), c.expected) << c.t;

  unsigned char bytes[] = {200, 100, 1, 255};
  ScaleEachByte(bytes, 4, 2.0);  // wraps instead of saturating
  EXPECT_EQ(bytes[0], 144);
  EXPECT_EQ(bytes[1], 200);
  EXPECT_EQ(bytes[2], 2);
  EXPECT_EQ(bytes[3], 254);
}

TEST(Recolouring, WorksOnMemoryRowsFromTheBottom) {
  TBitmap b;
  Grey24(b, 2, 2);
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(Rect(0, 0, 2, 2));
  // The rectangle counts memory rows, so 0 to 1 is the bottom line, which the canvas calls y = 1.
  const TRect bottomRow(0, 0, 2, 1);
  ASSERT_TRUE(ChangeBitmapPixelColor(&b, clRed, clBlue, &bottomRow));
  EXPECT_EQ(b.Canvas()->Pixel(0, 1), clBlue);  // picture's bottom line
  EXPECT_EQ(b.Canvas()->Pixel(1, 1), clBlue);
  EXPECT_EQ(b.Canvas()->Pixel(0, 0), clRed);
  ASSERT_TRUE(ChangeBitmapPixelColor(&b, clRed, clLime, nullptr));
  EXPECT_EQ(b.Canvas()->Pixel(1, 0), clLime);
  EXPECT_EQ(b.Canvas()->Pixel(1, 1), clBlue);

  TBitmap eight;
  eight.SetPixelFormat(pf8bit);
  eight.SetSize(2, 2);
  EXPECT_FALSE(ChangeBitmapPixelColor(&eight, 0, 1, nullptr));
  EXPECT_EQ(eight.MemoryRow(0)[0], 0);
  EXPECT_FALSE(ChangeBitmapPixelColor(nullptr, 0, 1, nullptr));
  const TRect none(1, 1, 1, 2);
  EXPECT_FALSE(ChangeBitmapPixelColor(&b, clRed, clBlue, &none));
}

TEST(UnitPrefix, AutomaticPrefixOfAValue) {
  // Thousands move into the prefix, raised to the power: one step for nm^2 is 0.001 squared =
  // 1e-6, so -2e6 becomes -2. Exactly 1000 stays. 5e21 nm goes no further than 5000 Gm, and a lone
  // m counts as a prefix without a unit, so 5000 m becomes a plain 5.
  struct Case {
    double value;
    std::string unit;
    unsigned char power;
    double newValue;
    std::string newUnit;
    double factor;
  } cases[] = {
      {2500, "nm", 1, 2.5, "um", 0.001},
      {1000, "nm", 1, 1000, "nm", 1},
      {0.5, "V", 1, 500, "mV", 1000},
      {5e21, "nm", 1, 5000, "Gm", 1e-18},
      {5000, "m", 1, 5, "", 0.001},
      {-2e6, "nm^2", 2, -2, "um^2", 1e-6},
      {0, "nm", 1, 0, "nm", 1},  // zero keeps its unit
      {5, "\xC2\xB0", 1, 5, "\xC2\xB0", 1},
      {5, "", 1, 5, "", 1},
      {5000, "V", 0, 5000, "V", 1},
  };
  // Copied, not referenced: the call writes the new value and unit into its arguments.
  for (Case c : cases) {
    const double factor = ConvertPhisicalValue(c.value, c.unit, c.power);
    EXPECT_DOUBLE_EQ(c.value, c.newValue);
    EXPECT_EQ(c.unit, c.newUnit);
    EXPECT_DOUBLE_EQ(factor, c.factor);
  }
}

TEST(UnitPrefix, PrefixLetterAndRanges) {
  struct Case {
    std::string unit;
    char prefix;
    unsigned char power;
    std::string newUnit;
    double factor;
  } cases[] = {
      {"nm", 'u', 1, "um", 0.001}, {"nm", 'u', 2, "um", 1e-6}, {"mV", 0, 1, "V", 0.001},
      {"V", 'K', 1, "KV", 0.001},  {"V", 'x', 1, "V", 1},      {"\xC2\xB0", 'm', 1, "\xC2\xB0", 1},
  };
  for (Case c : cases) {
    EXPECT_DOUBLE_EQ(ConvertPhisicalValue(c.unit, c.prefix, c.power), c.factor);
    EXPECT_EQ(c.unit, c.newUnit);
  }

  double min = -3.2e3, max = 1.5e3;
  std::string unit = "nm";
  EXPECT_DOUBLE_EQ(SelectRange(min, max, unit), 0.001);
  EXPECT_DOUBLE_EQ(min, -3.2);
  EXPECT_DOUBLE_EQ(max, 1.5);
  EXPECT_EQ(unit, "um");

  // A range within +-1 truncates to 0: it stays as it is.
  std::string newUnit;
  min = -0.4, max = 0.9;
  EXPECT_DOUBLE_EQ(CorrectAxisData(min, max, "nm", newUnit), 1);
  EXPECT_EQ(newUnit, "nm");
  EXPECT_DOUBLE_EQ(max, 0.9);
}

TEST(TreePath, FindsAndCreatesNodes) {
  QTreeWidget tree;
  QTreeWidgetItem* image = ParseTreePath(&tree, "Color.Image", ".");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->text(0), "Image");
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  QTreeWidgetItem* color = tree.topLevelItem(0);
  EXPECT_EQ(color->text(0), "Color");
  EXPECT_EQ(image->parent(), color);

  QTreeWidgetItem* indicator = ParseTreePath(&tree, "Color.Indicator", ".");
  EXPECT_EQ(indicator->parent(), color);
  EXPECT_EQ(color->childCount(), 2);
  EXPECT_EQ(ParseTreePath(&tree, "Color.Image", "."), image);
  EXPECT_EQ(ParseTreePath(&tree, ".Color..Image.", "."), image);
  EXPECT_EQ(ParseTreePath(&tree, "", "."), color);

  // The second part must become a child of the first. If the search matched the parent again,
  // twice would be a top-level item and its parent null.
  QTreeWidgetItem* twice = ParseTreePath(&tree, "Same.Same", ".");
  ASSERT_NE(twice->parent(), nullptr);
  EXPECT_EQ(twice->text(0), "Same");
  EXPECT_EQ(twice->parent()->text(0), "Same");
  EXPECT_EQ(tree.topLevelItemCount(), 2);
}

TEST(BSpline, KnotVectors) {
  // The arguments are the order and the index of the last control point. Order 3 with 5 points
  // needs 5 + 3 = 8 knots: each end value stands 3 times, and the inner ones rise by 1 up to 5 - 3
  // + 1 = 3.
  EXPECT_EQ(buildKnots(3, 4), (std::vector<float>{0, 0, 0, 1, 2, 3, 3, 3}));
  EXPECT_EQ(buildKnots(2, 1), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(buildKnots(4, 3), (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_TRUE(buildKnots(3, 1).empty());
  EXPECT_TRUE(buildKnots(0, 3).empty());
}

TEST(BSpline, BasisIsAPartitionOfUnity) {
  for (int k : {2, 3, 4}) {
    const int n = 6;
    const std::vector<float> knots = buildKnots(k, n - 1);
    const double last = knots.back();
    for (double t = 0; t <= last; t += 0.05) {
      double sum = 0;
      for (int i = 0; i < n; ++i) sum += bSpline(i, k, t, knots);
      EXPECT_NEAR(sum, 1.0, 1e-9) << "order " << k << " t " << t;
    }
  }
  const std::vector<float> knots = buildKnots(3, 4);
  EXPECT_EQ(bSpline(0, 0, 0.5, knots), 0);
  EXPECT_EQ(bSpline(0, -2, 0.5, knots), 0);
  EXPECT_EQ(bSpline(-1, 3, 0.5, knots), 0);
  EXPECT_EQ(bSpline(7, 3, 0.5, knots), 0);
}

TEST(BSpline, CountEqualsThePointsWritten) {
  const float x[] = {0, 1, 2, 3, 4}, y[] = {5, 1, 4, 2, 6};
  // The parameter runs from 0 to n - k + 1, both ends included: {5, 3, 0.1} takes 30 steps from 0
  // to 3, hence 31 points. A step that does not divide the range still gets the end point: 0, 0.3,
  // 0.6, 0.9 and 1 make 5. Fewer points than the order give none.
  struct Case {
    int n, k;
    float step;
    int count;
  } cases[] = {{5, 3, 0.1f, 31}, {2, 2, 0.3f, 5}, {5, 5, 0.25f, 5}, {3, 2, 1.0f, 3},
               {5, 0, 0.1f, 0},  {5, -1, 0.1f, 0}, {2, 3, 0.1f, 0}, {5, 3, 0.0f, 0},
               // The parameter is cut to thousandths: a smaller step is one
               // thousandth, where it once never moved on.
               {5, 3, 0.001f, 3001}, {5, 3, 0.0005f, 3001}, {2, 2, 1e-9f, 1001}};
  for (const Case& c : cases) {
    std::vector<float> ox, oy;
    EXPECT_EQ(GetCountBSplinePoints(c.n, c.k, c.step), c.count) << c.n << " " << c.k << " " << c.step;
    EXPECT_EQ(BuildBSplineCurve2d(c.n, c.k, c.step, x, y, &ox, &oy), c.count);
    EXPECT_EQ(int(ox.size()), c.count);
    EXPECT_EQ(int(oy.size()), c.count);
    if (c.count > 0) {
      // Clamped ends: the curve starts and ends on the end control points.
      EXPECT_FLOAT_EQ(ox.front(), x[0]);
      EXPECT_FLOAT_EQ(oy.front(), y[0]);
      EXPECT_NEAR(ox.back(), x[c.n - 1], 1e-5);
      EXPECT_NEAR(oy.back(), y[c.n - 1], 1e-5);
    }
  }
  std::vector<float> only;
  // An output asked for without its input yields nothing. When the output is null as well, as for
  // y in the next call, that coordinate is left out and the 31 points still come.
  EXPECT_EQ(BuildBSplineCurve2d(5, 3, 0.1f, nullptr, y, &only, nullptr), 0);
  EXPECT_EQ(BuildBSplineCurve2d(5, 3, 0.1f, x, nullptr, &only, nullptr), 31);
}

TEST(BSpline, SurfaceLineOverAFlatGridIsFlat) {
  const int nu = 4, nv = 3;
  std::vector<float> x(nu * nv), z(nu * nv, 2.0f);
  // u runs fastest: point (a, b) lies at a + nu * b. x grows with u alone and z is 2 throughout,
  // so a line along u stays at height 2 and ends at x = 3.
  for (int b = 0; b < nv; ++b)
    for (int a = 0; a < nu; ++a) x[size_t(a + nu * b)] = float(a);
  std::vector<float> ox, oz;
  const int count = BuildBSplineCurve3d(nu, nv, 2, 0.5f, 0.5f, x.data(), nullptr, z.data(), &ox, nullptr, &oz);
  EXPECT_EQ(count, 7);  // u = 0 .. 3 by 0.5
  ASSERT_EQ(int(oz.size()), count);
  for (float v : oz) EXPECT_NEAR(v, 2.0f, 1e-5);
  EXPECT_NEAR(ox.back(), 3.0f, 1e-5);
  // A v of -4 lies below the grid and still yields the full line; order 5 exceeds both nu and nv
  // and yields nothing.
  EXPECT_EQ(BuildBSplineCurve3d(nu, nv, 2, 0.5f, -4.0f, x.data(), nullptr, z.data(), &ox, nullptr, &oz), 7);
  EXPECT_EQ(BuildBSplineCurve3d(nu, nv, 5, 0.5f, 0, x.data(), nullptr, nullptr, &ox, nullptr, nullptr), 0);
  // A step too small to move the parameter on is one thousandth.
  const int thousandth = BuildBSplineCurve3d(nu, nv, 2, 0.001f, 0.5f, x.data(), nullptr, z.data(), &ox, nullptr, &oz);
  EXPECT_GT(thousandth, 2999);
  EXPECT_EQ(BuildBSplineCurve3d(nu, nv, 2, 1e-20f, 0.5f, x.data(), nullptr, z.data(), &ox, nullptr, &oz), thousandth);
}

TEST(StripyLine, AlternatesColoursAndDrawsPlainWithoutAStripe) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(30, 3);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, 30, 3));
  c->Pen()->SetColor(clGreen);
  DrawStripyLine(c, 0, 1, 20, 1, 1, 5, clRed, clBlue);
  // The first step draws nothing, so the first stripe has the second colour.
  EXPECT_EQ(c->Pixel(2, 1), clBlue);
  EXPECT_EQ(c->Pixel(7, 1), clRed);
  EXPECT_EQ(c->Pixel(12, 1), clBlue);
  EXPECT_EQ(c->Pen()->Color(), clGreen);  // pen restored

  // A stripe length of 0 could never advance along the line, so a plain line in the first colour
  // is expected.
  DrawStripyLine(c, 0, 0, 20, 0, 1, 0, clRed, clBlue);
  EXPECT_EQ(c->Pixel(0, 0), clRed);
  EXPECT_EQ(c->Pixel(19, 0), clRed);
  DrawStripyLine(c, 5, 2, 5, 2, 1, 4, clRed, clBlue);

  // The repeated point makes a segment of length zero in mid-curve. Pixel 15 lies beyond it, so it
  // shows that drawing goes on.
  const TDPoint points[] = {{0, 2}, {10, 2}, {10, 2}, {20, 2}};
  DrawStripyCurve(c, 4, points, 1, 0, clLime, clBlue);
  EXPECT_EQ(c->Pixel(15, 2), clLime);
  DrawStripyCurve(c, 4, points, 1, 4, clRed, clBlue);
  EXPECT_NE(c->Pixel(1, 2), clLime);
}

TEST(RotatedText, SizeAndPositionFromTheMeasuredExtent) {
  TBitmap b;
  b.SetSize(10, 10);
  TCanvas* c = b.Canvas();
  c->SetTextMeasurer(FixedExtent);
  struct Case {
    int angle;
    TSize size;
  } cases[] = {  // 270 and 360 degrees carry the one-pixel artefact of their sines and cosines
      {0, {20, 10}}, {90, {10, 20}}, {180, {20, 10}}, {270, {11, 21}}, {360, {21, 11}}};
  for (const Case& k : cases) {
    SIZE s;
    CalcTextSize(c, s, k.angle, "text");
    EXPECT_EQ(s, k.size) << k.angle;
  }
  TPoint p;
  // At 90 degrees the box is 10 by 20, centred at left (100 - 10) / 2 = 45 and top (50 - 20) / 2 =
  // 15. The text runs upwards from its lower end, so y is 15 + 20 = 35.
  CalcTextPos(c, Rect(0, 0, 100, 50), p, 90, "text", taCenter, tlCenter);
  EXPECT_EQ(p, TPoint(45, 35));
  CalcTextPos(c, Rect(10, 10, 110, 60), p, 0, "text", taRightJustify, tlBottom);
  EXPECT_EQ(p, TPoint(90, 50));
  // Upside down, the text starts at the opposite corner of its box, so the position moves by the
  // whole extent to (20, 10).
  CalcTextPos(c, Rect(0, 0, 100, 50), p, 180, "text", taLeftJustify, tlTop);
  EXPECT_EQ(p, TPoint(20, 10));
  CalcTextPos(c, Rect(0, 0, 100, 50), p, 400, "text", taLeftJustify, tlTop);
  EXPECT_EQ(p, TPoint(0, 0));
}
