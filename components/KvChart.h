#pragma once
// A line chart: a plot frame that draws a collection of curves into its
// work area and can fit its left, right and bottom axes to the data.
#include <functional>
#include <memory>

#include "components/KvAxisImage.h"
#include "components/KvChartLineSeries.h"

namespace KvC {

using TKvCorrectAxisRangeEvent = std::function<void(TKvChartAxis* Axis, double& AxisMin, double& AxisMax)>;

class TKvChart : public TKvAxisImage {
  Q_OBJECT

 public:
  explicit TKvChart(QWidget* parent = nullptr);
  ~TKvChart() override;

  TKvChartLineSeries* LineSeries() const { return lineSeries_.get(); }

  TKvCorrectAxisRangeEvent OnCorrectAxisRange;

 protected:
  void DoAutoScale() override;
  void DrawGraphic(TBitmap* Bitmap) override;

 private:
  std::unique_ptr<TKvChartLineSeries> lineSeries_;
  TBitmap work_;
};

}  // namespace KvC
