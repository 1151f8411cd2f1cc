#include "app/measure/ScanAxes.h"

#include <algorithm>
#include <cstdio>

#include "platform/Convert.h"

namespace scanaxes {

namespace {

constexpr int kLabelSize = 7;
constexpr int kCaptionSize = 8;
// Between two texts that would otherwise touch.
constexpr int kGap = 6;

TText Place(const TMeasure& measure, std::string text, int pointSize, bool bold, int angle, int x, int y) {
  TText t{std::move(text), pointSize, bold, angle, x, y};
  int w = 0, h = 0;
  measure(t.text, pointSize, bold, w, h);
  if (angle == 90) {
    t.left = x;
    t.right = x + h;
    t.top = y - w;
    t.bottom = y;
  } else {
    t.left = x;
    t.right = x + w;
    t.top = y;
    t.bottom = y + h;
  }
  return t;
}

void MoveTo(TText& t, int x, int y) {
  const int dx = x - t.x, dy = y - t.y;
  t.x = x;
  t.y = y;
  t.left += dx;
  t.right += dx;
  t.top += dy;
  t.bottom += dy;
}

// Whether t covers or touches one of the others: a text written right
// against another reads as one with it.
bool Crowds(TText t, const std::vector<TText>& others) {
  t.left -= kGap;
  t.right += kGap;
  return std::any_of(others.begin(), others.end(), [&t](const TText& o) { return Intersect(t, o); });
}

// The end label names the side: a tick label too close to it to be read
// apart gives way (its tick stays).
void DropCrowdingEnd(std::vector<TText>& labels) {
  if (labels.size() < 2) return;
  TText end = labels.back();
  end.left -= kGap;
  end.right += kGap;
  end.top -= 1;
  end.bottom += 1;
  labels.erase(std::remove_if(labels.begin(), labels.end() - 1, [&end](const TText& t) { return Intersect(t, end); }),
               labels.end() - 1);
}

std::string Fixed1(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

bool Intersect(const TText& a, const TText& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::vector<TZTick> ZTicks(int y0, int y1, int32_t min, int32_t max, double scale) {
  // Until a value is known the range is empty (min above max), and a scale
  // drawn from it would run downwards.
  const bool known = min <= max;
  const double low = known ? min : 0;
  const double high = known ? max : 0;
  std::vector<TZTick> ticks;
  for (int s = y1; s > 39; s -= 20) ticks.push_back({s, (low + (high - low) * (y1 - s) / (y1 - y0)) * scale});
  ticks.push_back({y0, high * scale});
  return ticks;
}

int ZLabelDecimals(const std::vector<double>& values) {
  constexpr int kMostDecimals = 6;
  auto text = [](double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return std::string(buffer);
  };
  bool distinct = false;
  for (size_t i = 1; i < values.size() && !distinct; ++i) distinct = values[i] != values[i - 1];
  if (!distinct) return 0;
  for (int decimals = 0; decimals < kMostDecimals; ++decimals) {
    bool apart = true;
    for (size_t i = 1; i < values.size() && apart; ++i)
      apart = values[i] == values[i - 1] || text(values[i], decimals) != text(values[i - 1], decimals);
    if (apart) return decimals;
  }
  return kMostDecimals;
}

TLayout Layout(int width, int height, int x0, int y0, double xMicrons, double yMicrons, const std::string& zTitle,
               const TMeasure& measure) {
  TLayout l;
  const int x1 = x0 + width, y1 = y0 + height;
  const int x3 = x1 + 30;
  const int imageWidth = width + 120;
  // Ticks every k units, the smallest whole k with more than 20 pixels
  // between ticks or at least half the side; false for no side.
  auto ticks = [](double c, int pixels, const std::function<void(int t, double p)>& tick) {
    if (c <= 0) return false;
    const double p = pixels / c;
    int k = 1;
    while (!(k * p > 20 || k >= c / 2)) ++k;
    for (int t = 0; t < c; t += k) tick(t, p);
    return true;
  };
  if (ticks(xMicrons, x1 - x0, [&](int t, double p) {
        const int x = platform::TruncToInt(x0 + t * p);
        const std::string label = std::to_string(t);
        l.xTicks.push_back(x);
        l.xLabels.push_back(Place(measure, label, kLabelSize, false, 0, x - 2 * static_cast<int>(label.size()), y1 + 10));
      })) {
    l.xTicks.push_back(x1);
    l.xLabels.push_back(Place(measure, Fixed1(xMicrons), kLabelSize, false, 0, x1 - 8, y1 + 10));
  }
  if (ticks(yMicrons, y1 - y0, [&](int t, double p) {
        const int y = platform::TruncToInt(y1 - t * p);
        const std::string label = std::to_string(t);
        l.yTicks.push_back(y);
        l.yLabels.push_back(
            Place(measure, label, kLabelSize, false, 0, x0 - 4 * static_cast<int>(label.size()) - 15, y - kLabelSize));
      })) {
    const std::string label = Fixed1(yMicrons);
    l.yTicks.push_back(y0);
    l.yLabels.push_back(
        Place(measure, label, kLabelSize, false, 0, x0 - 4 * static_cast<int>(label.size()) - 15, y0 - kLabelSize));
  }

  DropCrowdingEnd(l.xLabels);
  DropCrowdingEnd(l.yLabels);

  // Below the X labels, however tall they are.
  int xLabelsBottom = y1 + 10;
  for (const TText& t : l.xLabels) xLabelsBottom = std::max(xLabelsBottom, t.bottom);
  l.xTitle = Place(measure, "X, \xC2\xB5m", kLabelSize, true, 0, (x1 - x0) / 2 + x0 - 10, std::max(y1 + 20, xLabelsBottom));

  // Beside the Y axis as designed while that crowds no label; otherwise
  // written upwards at the left edge, centred on the axis.
  l.yTitle = Place(measure, "Y, \xC2\xB5m", kLabelSize, true, 0, x0 - 50, (y1 - y0) / 2 + y0 - 4);
  if (Crowds(l.yTitle, l.yLabels)) {
    TText up = Place(measure, l.yTitle.text, kLabelSize, true, 90, 0, 0);
    MoveTo(up, 0, (y0 + y1) / 2 + (up.bottom - up.top) / 2);
    l.yTitle = up;
  }

  // The caption centred over the picture and the Z title over the Z axis,
  // on one row: the caption gives way to the left, then the Z title to the
  // right as far as the image allows, and a caption still too long for a
  // narrow picture takes the labels' smaller size.
  l.zTitle = Place(measure, zTitle, kLabelSize, true, 0, x3, y0 - 20);
  const int zWidth = l.zTitle.right - l.zTitle.left;
  const int zLimit = std::max(x3, imageWidth - zWidth);
  char caption[64];
  std::snprintf(caption, sizeof caption, "Matrix size - %d x %d", width, height);
  for (int size : {kCaptionSize, kLabelSize}) {
    l.caption = Place(measure, caption, size, false, 0, 0, y0 - 20);
    const int captionWidth = l.caption.right - l.caption.left;
    const int centred = x0 + (width - captionWidth) / 2;
    MoveTo(l.caption, std::max(0, std::min(centred, x3 - kGap - captionWidth)), y0 - 20);
    if (l.caption.right + kGap <= zLimit) break;
  }
  if (l.caption.right + kGap > l.zTitle.left) MoveTo(l.zTitle, std::min(l.caption.right + kGap, zLimit), y0 - 20);
  return l;
}

}  // namespace scanaxes
