/*
 * Turns integer samples into a 24-bit picture, data_, with one pixel per sample, and stretches it
 * to the work area in scaled_, which DrawGraphic then draws. New data goes through Build, which
 * maps the samples of its rectangle and clears scaleKey_, so that the next DrawGraphic stretches
 * again. A single changed row or column goes through UpdateLine, which with a colour handler maps
 * and stretches just that part. scaleKey_ holds the size for which scaled_ is current, so code
 * that alters data_ must either reset it or carry the change into scaled_ itself.
 */
#include "components/KvMatrixImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Convert.h"

namespace KvC {

namespace {

// Target lines [first, last) whose nearest source line is `line`, for a
// stretch of `from` lines to `to` lines without smoothing.
std::pair<int, int> NearestTargets(int line, int from, int to) {
  const int64_t first = (int64_t(line) * to + from - 1) / from;
  const int64_t last = (int64_t(line + 1) * to + from - 1) / from;
  return {int(first), int(last)};
}

// Stretch without smoothing of the source lines and columns inside part
// (source coordinates, lines from the top); target pixel (tx, ty) takes
// source pixel (tx * sw / tw, ty * sh / th), so a part is the same as the
// whole.
void StretchPart(const TBitmap& source, TBitmap& target, const TRect& part) {
  const int sw = source.Width(), sh = source.Height(), tw = target.Width(), th = target.Height();
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return;
  const auto [tx0, tx1] = std::pair{NearestTargets(part.Left, sw, tw).first,
                                    NearestTargets(part.Right - 1, sw, tw).second};
  const auto [ty0, ty1] = std::pair{NearestTargets(part.Top, sh, th).first,
                                    NearestTargets(part.Bottom - 1, sh, th).second};
  const int first = std::max(tx0, 0), last = std::min(tx1, tw);
  if (first >= last) return;
  // The source column of every target column, once for all lines.
  std::vector<int> columns(size_t(last - first));
  // Byte offsets, three per pixel, so the inner loop neither multiplies nor divides.
  for (int tx = first; tx < last; ++tx) columns[size_t(tx - first)] = int(3 * (int64_t(tx) * sw / tw));
  const QImage& src = source.Image();
  for (int ty = std::max(ty0, 0); ty < std::min(ty1, th); ++ty) {
    const uint8_t* in = src.constScanLine(int(int64_t(ty) * sh / th));
    uint8_t* out = target.ScanLine(ty) + 3 * first;
    for (const int column : columns) {
      const uint8_t* p = in + column;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      out += 3;
    }
  }
}

}  // namespace

TKvMatrixImage::TKvMatrixImage(QWidget* parent) : TKvAxisImage(parent) {
  data_.SetPixelFormat(pf24bit);
  scaled_.SetPixelFormat(pf24bit);
  for (TKvChartAxis* axis : {LeftAxis(), RightAxis(), TopAxis(), BottomAxis()}) axis->SetGridVisible(false);
}

// Set here as well as in the base destructor, because data_ and scaled_ are already gone when that
// one runs.
TKvMatrixImage::~TKvMatrixImage() { destroying_ = true; }

void TKvMatrixImage::SetUseBilinearInterpolation(bool Value) {
  if (Value == bilinear_) return;
  bilinear_ = Value;
  DataBitmapChanged();
}

template <typename T>
void TKvMatrixImage::MapPart(const T* data, int width, int height, const TRect& part, T min, T max) {
  const int64_t span = int64_t(max) - int64_t(min);
  for (int y = part.Top; y < part.Bottom; ++y) {
    // Memory rows count from the bottom, so with leftTopZero_ data row 0 of a matrix of height 5
    // goes to memory row 4, the top line.
    uint8_t* row = data_.MemoryRow(leftTopZero_ ? height - 1 - y : y);
    const T* samples = data + int64_t(y) * width;
    for (int x = part.Left; x < part.Right; ++x) {
      uint8_t red = 0, green = 0, blue = 0;
      if (OnGetValueColor) {
        OnGetValueColor(this, x, y, int(samples[x]), red, green, blue);
      } else {
        // 64 bits: a range above 8 million would overflow times 255.
        red = green = blue = uint8_t((int64_t(samples[x]) - min) * 255 / span);
      }
      uint8_t* p = row + 3 * x;
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  }
}

template <typename T>
void TKvMatrixImage::Build(const T* data, int width, int height, const TRect& part) {
  data_.SetPixelFormat(pf24bit);
  data_.SetSize(width, height);
  if (data_.Empty() || !data) return;
  T min = 0, max = 0;
  if (!OnGetValueColor && !IsRectEmpty(part)) {
    // Seeded from a sample inside part, not from 0, which would widen the ramp; samples outside
    // part are not read.
    min = max = data[int64_t(part.Top) * width + part.Left];
    for (int y = part.Top; y < part.Bottom; ++y) {
      const auto [lo, hi] = std::minmax_element(data + int64_t(y) * width + part.Left, data + int64_t(y) * width + part.Right);
      min = std::min(min, *lo);
      max = std::max(max, *hi);
    }
  }
  if (OnGetValueColor || max != min) MapPart(data, width, height, part, min, max);
  // Must come before Change, which can compose the picture before it returns and would otherwise
  // draw the old scaled_.
  scaleKey_ = TRect();
  Change(this);
}

void TKvMatrixImage::SetNewData(const int* Data, int Width, int Height) {
  Build(Data, Width, Height, TRect(0, 0, Width, Height));
}
void TKvMatrixImage::SetNewData(const short* Data, int Width, int Height) {
  Build(Data, Width, Height, TRect(0, 0, Width, Height));
}
void TKvMatrixImage::SetNewData(const unsigned short* Data, int Width, int Height) {
  Build(Data, Width, Height, TRect(0, 0, Width, Height));
}

void TKvMatrixImage::SetNewDataPart(const int* Data, int Width, int Height, const TRect& Part, TColor Outside) {
  // Limits Part to the matrix: with Width 16, columns -5 to 20 become 0 to 16. The inner max keeps
  // the upper bound of std::clamp from falling below the lower one when a size is negative.
  const TRect part(std::clamp(Part.Left, 0, std::max(Width, 0)), std::clamp(Part.Top, 0, std::max(Height, 0)),
                   std::clamp(Part.Right, 0, std::max(Width, 0)), std::clamp(Part.Bottom, 0, std::max(Height, 0)));
  data_.SetPixelFormat(pf24bit);
  data_.SetSize(Width, Height);
  if (data_.Empty() || !Data) return;
  const uint32_t rgb = uint32_t(ColorToRGB(Outside));
  const uint8_t red = rgb & 0xFF, green = (rgb >> 8) & 0xFF, blue = (rgb >> 16) & 0xFF;
  for (int y = 0; y < Height; ++y) {
    uint8_t* p = data_.MemoryRow(y);
    for (int x = 0; x < Width; ++x, p += 3) {
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  }
  // Build keeps the size and format, so the fill survives outside part. An empty part maps no
  // samples but still resets the scaling and reports the change.
  Build(Data, Width, Height, IsRectEmpty(part) ? TRect() : part);
}

// Maps part alone when data_ already has this size and a handler gives the colours; otherwise the
// whole matrix is set anew and the result is false. The two zeros passed as min and max are not
// used, since a handler is present.
bool TKvMatrixImage::UpdateLine(const int* Data, int Width, int Height, const TRect& part) {
  if (!Data || !OnGetValueColor || Width != data_.Width() || Height != data_.Height() || data_.Empty()) {
    SetNewData(Data, Width, Height);
    return false;
  }
  MapPart(Data, Width, Height, part, 0, 0);
  // Done before Change so that a paint started there finds scaled_ up to date and has nothing to
  // stretch.
  RescalePart(part);
  Change(this);
  return true;
}

void TKvMatrixImage::UpdateDataRow(const int* Data, int Width, int Height, int Row) {
  if (Row < 0 || Row >= Height) return;
  UpdateLine(Data, Width, Height, TRect(0, Row, Width, Row + 1));
}

void TKvMatrixImage::UpdateDataColumn(const int* Data, int Width, int Height, int Column) {
  if (Column < 0 || Column >= Width) return;
  UpdateLine(Data, Width, Height, TRect(Column, 0, Column + 1, Height));
}

void TKvMatrixImage::ScaleAll() {
  ++scalingCount_;
  const int dw = data_.Width(), dh = data_.Height();
  // Bilinear scaling divides by the number of gaps between samples, so 5 samples on 100 pixels
  // give a factor of 25. A matrix one sample wide or high has no gap and takes the plain stretch.
  if (bilinear_ && dw > 1 && dh > 1) {
    DoBilinearInterpolation(&data_, &scaled_, double(scaled_.Width()) / (dw - 1), double(scaled_.Height()) / (dh - 1),
                            0, 0);
  } else {
    scaled_.SetPixelFormat(pf24bit);
    StretchPart(data_, scaled_, TRect(0, 0, dw, dh));
  }
}

void TKvMatrixImage::RescalePart(const TRect& part) {
  // When scaled_ is not current, the next DrawGraphic stretches everything anyway, so there is
  // nothing to patch.
  if (scaleKey_ != TRect(0, 0, scaled_.Width(), scaled_.Height()) || scaled_.Empty()) return;
  const int dw = data_.Width(), dh = data_.Height();
  const int tw = scaled_.Width(), th = scaled_.Height();
  // The picture lines of the changed data rows: data row 0 is the top line
  // with LeftTopZero (memory rows count from the bottom), else the bottom.
  const int top = leftTopZero_ ? part.Top : dh - part.Bottom;
  // Without LeftTopZero, row 0 of 10 gives top 9 and bottom 10, the lowest picture line.
  const int bottom = leftTopZero_ ? part.Bottom : dh - part.Top;
  if (bilinear_ && dw > 1 && dh > 1) {
    const double kx = double(tw) / (dw - 1), ky = double(th) / (dh - 1);
    // Memory rows of the changed lines, and every target pixel whose four
    // neighbours may include one of them (a line of margin either side).
    const int m0 = dh - bottom, m1 = dh - top;
    // With 11 columns on 100 pixels kx is 10, and a change in column 4 redoes pixels 3 * 10 - 1 =
    // 29 up to, but not including, 6 * 10 + 2 = 62.
    const TRect target(int((part.Left - 1) * kx) - 1, int((m0 - 1) * ky) - 1, int((part.Right + 1) * kx) + 2,
                       int((m1 + 1) * ky) + 2);
    DoBilinearInterpolationPart(&data_, &scaled_, kx, ky, 0, 0, target);
  } else {
    StretchPart(data_, scaled_, TRect(part.Left, top, part.Right, bottom));
  }
}

void TKvMatrixImage::DrawGraphic(TBitmap* Bitmap) {
  const TRect W = WorkRect();
  if (!Bitmap || W.Width() <= 0 || W.Height() <= 0 || data_.Empty()) return;
  const TRect key(0, 0, W.Width(), W.Height());
  if (key != scaleKey_) {
    // ScaleAll takes its factors from the size of scaled_, so the size is set first and the key
    // recorded last.
    scaled_.SetSize(key.Width(), key.Height());
    ScaleAll();
    scaleKey_ = key;
  }
  Bitmap->Canvas()->Draw(W.Left, W.Top, &scaled_);
}

TRect TKvMatrixImage::GraphicCover(const TRect& Work) const { return data_.Empty() ? TRect() : Work; }

// With 200 samples across a work area 400 pixels wide that starts at 50, X = 100 gives 100 * 400 /
// 200 + 50 = 250; PointG2D turns 250 back into 100.
void TKvMatrixImage::PointD2G(double X, double Y, int& GX, int& GY) const {
  const TRect W = WorkRect();
  if (data_.Empty() || W.Width() <= 0 || W.Height() <= 0) return;
  GX = platform::TruncToInt(X * W.Width() / data_.Width() + W.Left);
  GY = platform::TruncToInt(Y * W.Height() / data_.Height() + W.Top);
}

bool TKvMatrixImage::PointG2D(int GX, int GY, double& X, double& Y) const {
  const TRect W = WorkRect();
  if (data_.Empty() || W.Width() <= 0 || W.Height() <= 0) return false;
  X = double(GX - W.Left) * data_.Width() / W.Width();
  Y = double(GY - W.Top) * data_.Height() / W.Height();
  // X and Y are written even for a point outside the matrix, and the result tells the two cases
  // apart. The upper limits are exclusive.
  return X >= 0 && X < data_.Width() && Y >= 0 && Y < data_.Height();
}

}  // namespace KvC
