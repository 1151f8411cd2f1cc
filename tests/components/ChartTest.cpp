#include "components/KvChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "FixedMeasurer.h"

using namespace KvC;

namespace {

std::vector<TDPoint> PointsOf(const TKvLineSeries& s) { return s.Points(); }

}  // namespace

TEST(LineSeries, InsertionOrderBoundsAndDeletion) {
  TKvLineSeries s;
  for (double x : {3.0, 1.0, 2.0}) s.AddXY(x, x * 10);
  s.AddXY(2, 99);  // equal x goes in front
  EXPECT_EQ(PointsOf(s), (std::vector<TDPoint>{{1, 10}, {2, 99}, {2, 20}, {3, 30}}));
  s.SetTypeDependence(tdPoints);
  s.AddXY(0, 0);
  EXPECT_EQ(s.GetData(4), TDPoint(0, 0));

  try {
    s.GetData(s.GetCount());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Series index out of range");
  }
  EXPECT_FALSE(s.Delete(s.GetCount()));
  EXPECT_TRUE(s.Delete(TDPoint(0, 0)));
  EXPECT_FALSE(s.Delete(TDPoint(7, 7)));

  int position = -1;
  EXPECT_TRUE(s.GetUpperBound(TDPoint(2, 0), position));
  EXPECT_EQ(position, 1);
  EXPECT_TRUE(s.GetLowerBound(TDPoint(2.5, 0), position));
  EXPECT_EQ(position, 2);
  EXPECT_FALSE(s.GetLowerBound(TDPoint(0.5, 0), position));  // before the first point
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(s.GetLowerBound(TDPoint(9, 0), position));
  EXPECT_EQ(position, s.GetCount());
  s.DeleteRange(1, 3);
  EXPECT_EQ(PointsOf(s), (std::vector<TDPoint>{{1, 10}, {3, 30}}));
}

TEST(LineSeries, SettersAndCachedExtremes) {
  TKvLineSeries s;
  s.SetShapeSize(-3);
  s.SetSplineOrder(1);
  s.SetSplineStep(0);
  EXPECT_EQ(s.ShapeSize(), 0);
  EXPECT_EQ(s.SplineOrder(), 2);
  EXPECT_EQ(s.SplineStep(), 0.1);

  int changes = 0;
  s.OnChange = [&](TObject*) { ++changes; };
  s.SetAutoUpdate(false);
  s.AddXY(1, 5);
  s.AddXY(-2, 8);
  EXPECT_EQ(changes, 0);
  TDPoint min, max;
  ASSERT_TRUE(s.SearchMinMax(min, max));  // sees the new points all the same
  EXPECT_EQ(min, TDPoint(-2, 5));
  EXPECT_EQ(max, TDPoint(1, 8));
  s.Clear();
  EXPECT_FALSE(s.SearchMinMax(min, max));
  TKvChartLineSeries other;
  EXPECT_THROW(s.Assign(&other), Exception);

  // A copy takes the look of a series, not its name, points or splines.
  s.SetTypePoints(tpStar);
  s.SetUseSplines(true);
  s.AddXY(1, 1);
  TKvLineSeries* copy = other.AddCopy(&s);
  EXPECT_EQ(copy->TypePoints(), tpStar);
  EXPECT_FALSE(copy->UseSplines());
  EXPECT_EQ(copy->GetCount(), 0);
  EXPECT_EQ(copy->Name(), "LineSeries1");
}

TEST(LineSeries, ValueAtAnX) {
  TKvLineSeries s;
  EXPECT_EQ(s.X2Y(1), 0);
  s.AddXY(0, 0);
  s.AddXY(2, 4);
  s.AddXY(2, 6);  // goes in front of (2, 4)
  s.AddXY(4, 0);
  struct Case {
    double x, y;
  } cases[] = {{-1, 0}, {1, 3}, {2, 6}, {3, 2}, {4, 0}, {9, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(s.X2Y(c.x), c.y) << c.x;

  TKvLineSeries unsorted;
  unsorted.SetTypeDependence(tdPoints);
  unsorted.AddXY(1, 1);
  unsorted.AddXY(5, 5);
  unsorted.AddXY(0, 7);
  EXPECT_TRUE(std::isfinite(unsorted.X2Y(0.5)));
}

TEST(LineSeries, SplinePointsAreDefinedOutsideTheirRange) {
  TKvLineSeries s;
  EXPECT_EQ(s.GetSplinePoint(0), TDPoint());
  s.AddXY(0, 0);
  s.AddXY(1, 2);
  s.AddXY(2, 0);
  EXPECT_EQ(s.GetSplinePoint(0.5), TDPoint());  // order 0
  s.SetSplineOrder(3);
  EXPECT_EQ(s.GetSplinePoint(-1.0), TDPoint(0, 0));
  EXPECT_NEAR(s.GetSplinePoint(1.0).x, 2, 1e-6);
  s.SetSplineOrder(5);
  EXPECT_EQ(s.GetSplinePoint(0.5), TDPoint());
}

TEST(Chart, AutoScaleTakesEachSeriesToItsAxis) {
  TKvChart chart;
  chart.SetTextMeasurer(FixedExtent);
  for (TKvChartAxis* axis : {chart.LeftAxis(), chart.RightAxis(), chart.BottomAxis()}) {
    axis->SetVisible(true);
    axis->SetAutoScale(true);
  }
  TKvLineSeries* left = chart.LineSeries()->Add();
  TKvLineSeries* right = chart.LineSeries()->Add();
  EXPECT_EQ(right->Name(), "LineSeries2");
  right->SetUseRightAxis(true);
  left->AddXY(1, 10);
  left->AddXY(3, 30);
  right->AddXY(-2, 0.5);
  right->AddXY(2, 0.7);
  std::vector<TKvChartAxis*> corrected;
  chart.OnCorrectAxisRange = [&](TKvChartAxis* axis, double& min, double& max) {
    corrected.push_back(axis);
    if (axis == chart.RightAxis()) {
      min = 0;
      max = 1;
    }
  };
  chart.Display();
  EXPECT_EQ(corrected, (std::vector<TKvChartAxis*>{chart.LeftAxis(), chart.RightAxis(), chart.BottomAxis()}));
  EXPECT_EQ(chart.LeftAxis()->Min(), 10);
  EXPECT_EQ(chart.LeftAxis()->Max(), 30);
  EXPECT_EQ(chart.RightAxis()->Max(), 1);
  EXPECT_EQ(chart.BottomAxis()->Min(), -2);
  EXPECT_EQ(chart.BottomAxis()->Max(), 3);

  // Empty series leave the ranges as they were.
  TKvChart empty;
  empty.LeftAxis()->SetAutoScale(true);
  empty.LeftAxis()->SetVisible(true);
  empty.LineSeries()->Add();
  empty.Display();
  EXPECT_EQ(empty.LeftAxis()->Max(), 100);
}

TEST(Chart, CurvesStayInsideTheWorkArea) {
  TKvChart chart;
  chart.SetTextMeasurer(FixedExtent);
  chart.Loaded();
  TKvLineSeries* s = chart.LineSeries()->Add();
  s->AddXY(-50, 50);
  s->AddXY(150, 50);  // beyond both ends of the bottom axis
  const TRect w = chart.WorkRect();
  TCanvas* c = chart.Buffer()->Canvas();
  int reds = 0;
  for (int x = 0; x < chart.width(); ++x)
    for (int y = 0; y < chart.height(); ++y)
      if (c->Pixel(x, y) == clRed) {
        ++reds;
        EXPECT_TRUE(PtInRect(w, TPoint(x, y))) << x << "," << y;
      }
  EXPECT_GT(reds, w.Width() / 2);
}

TEST(Chart, MarkersAndSplinesDraw) {
  TKvChart chart;
  chart.SetTextMeasurer(FixedExtent);
  TKvLineSeries* s = chart.LineSeries()->Add();
  s->SetJoinPoints(false);
  s->ShapeBrush()->SetColor(clBlue);
  s->ShapePen()->SetColor(clBlue);
  s->AddXY(50, 50);
  for (int shape = tpSquare; shape <= tpDiamond; ++shape) {
    s->SetTypePoints(TKvTypePoints(shape));
    chart.Display();
    TPoint p;
    chart.ValueToGraphPoint(TDPoint(50, 50), p, true);
    int blue = 0;
    for (int dx = -3; dx <= 3; ++dx)
      for (int dy = -3; dy <= 3; ++dy) blue += chart.Buffer()->Canvas()->Pixel(p.x + dx, p.y + dy) == clBlue;
    EXPECT_GT(blue, 3) << shape;
  }
  s->SetUseSplines(true);  // order 0: no curve points, nothing drawn
  chart.Display();
  EXPECT_EQ(s->SplinePointCount(), 0);
  s->AddXY(60, 70);
  s->AddXY(80, 20);
  s->SetSplineOrder(3);
  chart.Display();
  EXPECT_EQ(s->SplinePointCount(), GetCountBSplinePoints(3, 3, 0.1));
  EXPECT_EQ(s->GetSplinePoint(0), TDPoint(50, 50));
  EXPECT_EQ(s->GetSplinePoint(s->SplinePointCount()), TDPoint());
}

// The work area's pixels run from Left to Right - 1 and from Top to
// Bottom - 1: both ends of a range land on them.
TEST(WorkMapping, BothEndsOfARangeLieInsideTheArea) {
  const TRect area(10, 20, 110, 70);
  const TKvWorkMapping m(area, 0, 100, -5, 5);
  struct Case {
    TDPoint value;
    TPoint pixel;
  } cases[] = {{{0, -5}, {10, 69}}, {{100, 5}, {109, 20}}, {{0, 5}, {10, 20}}, {{50, 0}, {59, 44}}};
  for (const Case& c : cases) {
    EXPECT_EQ(m.ToPixel(c.value), c.pixel) << c.value.x << "," << c.value.y;
    EXPECT_TRUE(PtInRect(area, m.ToPixel(c.value)));
  }
  EXPECT_EQ(m.ToValue(TPoint(10, 69)), TDPoint(0, -5));
  EXPECT_EQ(m.ToValue(TPoint(109, 20)), TDPoint(100, 5));
  // No extent: the scale 1 from the minimum.
  const TKvWorkMapping flat(area, 3, 3, 7, 7);
  EXPECT_EQ(flat.ToPixel(TDPoint(3, 7)), TPoint(10, 69));
  EXPECT_EQ(flat.ToPixel(TDPoint(5, 9)), TPoint(12, 67));
}

namespace {

int RedsIn(TKvChart& chart, const TRect& r) {
  int reds = 0;
  for (int x = r.Left; x < r.Right; ++x)
    for (int y = r.Top; y < r.Bottom; ++y) reds += chart.Buffer()->Canvas()->Pixel(x, y) == clRed;
  return reds;
}

}  // namespace

// A curve along an end of a fixed axis is drawn on the work area's edge
// row or column, not on the one beyond it, where it was clipped away.
TEST(Chart, ACurveAtAnAxisEndIsDrawnOnTheWorkAreasEdge) {
  TKvChart chart;
  chart.SetTextMeasurer(FixedExtent);
  chart.Loaded();
  TKvLineSeries* s = chart.LineSeries()->Add();
  s->SetTypeDependence(tdPoints);
  s->AddXY(0, 0);
  s->AddXY(100, 0);    // along the bottom
  s->AddXY(100, 100);  // up the right-hand end
  const TRect w = chart.WorkRect();
  EXPECT_GT(RedsIn(chart, TRect(w.Left, w.Bottom - 1, w.Right, w.Bottom)), w.Width() * 9 / 10);
  EXPECT_GT(RedsIn(chart, TRect(w.Right - 1, w.Top, w.Right, w.Bottom)), w.Height() * 9 / 10);
}

// A curve of one value scales its axis to an extent around that value: it
// is drawn across the middle of the frame, and a label names the value.
TEST(Chart, AFlatCurveIsDrawnInsideTheFrameWithItsValueLabelled) {
  for (double value : {5.0, 0.0, -250.0, 1e6, 0.3, 1e-9, 80.0, 12345.0}) {
    TKvChart chart;
    chart.SetTextMeasurer(FixedExtent);
    for (TKvChartAxis* axis : {chart.LeftAxis(), chart.BottomAxis()}) {
      axis->SetVisible(true);
      axis->SetAutoScale(true);
    }
    chart.Loaded();
    // As the layer profile does: the label step a tenth of the fitted span.
    chart.BeginUpdate();
    TKvLineSeries* s = chart.LineSeries()->Add();
    s->AddXY(0, value);
    s->AddXY(10, value);
    chart.DoAutoScale();
    TKvChartAxis* left = chart.LeftAxis();
    EXPECT_LT(left->Min(), value);
    EXPECT_GT(left->Max(), value);
    EXPECT_NEAR((left->Min() + left->Max()) / 2, value, std::fabs(value) * 1e-12);
    left->SetFrequency((left->Max() - left->Min()) / 10);
    chart.EndUpdate();
    const TRect w = chart.WorkRect();
    EXPECT_GT(RedsIn(chart, w), w.Width() * 9 / 10) << value;
    EXPECT_EQ(RedsIn(chart, TRect(w.Left, w.Top + w.Height() / 2 - 2, w.Right, w.Top + w.Height() / 2 + 2)),
              RedsIn(chart, w))
        << value;
    const TKvLabelList labels = BuildAxisLabels(*left, w.Height(), nullptr);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const TKvChartLabelsInfo& l) {
      return std::fabs(l.Value - value) < (left->Max() - left->Min()) * 1e-6;
    })) << value;
  }
  // A point on its own sits in the middle of both axes.
  TKvAxisRange one;
  one.Include(4, 4);
  one.WidenFlat();
  EXPECT_DOUBLE_EQ(one.Min, 3);
  EXPECT_DOUBLE_EQ(one.Max, 5);
  for (double far : {1.65e308, -1.65e308}) {
    TKvAxisRange edge;
    edge.Include(far, far);
    edge.WidenFlat();
    EXPECT_LT(edge.Min, edge.Max);
    EXPECT_TRUE(std::isfinite(edge.Min) && std::isfinite(edge.Max)) << edge.Min << " " << edge.Max;
  }
}

// A point that is not finite stays off the scale and out of the line,
// wherever it lies: the chart shows what it shows without it.
TEST(Chart, PointsThatAreNotFiniteLeaveTheChartAsWithoutThem) {
  const double nan = std::nan(""), inf = INFINITY;
  const std::vector<TDPoint> finite = {{1, 10}, {2, 30}, {3, 20}};
  auto picture = [](const std::vector<TDPoint>& points, bool splines) {
    auto chart = std::make_unique<TKvChart>();
    chart->SetTextMeasurer(FixedExtent);
    for (TKvChartAxis* axis : {chart->LeftAxis(), chart->BottomAxis()}) {
      axis->SetVisible(true);
      axis->SetAutoScale(true);
      axis->SetFrequency(5);
    }
    chart->Loaded();
    TKvLineSeries* s = chart->LineSeries()->Add();
    s->SetTypeDependence(tdPoints);
    s->SetTypePoints(tpSquare);
    s->SetSplineOrder(2);
    s->SetUseSplines(splines);
    for (const TDPoint& p : points) s->AddXY(p.x, p.y);
    chart->Display();
    return std::make_pair(chart->Buffer()->Image().copy(),
                          std::vector<double>{chart->LeftAxis()->Min(), chart->LeftAxis()->Max(),
                                              chart->BottomAxis()->Min(), chart->BottomAxis()->Max()});
  };
  for (bool splines : {false, true}) {
    const auto expected = picture(finite, splines);
    EXPECT_EQ(expected.second, (std::vector<double>{10, 30, 1, 3}));
    for (TDPoint bad : {TDPoint(0, nan), TDPoint(nan, 15), TDPoint(2.5, inf), TDPoint(2.5, -inf), TDPoint(inf, 5)})
      for (size_t at : {size_t(0), size_t(1), size_t(3)}) {
        std::vector<TDPoint> points = finite;
        points.insert(points.begin() + long(at), bad);
        const auto shown = picture(points, splines);
        EXPECT_EQ(shown.second, expected.second) << bad.x << "," << bad.y << " at " << at;
        EXPECT_TRUE(shown.first == expected.first) << bad.x << "," << bad.y << " at " << at << " " << splines;
      }
  }
  // Nothing finite: the axes keep their range, as for an empty series.
  TKvLineSeries only;
  only.AddXY(nan, 1);
  TDPoint min, max;
  EXPECT_FALSE(only.SearchMinMax(min, max));
}
