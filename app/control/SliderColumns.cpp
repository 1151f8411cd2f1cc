/*
 * Builds a column's slider and caption at fixed places measured from kSliderTop; the Qt parent
 * owns and deletes them.
 */
#include "app/control/SliderColumns.h"

#include "components/KvRotateLabel.h"
#include "components/KvTrackBar.h"

namespace SliderColumns {

KvC::TKvTrackBar* NewSlider(QWidget* parent, const char* name, int x) {
  auto* bar = new KvC::TKvTrackBar(Qt::Vertical, parent);
  bar->setObjectName(name);
  bar->setTickPosition(QSlider::TicksLeft);
  bar->setGeometry(x, kSliderTop, 20, kSliderHeight);
  return bar;
}

KvC::TKvRotateLabel* NewCaption(QWidget* parent, const char* name, const QString& text, int x, int drop) {
  auto* label = new KvC::TKvRotateLabel(text, parent);
  label->setObjectName(name);
  label->SetEscapement(90);
  label->SetTextStyle(KvC::tsNone);
  // Only the caption moves with `drop`: 10 puts its top at y = 26 while the slider stays at 16.
  label->move(x, kSliderTop + drop);
  return label;
}

}  // namespace SliderColumns
