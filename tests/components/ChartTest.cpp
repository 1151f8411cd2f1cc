#include "components/KvChart.h"

#include <gtest/gtest.h>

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
