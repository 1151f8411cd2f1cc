/*
 * Keeps the settings of an axis title, its tick marks and its labels, and passes their changes on
 * to whoever set OnChange. Each class holds its font or pen by value and hooks that object's
 * OnChange to its own Change, so editing the font directly is reported just like calling a setter.
 * Assign bypasses the setters and works inside an UpdateBracket on the owner.
 */
#include "components/KvChartClasses.h"

#include "components/KvChartUpdate.h"

namespace KvC {

// Brings an angle into 0..360 by whole turns, both ends included: -90 becomes 270, 725 becomes 5,
// and 720 stops at 360 because the second loop runs only above 360.
int NormalizeAngle(int angle) {
  while (angle < 0) angle += 360;
  while (angle > 360) angle -= 360;
  return angle;
}

TKvChartTitle::TKvChartTitle(TKvImage* owner) : owner_(owner) {
  // The name is set before the handler is attached, so this default is not reported as a change.
  font_.SetName("Tahoma");
  font_.OnChange = [this](TObject* sender) { Change(sender); };
}

TKvChartTitle::~TKvChartTitle() = default;

void TKvChartTitle::Change(TObject* Sender) {
  // The sender is passed on as received: the title itself from a setter, or whatever the font
  // handed over.
  if (OnChange) OnChange(Sender);
}

void TKvChartTitle::SetFont(TFont* Value) {
  // Copies into the font held here, which keeps its handler; the caller's object is not kept.
  if (Value != &font_) font_.Assign(Value);
}
void TKvChartTitle::SetColor(TColor Value) {
  if (StoreChanged(color_, Value)) Change(this);
}
void TKvChartTitle::SetVisible(bool Value) {
  if (StoreChanged(visible_, Value)) Change(this);
}
void TKvChartTitle::SetIndent(int Value) {
  if (StoreChanged(indent_, Value)) Change(this);
}
void TKvChartTitle::SetText(const std::string& Value) {
  if (StoreChanged(text_, Value)) Change(this);
}
void TKvChartTitle::SetAlignment(TAlignment Value) {
  if (StoreChanged(alignment_, Value)) Change(this);
}
void TKvChartTitle::SetLayout(TTextLayout Value) {
  if (StoreChanged(layout_, Value)) Change(this);
}
void TKvChartTitle::SetAngle(int Value) {
  // The value is compared as given, before normalizing. With 270 stored, setting 270 does nothing,
  // but setting -90 stores 270 again and still calls Change.
  if (Value == angle_) return;
  angle_ = NormalizeAngle(Value);
  Change(this);
}

void TKvChartTitle::Assign(TPersistent* Source) {
  auto* title = dynamic_cast<TKvChartTitle*>(Source);
  // Null or another class is refused before any field is touched, so a failed Assign leaves the
  // title as it was.
  if (!title) throw Exception("Can'not assign to TKvChartTitle");
  if (title == this) return;
  UpdateBracket bracket(owner_);
  visible_ = title->visible_;
  text_ = title->text_;
  color_ = title->color_;
  alignment_ = title->alignment_;
  angle_ = title->angle_;
  // Indent and layout are not among the copied fields and keep this title's values. The font comes
  // last, while the bracket is still open.
  font_.Assign(&title->font_);
}

TKvChartTicks::TKvChartTicks(TKvImage* owner) : owner_(owner) {
  pen_.OnChange = [this](TObject* sender) { Change(sender); };
}

TKvChartTicks::~TKvChartTicks() = default;

void TKvChartTicks::Change(TObject* Sender) {
  if (OnChange) OnChange(Sender);
}

void TKvChartTicks::SetMinotTickLength(int Value) {
  if (StoreChanged(minorLength_, Value)) Change(this);
}
void TKvChartTicks::SetMinorTickCount(int Value) {
  if (StoreChanged(minorCount_, Value)) Change(this);
}
void TKvChartTicks::SetLength(int Value) {
  if (StoreChanged(length_, Value)) Change(this);
}
void TKvChartTicks::SetVisible(bool Value) {
  if (StoreChanged(visible_, Value)) Change(this);
}
void TKvChartTicks::SetType(TKvChartTicksType Value) {
  if (StoreChanged(type_, Value)) Change(this);
}
void TKvChartTicks::SetPen(TPen* Value) {
  if (Value != &pen_) pen_.Assign(Value);
}

void TKvChartTicks::Assign(TPersistent* Source) {
  auto* ticks = dynamic_cast<TKvChartTicks*>(Source);
  if (!ticks) throw Exception("Can'not assign to TKvChartTicks");
  if (ticks == this) return;
  // The fields below are written without Change; only the pen copy can report through its handler,
  // and it does so inside the bracket.
  UpdateBracket bracket(owner_);
  type_ = ticks->type_;
  visible_ = ticks->visible_;
  length_ = ticks->length_;
  minorCount_ = ticks->minorCount_;
  minorLength_ = ticks->minorLength_;
  pen_.Assign(&ticks->pen_);
}

TKvChartLabels::TKvChartLabels(TKvImage* owner) : owner_(owner) {
  font_.SetName("Tahoma");
  font_.SetSize(7);
  font_.OnChange = [this](TObject* sender) { Change(sender); };
}

TKvChartLabels::~TKvChartLabels() = default;

void TKvChartLabels::Change(TObject* Sender) {
  if (OnChange) OnChange(Sender);
}

void TKvChartLabels::SetFont(TFont* Value) {
  if (Value != &font_) font_.Assign(Value);
}
void TKvChartLabels::SetAngle(int Value) {
  // As with the title's angle, the test sees the raw value, so an equal angle written differently,
  // such as 450 over 90, is reported again.
  if (Value == angle_) return;
  angle_ = NormalizeAngle(Value);
  Change(this);
}
void TKvChartLabels::SetIndent(int Value) {
  if (StoreChanged(indent_, Value)) Change(this);
}
void TKvChartLabels::SetVisible(bool Value) {
  if (StoreChanged(visible_, Value)) Change(this);
}
void TKvChartLabels::SetRoundFirstLabel(bool Value) {
  if (StoreChanged(roundFirstLabel_, Value)) Change(this);
}
void TKvChartLabels::SetPrecision(int Value) {
  if (StoreChanged(precision_, Value)) Change(this);
}

void TKvChartLabels::Assign(TPersistent* Source) {
  auto* labels = dynamic_cast<TKvChartLabels*>(Source);
  if (!labels) throw Exception("Can'not assign to TKvChartLabels");
  if (labels == this) return;
  UpdateBracket bracket(owner_);
  // Every setting that has a setter is copied; a new one has to be added here too, or copied axes
  // would lose it.
  roundFirstLabel_ = labels->roundFirstLabel_;
  visible_ = labels->visible_;
  angle_ = labels->angle_;
  indent_ = labels->indent_;
  precision_ = labels->precision_;
  font_.Assign(&labels->font_);
}

}  // namespace KvC
