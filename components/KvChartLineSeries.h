#pragma once
// The curves of a line chart: a series is a sequence of points kept sorted
// by x or in the order added, with its own pen, markers and optional
// B-spline smoothing; the collection holds the series of one chart.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "components/KvCanvas.h"
#include "components/KvServiceFuncs.h"

namespace KvC {

class TKvChart;
class TKvChartLineSeries;

// Whether a point can be placed on the axes at all.
inline bool Finite(const TDPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

enum TKvTypePoints : uint8_t {
  tpNone = 0, tpSquare, tpCircle, tpTriangle, tpDownTriangle, tpCross, tpDiagonalCross, tpStar, tpDiamond
};
enum TKvTypeDependence : uint8_t { tdLinear = 0, tdPoints = 1 };

// The value ranges that a series is painted against.
struct TKvSeriesRanges {
  double XMin = 0, XMax = 100, YMin = 0, YMax = 100;
};

class TKvLineSeries : public TPersistent {
 public:
  explicit TKvLineSeries(TKvChartLineSeries* collection = nullptr);
  ~TKvLineSeries() override;
  TKvLineSeries(const TKvLineSeries&) = delete;
  TKvLineSeries& operator=(const TKvLineSeries&) = delete;

  bool AutoUpdate() const { return autoUpdate_; }
  void SetAutoUpdate(bool Value);
  TPen* Pen() { return &pen_; }
  void SetPen(TPen* Value);
  TKvTypePoints TypePoints() const { return typePoints_; }
  void SetTypePoints(TKvTypePoints Value);
  const std::string& Name() const { return name_; }
  void SetName(const std::string& Value) { name_ = Value; }
  std::string GetDisplayName() const { return name_; }
  TKvTypeDependence TypeDependence() const { return typeDependence_; }
  // Later additions follow the new mode; points held keep their order.
  void SetTypeDependence(TKvTypeDependence Value) { typeDependence_ = Value; }
  TPen* ShapePen() { return &shapePen_; }
  void SetShapePen(TPen* Value);
  TBrush* ShapeBrush() { return &shapeBrush_; }
  void SetShapeBrush(TBrush* Value);
  int ShapeSize() const { return shapeSize_; }
  void SetShapeSize(int Value);  // negative: 0
  double SplineStep() const { return splineStep_; }
  void SetSplineStep(double Value);  // not above 0: 0.1
  bool UseSplines() const { return useSplines_; }
  void SetUseSplines(bool Value);
  int SplineOrder() const { return splineOrder_; }
  void SetSplineOrder(int Value);  // below 2: 2
  bool UseRightAxis() const { return useRightAxis_; }
  void SetUseRightAxis(bool Value) { useRightAxis_ = Value; }
  bool JoinPoints() const { return joinPoints_; }
  void SetJoinPoints(bool Value);

  // Copies AutoUpdate, TypePoints, TypeDependence, ShapeSize and the pens
  // and brush; throws Exception for another class.
  void Assign(TPersistent* Source) override;

  // With tdLinear in front of the first point whose x is not below x.
  void AddXY(double x, double y);
  void Clear();
  int GetCount() const { return int(points_.size()); }
  // Throws Exception("Series index out of range").
  TDPoint GetData(int index) const;
  const std::vector<TDPoint>& Points() const { return points_; }
  bool Delete(int index);
  bool Delete(const TDPoint& point);
  // Points [first, last) by position.
  void DeleteRange(int first, int last);
  // Positions run 0 .. GetCount(); GetCount() is the end position.
  bool Find(const TDPoint& p, int& position) const;
  bool GetUpperBound(const TDPoint& p, int& position) const;
  // The first point with x equal to p.x, else the point before the first
  // greater x; false with the end position when every x is below, and false
  // with position 0 when the first x is already greater.
  bool GetLowerBound(const TDPoint& p, int& position) const;
  bool GetUpperBound(const TDPoint& p, TDPoint& found) const;
  bool GetLowerBound(const TDPoint& p, TDPoint& found) const;
  // Over the points whose x and y are both finite; false when there is none.
  bool SearchMinMax(TDPoint& min, TDPoint& max);
  double X2Y(double x) const;

  virtual void Change(TObject* Sender);
  virtual void Paint(TCanvas* canvas, TRect rect);
  virtual void DrawShapePoint(TCanvas* canvas, int x, int y);
  void DrawSplines(TCanvas* canvas);
  TDPoint GetSplinePoint(int i) const;
  TDPoint GetSplinePoint(double t) const;
  int SplinePointCount() const { return int(splinePoints_.size()); }

  TKvChart* Chart() const { return chart_; }
  TNotifyEvent OnChange;

 private:
  TKvSeriesRanges Ranges() const;
  void Connect(TCanvas* canvas, const std::vector<TDPoint>& points, size_t firstMarker);

  bool autoUpdate_ = true;
  TPen pen_;
  TKvTypePoints typePoints_ = tpNone;
  std::string name_;
  TKvTypeDependence typeDependence_ = tdLinear;
  TPen shapePen_;
  TBrush shapeBrush_;
  int shapeSize_ = 5;
  double splineStep_ = 0.1;
  bool useSplines_ = false;
  int splineOrder_ = 0;
  bool useRightAxis_ = false;
  bool joinPoints_ = true;

  std::vector<TDPoint> points_;
  std::vector<TDPoint> splinePoints_;
  TDPoint cachedMin_, cachedMax_;
  bool cachedFinite_ = false;  // a finite point was found
  bool stale_ = true;
  TKvChart* chart_ = nullptr;
  // The mapping of the last paint.
  TRect rect_;
  TKvWorkMapping mapping_{TRect(), 0, 100, 0, 100};
};

class TKvChartLineSeries : public TPersistent {
 public:
  explicit TKvChartLineSeries(TKvChart* chart = nullptr);
  ~TKvChartLineSeries() override;

  TKvLineSeries* Add();
  // A new series with the settings that Assign copies from source.
  TKvLineSeries* AddCopy(TKvLineSeries* source);
  int Count() const { return int(items_.size()); }
  TKvLineSeries* GetItem(int index) const;
  // Copies the settings of Value into the series at index.
  void SetItem(int index, TKvLineSeries* Value);
  void Delete(int index);
  void Clear();
  int IndexOf(const TKvLineSeries* series) const;

  virtual void Change(TObject* Sender);
  virtual void DoPaint(TCanvas* canvas, TRect rect);

  TKvChart* Chart() const { return chart_; }
  TNotifyEvent OnChange;

 private:
  TKvChart* chart_;
  std::vector<std::unique_ptr<TKvLineSeries>> items_;
};

struct TKvAxisRange {
  double Min = 1.7e308;
  double Max = -1.7e308;
  bool Empty() const { return !(Max > -1.7e308 && Min < 1.7e308); }
  void Include(double lo, double hi) {
    Min = std::min(Min, lo);
    Max = std::max(Max, hi);
  }
  // A range of one value gets an extent around it, so that a flat curve is
  // drawn inside the frame, in its middle, and its value has a label.
  void WidenFlat();
};
struct TKvAutoScaleRanges {
  TKvAxisRange X, LeftY, RightY;
};
// The extremes of every series with finite points: x for the bottom axis, y
// for the left or the right axis by the series' UseRightAxis.
TKvAutoScaleRanges CollectSeriesRanges(TKvChartLineSeries& series);

}  // namespace KvC
