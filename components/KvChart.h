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

  // Fits the automatic axes to the curves now. A paint does it too; a form
  // that sets more from the fitted range (the label step) calls it first.
  void DoAutoScale() override;

 protected:
  void DrawGraphic(TBitmap* Bitmap) override;

 private:
  std::unique_ptr<TKvChartLineSeries> lineSeries_;
  TBitmap work_;
};

}  // namespace KvC
