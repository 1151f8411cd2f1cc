#pragma once
// The feedback and oscillator panels lay their quantities out alike: a
// column per quantity, an upward caption beside a vertical slider with its
// ticks on the left, the value below.
#include <QString>

class QWidget;
namespace KvC {
class TKvRotateLabel;
class TKvTrackBar;
}  // namespace KvC

namespace SliderColumns {

constexpr int kSliderTop = 16;
constexpr int kSliderHeight = 150;

KvC::TKvTrackBar* NewSlider(QWidget* parent, const char* name, int x);
// Unframed, reading upwards; `drop` lowers it below the sliders' top.
KvC::TKvRotateLabel* NewCaption(QWidget* parent, const char* name, const QString& text, int x, int drop);

}  // namespace SliderColumns
