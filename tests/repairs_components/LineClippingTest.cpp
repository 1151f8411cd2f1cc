#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "components/KvCanvas.h"
#include "components/KvChart.h"
#include "tests/components/FixedMeasurer.h"

using namespace KvC;

namespace {

constexpr int kW = 40, kH = 30;

void Clear(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->Brush()->SetStyle(bsSolid);
  b.Canvas()->FillRect(Rect(0, 0, w, h));
}

// The walk the pictures were drawn with: every step moves along the major
// axis, the error term decides the minor one, the end point is left out.
std::vector<bool> ReferenceLine(int x0, int y0, int x1, int y1) {
  std::vector<bool> on(size_t(kW * kH), false);
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    if (x0 >= 0 && y0 >= 0 && x0 < kW && y0 < kH) on[size_t(y0 * kW + x0)] = true;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  return on;
}

struct Segment {
  int x0, y0, x1, y1;
};

std::vector<Segment> Segments() {
  std::vector<Segment> segments = {
      {-50, 10, 90, 10}, {10, -50, 10, 90}, {-20, -20, 60, 60}, {60, -5, -30, 40},
      {39, 29, 0, 0},    {-60, 29, 100, 0}, {5, 5, 5, 5},       {-3, 31, 45, -2},
  };
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(-60, 100);
  for (int i = 0; i < 400; ++i)
    segments.push_back({coordinate(random), coordinate(random), coordinate(random), coordinate(random)});
  return segments;
}

// A line that starts or ends outside the picture keeps exactly the pixels of
// the whole walk that fall inside, dash phase included.
TEST(CanvasLines, ClippedLinesKeepThePixelsAndTheDashPhaseOfTheWholeLine) {
  TBitmap small, large;
  constexpr int kOffset = 70;
  for (TPenStyle style : {psSolid, psDash, psDot, psDashDot, psDashDotDot}) {
    for (const Segment& s : Segments()) {
      Clear(small, kW, kH);
      small.Canvas()->Pen()->SetStyle(style);
      small.Canvas()->Brush()->SetColor(clBlue);  // dash gaps are filled with a solid brush
      small.Canvas()->MoveTo(s.x0, s.y0);
      small.Canvas()->LineTo(s.x1, s.y1);

      // The same line where it lies wholly inside a larger picture.
      Clear(large, 2 * kOffset + kW, 2 * kOffset + kH);
      large.Canvas()->Pen()->SetStyle(style);
      large.Canvas()->Brush()->SetColor(clBlue);
      large.Canvas()->MoveTo(s.x0 + kOffset, s.y0 + kOffset);
      large.Canvas()->LineTo(s.x1 + kOffset, s.y1 + kOffset);

      const std::vector<bool> reference = ReferenceLine(s.x0, s.y0, s.x1, s.y1);
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const TColor got = small.Canvas()->Pixel(x, y);
          ASSERT_EQ(got, large.Canvas()->Pixel(x + kOffset, y + kOffset))
              << "style " << int(style) << " line " << s.x0 << "," << s.y0 << " - " << s.x1 << "," << s.y1 << " at "
              << x << "," << y;
          ASSERT_EQ(got != clWhite, reference[size_t(y * kW + x)])
              << "style " << int(style) << " line " << s.x0 << "," << s.y0 << " - " << s.x1 << "," << s.y1 << " at "
              << x << "," << y;
        }
      }
    }
  }
}

TEST(CanvasLines, EndPointsAtTheEndsOfTheIntegerRangeDrawOnlyWhatIsVisible) {
  struct Case {
    Segment line;
    // The pixel expected in each column (-1: none), for lines that cross
    // every column of the picture.
    int (*rowOf)(int x);
  };
  const Case cases[] = {
      {{5, 5, INT_MAX, 5}, [](int x) { return x >= 5 ? 5 : -1; }},
      {{INT_MIN, 7, INT_MAX, 7}, [](int) { return 7; }},
      // Slope one half exactly: the row nearest the line, halves rounded up.
      {{0, 0, 2000000000, 1000000000}, [](int x) { return (x + 1) / 2; }},
      {{0, 0, INT_MIN, INT_MIN}, [](int x) { return x == 0 ? 0 : -1; }},  // leaves the picture at once
      {{INT_MAX, INT_MIN, INT_MIN, INT_MAX}, [](int) { return -1; }},  // passes beside its corner
  };
  for (const Case& c : cases) {
    TBitmap b;
    Clear(b, kW, kH);
    b.Canvas()->MoveTo(c.line.x0, c.line.y0);
    b.Canvas()->LineTo(c.line.x1, c.line.y1);
    for (int x = 0; x < kW; ++x)
      for (int y = 0; y < kH; ++y)
        EXPECT_EQ(b.Canvas()->Pixel(x, y) != clWhite, y == c.rowOf(x))
            << c.line.x0 << "," << c.line.y0 << " - " << c.line.x1 << "," << c.line.y1 << " at " << x << "," << y;
  }

  // A vertical line from the bottom of the range to the top crosses the
  // picture in every row.
  TBitmap b;
  Clear(b, kW, kH);
  b.Canvas()->Pen()->SetStyle(psDot);
  b.Canvas()->Brush()->SetColor(clBlue);
  b.Canvas()->MoveTo(3, INT_MIN);
  b.Canvas()->LineTo(3, INT_MAX);
  int marked = 0;
  for (int y = 0; y < kH; ++y) marked += b.Canvas()->Pixel(3, y) != clWhite;
  EXPECT_EQ(marked, kH);
}

// A chart value far beyond a fixed axis is scaled to the edge of the integer
// range; the curve towards it is drawn as fast as any other.
TEST(CanvasLines, ChartPointFarBeyondAFixedAxisIsDrawn) {
  TKvChart chart;
  chart.SetTextMeasurer(FixedExtent);
  chart.Loaded();
  // Wide pens and markers at far points are drawn (and left out) as well;
  // the thin curves go over this one.
  TKvLineSeries* wide = chart.LineSeries()->Add();
  wide->Pen()->SetWidth(3);
  wide->Pen()->SetColor(clBlue);
  wide->SetTypePoints(tpCircle);
  wide->SetShapeSize(5);
  wide->AddXY(-1e12, 1e12);
  wide->AddXY(50, 20);
  wide->AddXY(1e12, -1e12);
  TKvLineSeries* right = chart.LineSeries()->Add();
  right->AddXY(0, 50);
  right->AddXY(1e12, 50);
  TKvLineSeries* left = chart.LineSeries()->Add();
  left->AddXY(-1e12, 80);
  left->AddXY(100, 80);
  chart.Display();

  const TRect w = chart.WorkRect();
  TPoint from, to;
  chart.ValueToGraphPoint(TDPoint(0, 50), from, true);
  chart.ValueToGraphPoint(TDPoint(100, 80), to, true);
  int rightReds = 0, leftReds = 0;
  for (int x = from.x; x < w.Right; ++x) rightReds += chart.Buffer()->Canvas()->Pixel(x, from.y) == clRed;
  for (int x = w.Left; x < to.x; ++x) leftReds += chart.Buffer()->Canvas()->Pixel(x, to.y) == clRed;
  EXPECT_EQ(rightReds, w.Right - from.x);
  EXPECT_EQ(leftReds, to.x - w.Left);
  TPoint corner;
  chart.ValueToGraphPoint(TDPoint(50, 20), corner, true);
  for (int d : {-6, 6}) EXPECT_EQ(chart.Buffer()->Canvas()->Pixel(corner.x + d, corner.y + d), clBlue) << d;
}

}  // namespace

// A marker at a point scaled to the edge of the integer range lies wholly
// outside the picture: none of its shapes may reach into the work area.
TEST(CanvasLines, MarkersOfPointsFarBeyondAFixedAxisStayOutOfThePicture) {
  const TDPoint farPoints[] = {{-1e12, 50}, {50, 1e12}, {-1e12, 1e12}, {1e12, -1e12}, {50, -1e12}};
  for (TKvTypePoints shape : {tpSquare, tpCircle, tpTriangle, tpDownTriangle, tpCross, tpDiagonalCross, tpStar,
                              tpDiamond}) {
    for (int size : {5, 6}) {
      for (const TDPoint& far : farPoints) {
        TKvChart chart;
        chart.SetTextMeasurer(FixedExtent);
        chart.Loaded();
        TKvLineSeries* s = chart.LineSeries()->Add();
        s->SetJoinPoints(false);
        s->SetTypePoints(shape);
        s->SetShapeSize(size);
        s->ShapePen()->SetColor(clLime);
        s->ShapeBrush()->SetColor(clLime);
        s->AddXY(far.x, far.y);
        chart.Display();

        const TRect w = chart.WorkRect();
        int marked = 0;
        for (int y = w.Top; y < w.Bottom; ++y)
          for (int x = w.Left; x < w.Right; ++x) marked += chart.Buffer()->Canvas()->Pixel(x, y) == clLime;
        EXPECT_EQ(marked, 0) << "shape " << int(shape) << " size " << size << " at " << far.x << "," << far.y;
      }
    }
  }
}
