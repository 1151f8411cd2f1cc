#pragma once
// Where the live scan viewer writes the texts around its picture: the X and
// Y tick labels, the matrix size caption and the X, Y and Z titles. The
// places are those of the drawing's design, except that a title or the
// caption that would cover a label, the picture or another title moves
// aside, so that every figure stays readable.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace scanaxes {

// A text with the box it covers on the picture (right and bottom
// exclusive). Angle 90 writes upwards from (x, y): the box then spans x to
// x + the text's height and y - its width to y.
struct TText {
  std::string text;
  int pointSize = 7;
  bool bold = false;
  int angle = 0;
  int x = 0, y = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Width and height in pixels of a text in Arial of the given size.
using TMeasure = std::function<void(const std::string& text, int pointSize, bool bold, int& width, int& height)>;

struct TLayout {
  // Ticks in pixels along each axis (x columns, y rows) and their labels,
  // the end label last.
  std::vector<int> xTicks, yTicks;
  std::vector<TText> xLabels, yLabels;
  TText caption, xTitle, yTitle, zTitle;
};

// The picture of width x height points lies at (x0, y0); the image is
// width + 120 by height + 60. xMicrons and yMicrons are the scan's sides;
// zTitle is "Z" or "Z, <unit>".
TLayout Layout(int width, int height, int x0, int y0, double xMicrons, double yMicrons, const std::string& zTitle,
               const TMeasure& measure);

bool Intersect(const TText& a, const TText& b);

// Decimals of the Z scale's labels, written with printf's "%.*f": none when
// whole numbers tell neighbouring values apart, else the fewest that do
// (at most 6). A scale whose values are all equal keeps whole numbers.
int ZLabelDecimals(const std::vector<double>& values);

// The Z scale beside a picture spanning rows y0 (top) to y1 (bottom): a
// tick every 20 rows up from y1 while below row 40, then y0; values from
// min at y1 to max at y0, in codes times `scale`. A range still empty (min
// above max: no value known yet) reads 0 throughout.
struct TZTick {
  int row = 0;
  double value = 0;
};
std::vector<TZTick> ZTicks(int y0, int y1, int32_t min, int32_t max, double scale);

}  // namespace scanaxes
