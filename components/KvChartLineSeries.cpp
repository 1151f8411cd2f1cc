/*
 * Holds the points of each curve, scales them to pixels, draws them as lines, markers or a
 * B-spline, and works out value ranges for the axes. Edits of the points end in
 * TKvLineSeries::Change, which marks the cached extremes stale and passes the notice to the
 * collection. DoPaint hands the canvas to the series in order, and Paint stores the rectangle and
 * pixel mapping that the drawing methods rely on. DrawSplines also keeps the curve samples that
 * X2Y and GetSplinePoint by index read, so those reflect its last call.
 */
#include "components/KvChartLineSeries.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "components/KvChart.h"
#include "components/KvChartUpdate.h"
#include "platform/Convert.h"

namespace KvC {

TKvLineSeries::TKvLineSeries(TKvChartLineSeries* collection) {
  // The colours are set before the handlers are attached, so construction raises no change. The
  // markers start with the line's red but do not follow later changes of the pen.
  pen_.SetColor(clRed);
  shapeBrush_.SetColor(pen_.Color());
  const TNotifyEvent change = [this](TObject* sender) { Change(sender); };
  pen_.OnChange = change;
  shapePen_.OnChange = change;
  shapeBrush_.OnChange = change;
  if (collection) {
    chart_ = collection->Chart();
    // Captures a plain pointer, so the collection must outlive the series; this holds for series
    // made by Add, which the collection owns.
    OnChange = [collection](TObject* sender) { collection->Change(sender); };
  }
}

TKvLineSeries::~TKvLineSeries() = default;

void TKvLineSeries::Change(TObject* Sender) {
  // Set even while AutoUpdate is off: only the notice is held back, and SearchMinMax still sees
  // the new points.
  stale_ = true;
  if (autoUpdate_ && OnChange) OnChange(Sender);
}

void TKvLineSeries::SetAutoUpdate(bool Value) {
  autoUpdate_ = Value;
  // Switching on sends one notice for whatever was held back before, even if the flag was already
  // true.
  if (Value) Change(this);
}
void TKvLineSeries::SetPen(TPen* Value) {
  // Pen() returns this very member, so passing it back here would otherwise assign the pen to
  // itself.
  if (Value != &pen_) pen_.Assign(Value);
}
void TKvLineSeries::SetShapePen(TPen* Value) {
  if (Value != &shapePen_) shapePen_.Assign(Value);
}
void TKvLineSeries::SetShapeBrush(TBrush* Value) {
  if (Value != &shapeBrush_) shapeBrush_.Assign(Value);
}
void TKvLineSeries::SetTypePoints(TKvTypePoints Value) {
  if (StoreChanged(typePoints_, Value)) Change(this);
}
void TKvLineSeries::SetShapeSize(int Value) {
  if (StoreChanged(shapeSize_, std::max(Value, 0))) Change(this);
}
void TKvLineSeries::SetSplineStep(double Value) {
  // The test is written so that NaN, for which every comparison is false, also becomes 0.1.
  if (StoreChanged(splineStep_, Value > 0 ? Value : 0.1)) Change(this);
}
void TKvLineSeries::SetUseSplines(bool Value) {
  if (StoreChanged(useSplines_, Value)) Change(this);
}
void TKvLineSeries::SetSplineOrder(int Value) {
  // The field starts at 0, which this setter never stores: SetSplineOrder(0) on a new series
  // stores 2 and reports a change.
  if (StoreChanged(splineOrder_, Value < 2 ? 2 : Value)) Change(this);
}
void TKvLineSeries::SetJoinPoints(bool Value) {
  if (StoreChanged(joinPoints_, Value)) Change(this);
}

void TKvLineSeries::Assign(TPersistent* Source) {
  auto* series = dynamic_cast<TKvLineSeries*>(Source);
  // A null source fails the cast as well and throws before anything is changed.
  if (!series) throw Exception("Can'not assign to TKvLineSeries");
  if (series == this) return;
  // Ends the update in its destructor, so BeginUpdate and EndUpdate stay paired even when a copy
  // below throws. It does nothing without a chart.
  UpdateBracket bracket(chart_);
  // Copied first, so that notices raised by the brush and pen copies below already obey the new
  // setting.
  autoUpdate_ = series->autoUpdate_;
  typePoints_ = series->typePoints_;
  typeDependence_ = series->typeDependence_;
  shapeSize_ = series->shapeSize_;
  shapeBrush_.Assign(&series->shapeBrush_);
  shapePen_.Assign(&series->shapePen_);
  pen_.Assign(&series->pen_);
}

void TKvLineSeries::AddXY(double x, double y) {
  if (typeDependence_ == tdPoints) {
    points_.emplace_back(x, y);
  } else {
    // Among equal x the new point goes in front: adding (3, 7) to (1, 0), (3, 5) gives (1, 0), (3,
    // 7), (3, 5). A linear search is used since points added under tdPoints may be unsorted.
    const auto at = std::find_if(points_.begin(), points_.end(), [x](const TDPoint& p) { return !(p.x < x); });
    points_.insert(at, TDPoint(x, y));
  }
  Change(this);
}

void TKvLineSeries::Clear() {
  points_.clear();
  Change(this);
}

TDPoint TKvLineSeries::GetData(int index) const {
  if (index < 0 || index >= GetCount()) throw Exception("Series index out of range");
  return points_[size_t(index)];
}

bool TKvLineSeries::Delete(int index) {
  if (index < 0 || index >= GetCount()) return false;
  points_.erase(points_.begin() + index);
  Change(this);
  return true;
}

bool TKvLineSeries::Delete(const TDPoint& point) {
  int position;
  if (!Find(point, position)) return false;
  return Delete(position);
}

void TKvLineSeries::DeleteRange(int first, int last) {
  first = std::clamp(first, 0, GetCount());
  // Clamped after first, which serves as its lower bound. With 10 points, the range 5 to 2 becomes
  // 5 to 5 and erases nothing, though a change is still reported.
  last = std::clamp(last, first, GetCount());
  points_.erase(points_.begin() + first, points_.begin() + last);
  Change(this);
}

bool TKvLineSeries::Find(const TDPoint& p, int& position) const {
  position = int(std::find(points_.begin(), points_.end(), p) - points_.begin());
  return position < GetCount();
}

bool TKvLineSeries::GetUpperBound(const TDPoint& p, int& position) const {
  for (position = 0; position < GetCount(); ++position)
    if (!(points_[size_t(position)].x < p.x)) return true;
  return false;
}

// Relies on points sorted by x. With x at 1, 3 and 5, asking for 4 stops at 5 and steps back to
// position 1, asking for 9 gives false with position 3, and asking for 0 gives false with position
// 0.
bool TKvLineSeries::GetLowerBound(const TDPoint& p, int& position) const {
  for (position = 0; position < GetCount(); ++position) {
    const double x = points_[size_t(position)].x;
    if (x == p.x) return true;
    if (x > p.x) {
      // No point lies before the first one: answer it, marked as not found.
      if (position == 0) return false;
      --position;
      return true;
    }
  }
  return false;
}

bool TKvLineSeries::GetUpperBound(const TDPoint& p, TDPoint& found) const {
  int position;
  const bool ok = GetUpperBound(p, position);
  // When nothing is found, the caller's point is left as it was.
  if (ok) found = points_[size_t(position)];
  return ok;
}

bool TKvLineSeries::GetLowerBound(const TDPoint& p, TDPoint& found) const {
  int position;
  const bool ok = GetLowerBound(p, position);
  if (ok) found = points_[size_t(position)];
  return ok;
}

// Gives the corners of the box around the points, which need not be points themselves: (1, 9) and
// (2, 3) yield min (1, 3) and max (2, 9). The scan is repeated only after Change; on false both
// outputs stay untouched.
bool TKvLineSeries::SearchMinMax(TDPoint& min, TDPoint& max) {
  if (stale_) {
    // A point that is not finite has no place on an axis: it would leave
    // the range infinite, or (as the first point) hide every other one.
    cachedFinite_ = false;
    for (const TDPoint& p : points_) {
      if (!Finite(p)) continue;
      // The first finite point seeds both corners, so no artificial start value can end up in the
      // result.
      if (!cachedFinite_) cachedMin_ = cachedMax_ = p;
      cachedFinite_ = true;
      cachedMin_.x = std::min(cachedMin_.x, p.x);
      cachedMin_.y = std::min(cachedMin_.y, p.y);
      cachedMax_.x = std::max(cachedMax_.x, p.x);
      cachedMax_.y = std::max(cachedMax_.y, p.y);
    }
    stale_ = false;
  }
  if (!cachedFinite_) return false;
  min = cachedMin_;
  max = cachedMax_;
  return true;
}

double TKvLineSeries::X2Y(double x) const {
  if (points_.empty()) return 0;
  // Uses the samples of the last DrawSplines. Before that, or with fewer than three samples, the
  // value comes from the straight lines between the points.
  if (useSplines_ && splinePoints_.size() > 2) {
    const auto above = std::find_if(splinePoints_.begin(), splinePoints_.end(), [x](const TDPoint& p) { return p.x > x; });
    if (above == splinePoints_.begin()) return above->y;
    if (above == splinePoints_.end()) return splinePoints_.back().y;
    const TDPoint p1 = *(above - 1), p2 = *above;
    // Linear share of the way from p1 to p2: between (2, 10) and (4, 20), x = 3 gives t = 0.5 and
    // the result 15.
    const double t = p2.x != p1.x ? (x - p1.x) / (p2.x - p1.x) : 1;
    return p1.y + (p2.y - p1.y) * t;
  }
  // Outside the points the curve continues flat at the nearest end's value.
  if (x < points_.front().x) return points_.front().y;
  if (x >= points_.back().x) return points_.back().y;
  int position;
  // A NaN x passes both checks above and matches no position, so it gets the first point's value.
  if (!GetLowerBound(TDPoint(x, 0), position)) return points_.front().y;
  if (position + 1 >= GetCount()) return points_[size_t(position)].y;
  const TDPoint p1 = points_[size_t(position)], p2 = points_[size_t(position) + 1];
  // Two points at one x: the first one's value.
  if (p2.x == p1.x) return p1.y;
  return p1.y + (x - p1.x) / (p2.x - p1.x) * (p2.y - p1.y);
}

// Without a chart the default ranges of 0 to 100 stand in for the axes.
TKvSeriesRanges TKvLineSeries::Ranges() const {
  TKvSeriesRanges r;
  if (!chart_) return r;
  const TKvChartAxis* y = useRightAxis_ ? chart_->RightAxis() : chart_->LeftAxis();
  r.XMin = chart_->BottomAxis()->Min();
  r.XMax = chart_->BottomAxis()->Max();
  r.YMin = y->Min();
  r.YMax = y->Max();
  return r;
}

// firstMarker is an index into points, with those that are not finite counted too. Paint passes 0,
// and DrawSplines passes 1 so that the first sample gets no marker.
void TKvLineSeries::Connect(TCanvas* canvas, const std::vector<TDPoint>& points, size_t firstMarker) {
  // The line runs from one finite point to the next, as if the others were
  // not there.
  const auto first = std::find_if(points.begin(), points.end(), Finite);
  if (first == points.end()) return;
  TBrush chartBrush;
  if (chart_) chartBrush.Assign(chart_->Brush());
  canvas->SetPen(&pen_);
  canvas->SetBrush(&chartBrush);
  const TPoint start = mapping_.ToPixel(*first);
  canvas->MoveTo(start.x, start.y);
  for (size_t i = size_t(first - points.begin()); i < points.size(); ++i) {
    if (!Finite(points[i])) continue;
    const TPoint p = mapping_.ToPixel(points[i]);
    if (joinPoints_) canvas->LineTo(p.x, p.y);
    if (i >= firstMarker && typePoints_ != tpNone && shapeSize_ > 0) {
      canvas->SetPen(&shapePen_);
      canvas->SetBrush(&shapeBrush_);
      DrawShapePoint(canvas, p.x, p.y);
      // Drawing a marker changes the pen, the brush and the current position. All three are put
      // back, or the next segment would start at the marker's last stroke in the marker's style.
      canvas->SetPen(&pen_);
      canvas->SetBrush(&chartBrush);
      canvas->MoveTo(p.x, p.y);
    }
  }
}

void TKvLineSeries::Paint(TCanvas* canvas, TRect rect) {
  rect_ = rect;
  if (points_.empty() || !canvas) return;
  const TKvSeriesRanges r = Ranges();
  // Rebuilt on each paint so that changed axis limits take effect, and before either drawing
  // branch, since Connect converts through it.
  mapping_ = TKvWorkMapping(rect, r.XMin, r.XMax, r.YMin, r.YMax);
  if (useSplines_) {
    DrawSplines(canvas);
    return;
  }
  Connect(canvas, points_, 0);
}

void TKvLineSeries::DrawSplines(TCanvas* canvas) {
  // The curve passes near the finite points only: one that is not finite
  // would make every sample of its span undefined.
  std::vector<float> x, y;
  for (const TDPoint& p : points_) {
    if (!Finite(p)) continue;
    x.push_back(float(p.x));
    y.push_back(float(p.y));
  }
  const int n = int(x.size());
  std::vector<float> outX, outY;
  const int c = BuildBSplineCurve2d(n, splineOrder_, float(splineStep_), x.data(), y.data(), &outX, &outY);
  // Emptied even when no curve results, so X2Y cannot read samples of an earlier curve.
  splinePoints_.clear();
  for (int i = 0; i < c; ++i) splinePoints_.emplace_back(outX[size_t(i)], outY[size_t(i)]);
  // With a null canvas the samples are still refreshed, only the drawing is left out.
  if (c == 0 || !canvas) return;
  Connect(canvas, splinePoints_, 1);
}

void TKvLineSeries::DrawShapePoint(TCanvas* canvas, int x, int y) {
  const int s = shapeSize_;
  // A point far beyond a fixed axis arrives at the edge of the integer range,
  // so the box is worked out in 64 bits and every corner is then pulled in to
  // just beyond the picture by more than the marker and its pen can reach: a
  // marker that was wholly outside stays outside, one that shows is unchanged,
  // and the canvas never works with coordinates that overflow.
  TRect picture = rect_;
  if (canvas && canvas->Bitmap()) picture = Rect(0, 0, canvas->Bitmap()->Width(), canvas->Bitmap()->Height());
  const int64_t reach = std::min<int64_t>(int64_t(s) + std::max(shapePen_.Width(), 1) + 2, INT_MAX / 4);
  auto pull = [reach](int64_t v, int from, int to) {
    return int(std::clamp(v, std::max<int64_t>(from - reach, INT_MIN), std::min<int64_t>(to + reach, INT_MAX)));
  };
  auto pullX = [&](int64_t v) { return pull(v, picture.Left, picture.Right); };
  auto pullY = [&](int64_t v) { return pull(v, picture.Top, picture.Bottom); };
  // The halves are rounded so that the box is as wide as the size: at x = 10, size 5 spans 8 to 13
  // and size 4 spans 8 to 12.
  int left = pullX(int64_t(x) - s / 2), top = pullY(int64_t(y) - s / 2);
  int right = pullX(platform::TruncToInt64(x + s * 0.5 + 0.5));
  int bottom = pullY(platform::TruncToInt64(y + s * 0.5 + 0.5));
  // The centre is pulled in only after the box has been worked out from its true position.
  x = pullX(x);
  y = pullY(y);
  auto line = [canvas](int x0, int y0, int x1, int y1) {
    canvas->MoveTo(x0, y0);
    canvas->LineTo(x1, y1);
  };
  switch (typePoints_) {
    case tpNone: break;
    case tpSquare: canvas->Rectangle(left, top, right, bottom); break;
    case tpCircle: canvas->Ellipse(left, top, right, bottom); break;
    case tpTriangle: canvas->Polygon({TPoint(x, top), TPoint(left, bottom), TPoint(right, bottom)}); break;
    case tpDownTriangle: canvas->Polygon({TPoint(x, bottom), TPoint(left, top), TPoint(right, top)}); break;
    case tpCross:
      line(x, top, x, bottom);
      line(left, y, right, y);
      break;
    case tpDiagonalCross:
    case tpStar:
      // An even size loses its first column and row: size 4 at x = 10 goes from 8..12 to 9..12,
      // while size 5 keeps 8..13.
      if (s % 2 == 0) {
        ++left;
        ++top;
      }
      line(left, top, right, bottom);
      line(left, bottom, right, top);
      if (typePoints_ == tpStar) {
        line(x, top, x, bottom);
        line(left, y, right, y);
      }
      break;
    case tpDiamond:
      // For an odd size this centres the corners: size 5 at x = 10 goes from 8..13 to 8..12, two
      // pixels on either side. An even size is already symmetrical.
      if (s % 2 == 1) {
        --right;
        --bottom;
      }
      canvas->Polygon({TPoint(x, top), TPoint(right, y), TPoint(x, bottom), TPoint(left, y)});
      break;
  }
}

TDPoint TKvLineSeries::GetSplinePoint(int i) const {
  // Unlike GetData, a bad index gives a default point instead of an exception.
  if (i < 0 || i >= SplinePointCount()) return TDPoint();
  return splinePoints_[size_t(i)];
}

// Evaluates the curve directly from the points, so no earlier DrawSplines is needed. The result is
// the sum of up to k neighbouring points weighted by bSpline.
TDPoint TKvLineSeries::GetSplinePoint(double t) const {
  const int k = splineOrder_, n = GetCount();
  // No curve without an order or with fewer points than the order.
  if (k < 1 || n < k || !std::isfinite(t)) return TDPoint();
  const std::vector<float> knots = buildKnots(k, n - 1);
  // Must come before the conversion to int, since a negative or huge t would give an unusable
  // index.
  t = std::clamp(t, 0.0, double(knots.back()));
  // With order 3 and 5 points, t = 1.2 uses points 1 to 3 and t = 3 uses points 3 and 4; the cap
  // at n keeps the index within the points.
  const int i0 = int(t), i1 = std::min(i0 + k, n);
  // Cuts t to three decimals: 1.23456 becomes 1.234.
  const double u = std::trunc(t * 1000) / 1000;
  TDPoint result;
  for (int i = i0; i < i1; ++i) {
    const double b = bSpline(i, k, u, knots);
    result.x += b * points_[size_t(i)].x;
    result.y += b * points_[size_t(i)].y;
  }
  return result;
}

TKvChartLineSeries::TKvChartLineSeries(TKvChart* chart) : chart_(chart) {}

TKvChartLineSeries::~TKvChartLineSeries() = default;

TKvLineSeries* TKvChartLineSeries::Add() {
  items_.push_back(std::make_unique<TKvLineSeries>(this));
  // The collection keeps ownership. The pointer survives later additions, because a growing vector
  // moves the unique_ptrs and not the series.
  TKvLineSeries* series = items_.back().get();
  // Numbered by the count after the push, so the first is LineSeries1. The number tells the
  // position at creation and is no lasting identity.
  series->SetName("LineSeries" + std::to_string(items_.size()));
  return series;
}

TKvLineSeries* TKvChartLineSeries::AddCopy(TKvLineSeries* source) {
  TKvLineSeries* series = Add();
  series->Assign(source);
  return series;
}

TKvLineSeries* TKvChartLineSeries::GetItem(int index) const {
  if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  return items_[size_t(index)].get();
}

void TKvChartLineSeries::SetItem(int index, TKvLineSeries* Value) { GetItem(index)->Assign(Value); }

void TKvChartLineSeries::Delete(int index) {
  // Destroys the series, so pointers to it become invalid. A bad index is ignored, and no change
  // is reported either way.
  if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

void TKvChartLineSeries::Clear() { items_.clear(); }

int TKvChartLineSeries::IndexOf(const TKvLineSeries* series) const {
  // Compares addresses, not settings or names.
  for (int i = 0; i < Count(); ++i)
    if (items_[size_t(i)].get() == series) return i;
  return -1;
}

void TKvChartLineSeries::Change(TObject* Sender) {
  if (OnChange) OnChange(Sender);
}

void TKvChartLineSeries::DoPaint(TCanvas* canvas, TRect rect) {
  // Later series are painted over earlier ones.
  for (const auto& series : items_) series->Paint(canvas, rect);
}

void TKvAxisRange::WidenFlat() {
  if (Empty() || Min != Max) return;
  const double value = Min;
  // The power of ten of the value on either side (one unit around 0): the
  // ends are then round beside the value, and so are the labels of a step
  // of a tenth of the span, one of which falls on the value.
  double half = std::pow(10.0, std::floor(std::log10(std::fabs(value))));
  // The logarithm of 0 is minus infinity and the power then 0, so a flat line at 0 gets the range
  // -1 to 1.
  if (!(half > 0) || !std::isfinite(half)) half = 1;
  Min = value - half;
  Max = value + half;
  // At the end of the double range the extent lies on the inner side only.
  if (!std::isfinite(Min)) Min = value;
  if (!std::isfinite(Max)) Max = value;
}

TKvAutoScaleRanges CollectSeriesRanges(TKvChartLineSeries& series) {
  TKvAutoScaleRanges ranges;
  for (int i = 0; i < series.Count(); ++i) {
    TKvLineSeries* s = series.GetItem(i);
    TDPoint min, max;
    // A series without finite points adds nothing; if that holds for all series of an axis, its
    // range stays Empty.
    if (!s->SearchMinMax(min, max)) continue;
    ranges.X.Include(min.x, max.x);
    (s->UseRightAxis() ? ranges.RightY : ranges.LeftY).Include(min.y, max.y);
  }
  return ranges;
}

}  // namespace KvC
