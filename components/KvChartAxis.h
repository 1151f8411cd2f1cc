#pragma once
// One axis of a plot frame: range, label step, title, ticks, labels, grid
// and axis line. Changes travel to the owning image's Change.
#include <memory>

#include "components/KvChartClasses.h"

namespace KvC {

class TKvChartAxis : public TPersistent {
 public:
  explicit TKvChartAxis(TKvImage* owner = nullptr);
  ~TKvChartAxis() override;

  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  double Min() const { return min_; }
  void SetMin(double Value);
  double Max() const { return max_; }
  void SetMax(double Value);
  double Frequency() const { return frequency_; }
  void SetFrequency(double Value);
  TKvChartTitle* Title() const { return title_.get(); }
  void SetTitle(TKvChartTitle* Value);
  TKvChartTicks* Ticks() const { return ticks_.get(); }
  void SetTicks(TKvChartTicks* Value);
  TKvChartLabels* Labels() const { return labels_.get(); }
  void SetLabels(TKvChartLabels* Value);
  bool GridVisible() const { return gridVisible_; }
  void SetGridVisible(bool Value);
  TPen* AxisPen() const { return axisPen_.get(); }
  void SetAxisPen(TPen* Value);
  bool AxisVisible() const { return axisVisible_; }
  void SetAxisVisible(bool Value);
  TPen* GridPen() const { return gridPen_.get(); }
  void SetGridPen(TPen* Value);
  bool AutoScale() const { return autoScale_; }
  // Reports a change only when it becomes true.
  void SetAutoScale(bool Value);
  int CountLabels() const { return countLabels_; }
  void SetCountLabels(int Value);
  int CountPixelsBetweenLabels() const { return countPixels_; }
  void SetCountPixelsBetweenLabels(int Value);
  bool CountPixelsCanBeMore() const { return countPixelsCanBeMore_; }
  void SetCountPixelsCanBeMore(bool Value);

  // Min and Max without a change report (auto-scaling inside a paint).
  void StoreRange(double Min, double Max) {
    min_ = Min;
    max_ = Max;
  }

  // Copies all but CountPixelsBetweenLabels and CountPixelsCanBeMore;
  // throws Exception for another class.
  void Assign(TPersistent* Source) override;
  // Reports the axis itself as the sender.
  virtual void Change(TObject* Sender);

  TNotifyEvent OnChange;

 private:
  bool visible_ = false;
  double min_ = 0;
  double max_ = 100;
  double frequency_ = 10;
  std::unique_ptr<TKvChartTitle> title_;
  std::unique_ptr<TKvChartTicks> ticks_;
  std::unique_ptr<TKvChartLabels> labels_;
  std::unique_ptr<TPen> gridPen_;
  bool gridVisible_ = false;
  std::unique_ptr<TPen> axisPen_;
  bool axisVisible_ = false;
  TKvImage* owner_;
  bool autoScale_ = false;
  int countLabels_ = 0;
  int countPixels_ = 0;
  bool countPixelsCanBeMore_ = false;
};

}  // namespace KvC
