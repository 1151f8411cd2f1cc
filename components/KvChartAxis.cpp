/*
 * Holds the settings of one axis and turns every reported change, its own or that of a part, into
 * a single OnChange call. The title, ticks, labels and two pens are owned here and call Change
 * through handlers set in the constructor. Setters report only when StoreChanged returns true,
 * while Assign writes the plain fields directly and lets the parts copy themselves.
 */
#include "components/KvChartAxis.h"

#include "components/KvChartUpdate.h"

namespace KvC {

// The parts get the parameter, not owner_, which is declared after them and is not yet set when
// they are built.
TKvChartAxis::TKvChartAxis(TKvImage* owner)
    : title_(std::make_unique<TKvChartTitle>(owner)),
      ticks_(std::make_unique<TKvChartTicks>(owner)),
      labels_(std::make_unique<TKvChartLabels>(owner)),
      gridPen_(std::make_unique<TPen>()),
      axisPen_(std::make_unique<TPen>()),
      owner_(owner) {
  const TNotifyEvent change = [this](TObject* sender) { Change(sender); };
  title_->OnChange = change;
  ticks_->OnChange = change;
  labels_->OnChange = change;
  gridPen_->OnChange = change;
  axisPen_->OnChange = change;
}

TKvChartAxis::~TKvChartAxis() = default;

void TKvChartAxis::Change(TObject*) {
  // The incoming sender is dropped, so a listener learns which axis changed but not which part.
  if (OnChange) OnChange(this);
}

void TKvChartAxis::SetVisible(bool Value) {
  if (StoreChanged(visible_, Value)) Change(this);
}
void TKvChartAxis::SetMin(double Value) {
  if (StoreChanged(min_, Value)) Change(this);
}
void TKvChartAxis::SetMax(double Value) {
  if (StoreChanged(max_, Value)) Change(this);
}
void TKvChartAxis::SetFrequency(double Value) {
  if (StoreChanged(frequency_, Value)) Change(this);
}
void TKvChartAxis::SetGridVisible(bool Value) {
  if (StoreChanged(gridVisible_, Value)) Change(this);
}
void TKvChartAxis::SetAxisVisible(bool Value) {
  if (StoreChanged(axisVisible_, Value)) Change(this);
}
void TKvChartAxis::SetCountLabels(int Value) {
  if (StoreChanged(countLabels_, Value)) Change(this);
}
void TKvChartAxis::SetCountPixelsBetweenLabels(int Value) {
  if (StoreChanged(countPixels_, Value)) Change(this);
}
void TKvChartAxis::SetCountPixelsCanBeMore(bool Value) {
  if (StoreChanged(countPixelsCanBeMore_, Value)) Change(this);
}
void TKvChartAxis::SetAutoScale(bool Value) {
  // StoreChanged stands first so that switching off is still stored, though not reported.
  if (StoreChanged(autoScale_, Value) && Value) Change(this);
}

// Copies the settings and keeps the existing part, so pointers from Title() stay valid. Null ends
// in the Exception thrown by the part's Assign.
void TKvChartAxis::SetTitle(TKvChartTitle* Value) {
  if (Value != title_.get()) title_->Assign(Value);
}
void TKvChartAxis::SetTicks(TKvChartTicks* Value) {
  if (Value != ticks_.get()) ticks_->Assign(Value);
}
void TKvChartAxis::SetLabels(TKvChartLabels* Value) {
  if (Value != labels_.get()) labels_->Assign(Value);
}
void TKvChartAxis::SetGridPen(TPen* Value) {
  if (Value != gridPen_.get()) gridPen_->Assign(Value);
}
void TKvChartAxis::SetAxisPen(TPen* Value) {
  if (Value != axisPen_.get()) axisPen_->Assign(Value);
}

void TKvChartAxis::Assign(TPersistent* Source) {
  auto* axis = dynamic_cast<TKvChartAxis*>(Source);
  if (!axis) throw Exception("Can'not assign to TKvChartAxis");
  if (axis == this) return;
  // The title, ticks and labels have the same owner and open brackets of their own inside this
  // one, so brackets must be able to nest.
  UpdateBracket bracket(owner_);
  min_ = axis->min_;
  max_ = axis->max_;
  frequency_ = axis->frequency_;
  countLabels_ = axis->countLabels_;
  visible_ = axis->visible_;
  gridVisible_ = axis->gridVisible_;
  axisVisible_ = axis->axisVisible_;
  autoScale_ = axis->autoScale_;
  ticks_->Assign(axis->ticks_.get());
  labels_->Assign(axis->labels_.get());
  gridPen_->Assign(axis->gridPen_.get());
  axisPen_->Assign(axis->axisPen_.get());
  title_->Assign(axis->title_.get());
}

}  // namespace KvC
