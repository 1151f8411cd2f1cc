/*
 * Fits the automatic axes to the curves and draws the curves into the picture it is given. Both
 * steps read one line series, whose changes reach the chart's Change. Drawing takes the bottom
 * axis range as it stands, so fitting has to come first.
 */
#include "components/KvChart.h"

namespace KvC {

TKvChart::TKvChart(QWidget* parent) : TKvAxisImage(parent), lineSeries_(std::make_unique<TKvChartLineSeries>(this)) {
  work_.SetPixelFormat(pf24bit);
  lineSeries_->OnChange = [this](TObject* sender) { Change(sender); };
  SetAutoRefresh(true);
}

TKvChart::~TKvChart() {
  destroying_ = true;
  // The members are destroyed after this body, and the series must not call Change by then.
  lineSeries_->OnChange = nullptr;
}

void TKvChart::DoAutoScale() {
  TKvChartAxis* axes[] = {LeftAxis(), RightAxis(), BottomAxis()};
  if (lineSeries_->Count() == 0 ||
      std::none_of(std::begin(axes), std::end(axes), [](TKvChartAxis* a) { return a->AutoScale(); }))
    return;
  TKvAutoScaleRanges ranges = CollectSeriesRanges(*lineSeries_);
  const TKvAxisRange* ofAxis[] = {&ranges.LeftY, &ranges.RightY, &ranges.X};
  for (int i = 0; i < 3; ++i) {
    TKvChartAxis* axis = axes[i];
    if (!axis->AutoScale() || !axis->Visible() || ofAxis[i]->Empty()) continue;
    TKvAxisRange range = *ofAxis[i];
    range.WidenFlat();
    double min = range.Min, max = range.Max;
    if (OnCorrectAxisRange) OnCorrectAxisRange(axis, min, max);
    // A setter would report a change, and this also runs inside a paint.
    axis->StoreRange(min, max);
  }
}

void TKvChart::DrawGraphic(TBitmap* Bitmap) {
  const TRect W = WorkRect();
  SetHorizontalScale(TKvWorkMapping(W, BottomAxis()->Min(), BottomAxis()->Max(), 0, 0).XScale);
  if (!Bitmap || lineSeries_->Count() == 0 || W.Width() <= 0 || W.Height() <= 0) return;
  // Curves are drawn in a picture of the work area, so they never leave it.
  work_.SetSize(W.Width(), W.Height());
  const TRect local(0, 0, W.Width(), W.Height());
  // The background goes in first because the whole picture is copied back: W (40, 10, 240, 110)
  // gives 200 by 100 pixels, returned at (40, 10).
  work_.Canvas()->CopyRect(local, Bitmap->Canvas(), W);
  lineSeries_->DoPaint(work_.Canvas(), local);
  Bitmap->Canvas()->Draw(W.Left, W.Top, &work_);
}

}  // namespace KvC
