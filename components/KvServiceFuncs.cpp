/*
 * Holds free helpers for charts and images: resampling and recolouring bitmaps, moving values
 * between unit prefixes, mapping values to pixels, finding or making tree nodes, sampling B-spline
 * curves and drawing striped lines and turned text. They keep no state between calls; results come
 * back through return values and reference or pointer arguments. Some must agree with each other:
 * GetCountBSplinePoints and BuildBSplineCurve2d share SampleCurve, and CalcTextPos relies on
 * CalcTextSize. Drawing functions put back the pen or font orientation they change.
 */
#include "components/KvServiceFuncs.h"

#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Convert.h"

namespace KvC {

namespace {

constexpr double kPi = 3.14159265358979323846;
const char* const kPrefixes[7] = {"n", "u", "m", "", "K", "M", "G"};
constexpr int kNoPrefix = 3;
const std::string kDegree = "\xC2\xB0";

// Lowest 8 bits of trunc(value), as an integer stored into a byte.
uint8_t LowByte(double value) {
  // The conversion truncates toward zero by itself; only values beyond the
  // 64-bit range (and NaN) need care.
  if (value > -9.2e18 && value < 9.2e18) return static_cast<uint8_t>(static_cast<int64_t>(value) & 0xFF);
  // A cast from beyond the 64-bit range would be undefined, so such values give 0. Within it the
  // byte wraps and does not saturate: 300.7 gives 44 and -1.5 gives 255.
  return 0;
}

#if defined(__SSE2__)
// One 24-bit pixel interpolated from two pairs of neighbouring source pixels
// (lower and upper point at the first of each pair; eight bytes are read from
// each). The same products and sums as the byte-by-byte form, two bytes to a
// register, so the results are equal to the last bit.
inline void InterpolatePixel24(const uint8_t* lower, const uint8_t* upper, double w00, double w01, double w10,
                               double w11, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  // (blue, green) and (red, -) of the first pixel, and of the second.
  auto split = [&](const uint8_t* p, __m128d& first, __m128d& firstRed, __m128d& second, __m128d& secondRed) {
    const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    const __m128i low = _mm_unpacklo_epi16(words, zero);   // b0 g0 r0 b1
    const __m128i high = _mm_unpackhi_epi16(words, zero);  // g1 r1 - -
    first = _mm_cvtepi32_pd(low);
    const __m128d redBlue = _mm_cvtepi32_pd(_mm_unpackhi_epi64(low, low));  // r0 b1
    const __m128d greenRed = _mm_cvtepi32_pd(high);                          // g1 r1
    // Only the lower half of the red registers counts; the upper half rides along and is dropped
    // when the lowest byte is stored.
    firstRed = redBlue;
    second = _mm_shuffle_pd(redBlue, greenRed, 1);
    secondRed = _mm_unpackhi_pd(greenRed, greenRed);
  };
  __m128d p00, r00, p01, r01, p10, r10, p11, r11;
  split(lower, p00, r00, p01, r01);
  split(upper, p10, r10, p11, r11);
  const __m128d a = _mm_set1_pd(w00), b = _mm_set1_pd(w01), c = _mm_set1_pd(w10), d = _mm_set1_pd(w11);
  const __m128d blueGreen = _mm_add_pd(
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, p00), _mm_mul_pd(b, p01)), _mm_mul_pd(c, p10)), _mm_mul_pd(d, p11));
  const __m128d red = _mm_add_pd(
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, r00), _mm_mul_pd(b, r01)), _mm_mul_pd(c, r10)), _mm_mul_pd(d, r11));
  const __m128i bg = _mm_cvttpd_epi32(blueGreen);
  out[0] = static_cast<uint8_t>(_mm_cvtsi128_si32(bg));
  out[1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(bg, 4)));
  out[2] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_cvttpd_epi32(red)));
}
#endif

int PrefixIndex(char letter) {
  if (letter == 0) return kNoPrefix;
  for (int i = 0; i < 7; ++i)
    if (kPrefixes[i][0] == letter) return i;
  return kNoPrefix;
}

// "°" is one character in the program's texts.
bool NeverPrefixed(const std::string& unit) { return unit.empty() || unit == kDegree || unit == "\xB0"; }

// Non-finite values give 0 and large ones stop at the int limits, because casting them directly
// would be undefined.
int Trunc(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

double DegSin(double degrees) { return std::sin(degrees * kPi / 180.0); }
double DegCos(double degrees) { return std::cos(degrees * kPi / 180.0); }

// The parameter of a spline curve is cut to thousandths, so a smaller step
// would never move it on: such a step is taken as one thousandth. As a float
// one thousandth lies just above it, so the cut never falls short of a step.
float SplineStep(float step) { return std::max(step, 0.001f); }

// The curve loop of both spline routines: parameters cut to three decimals,
// the last taken at the last knot, so that no sample falls outside the knots.
template <typename Visit>
int SampleCurve(float lastKnot, float givenStep, Visit visit) {
  const double step = SplineStep(givenStep);
  double t = 0;
  int count = 0;
  // Runs up to one step past the last knot so that the end is sampled: with last knot 2 and step
  // 0.75 the values are 0, 0.75, 1.5 and 2.25, the last taken at 2, four in all.
  while (t < double(lastKnot) + step) {
    double u = std::trunc(t * 1000) / 1000;
    const double evaluated = std::min(u, double(lastKnot));
    visit(count, evaluated);
    t = u + step;
    ++count;
  }
  return count;
}

}  // namespace

TKvWorkMapping::TKvWorkMapping(const TRect& area, double xMin, double xMax, double yMin, double yMax)
    : Area(area), XMin(xMin), YMin(yMin) {
  const double dx = xMax - xMin, dy = yMax - yMin;
  // Width less one puts xMax on the last pixel: 101 pixels for 0 to 10 give 10 pixels a unit. A
  // range that is empty or reversed takes scale 1, which avoids the division.
  XScale = dx > 0 ? std::max(area.Width() - 1, 0) / dx : 1;
  YScale = dy > 0 ? std::max(area.Height() - 1, 0) / dy : 1;
}

// Y runs upward, with YMin on row Area.Bottom - 1. Pixels are whole numbers, so ToValue gives back
// the value of the pixel and not exactly the one put in.
TPoint TKvWorkMapping::ToPixel(const TDPoint& value) const {
  return TPoint(platform::TruncToInt(Area.Left + (value.x - XMin) * XScale),
                platform::TruncToInt(Area.Bottom - 1 - (value.y - YMin) * YScale));
}

TDPoint TKvWorkMapping::ToValue(const TPoint& pixel) const {
  // A work area one pixel across shows the minimum only.
  return TDPoint(XScale != 0 ? (pixel.x - Area.Left) / XScale + XMin : XMin,
                 YScale != 0 ? (Area.Bottom - 1 - pixel.y) / YScale + YMin : YMin);
}

bool DoBilinearInterpolation(TBitmap* Source, TBitmap* Target, double KX, double KY, int OffsetX, int OffsetY) {
  if (!Target) return false;
  return DoBilinearInterpolationPart(Source, Target, KX, KY, OffsetX, OffsetY,
                                     TRect(0, 0, Target->Width(), Target->Height()));
}

// Traces a target pixel back to the source at ((K - 1) * Offset + j) / K and blends the four
// pixels around that place. K is the magnification, and the pixel at Offset stays where it is.
// With KX 2 and OffsetX 0, column 5 reads source 2.5, half from column 2 and half from column 3. A
// false return leaves Target as it was.
bool DoBilinearInterpolationPart(TBitmap* Source, TBitmap* Target, double KX, double KY, int OffsetX, int OffsetY,
                                 const TRect& Part) {
  if (!Source || !Target || KX == 0 || KY == 0 || !std::isfinite(KX) || !std::isfinite(KY)) return false;
  if (Source->Empty() || Target->Empty()) return false;
  const int bits = Source->BitsPerPixel();
  if (bits % 8 != 0) return false;
  Target->SetPixelFormat(Source->PixelFormat());
  const int b = bits / 8;
  const int sw = Source->Width(), sh = Source->Height();
  const int tw = Target->Width(), th = Target->Height();

  // Per target column: the byte offsets of its two source columns and their
  // weights. The weights of a pixel are the same products, in the same order,
  // as when each pixel computes them itself, so the bytes do not change.
  struct Column {
    int x0, x1;
    double wx0, wx1;
    // The two source pixels lie side by side, both weights in [0, 1], and
    // eight bytes from the first can be read within the row.
    bool paired;
  };
  const int j0 = std::max(Part.Left, 0), j1 = std::min(Part.Right, tw);
  const int i0 = std::max(Part.Top, 0), i1 = std::min(Part.Bottom, th);
  if (j0 >= j1) {
    Target->Changed();
    return true;
  }
  std::vector<Column> columns(static_cast<size_t>(j1 - j0));
  for (int j = j0; j < j1; ++j) {
    const double sx = ((KX - 1) * OffsetX + j) / KX;
    const int x0 = std::clamp(Trunc(std::floor(sx)), 0, sw - 1);
    // At the last column x1 falls back to x0. The two weights sum to 1, so that column then counts
    // in full.
    const int x1 = x0 + 1 < sw ? x0 + 1 : x0;
    const double wx0 = x0 + 1 - sx, wx1 = sx - x0;
    // With three-byte pixels the room test comes to x0 * 3 + 8 <= sw * 3. In a row of 4 pixels, 12
    // bytes, x0 = 1 needs 11 and qualifies, while x0 = 2 needs 14 and goes byte by byte.
    const bool paired = x1 == x0 + 1 && wx0 >= 0 && wx0 <= 1 && wx1 >= 0 && wx1 <= 1 && (x0 + 1) * b + 5 <= sw * b;
    columns[size_t(j - j0)] = {x0 * b, x1 * b, wx0, wx1, paired};
  }
  const TBitmap* source = Source;
  for (int i = i0; i < i1; ++i) {
    const double sy = ((KY - 1) * OffsetY + i) / KY;
    const int y0 = std::clamp(Trunc(std::floor(sy)), 0, sh - 1);
    const int y1 = y0 + 1 < sh ? y0 + 1 : y0;
    const uint8_t* lower = source->MemoryRow(y0);
    const uint8_t* upper = source->MemoryRow(y1);
    uint8_t* o = Target->MemoryRow(i) + j0 * b;
    const double wy0 = y0 + 1 - sy, wy1 = sy - y0;
    auto pixel = [&](const Column& c, int k) {
      const double w00 = wy0 * c.wx0, w01 = c.wx1 * wy0, w10 = wy1 * c.wx0, w11 = wy1 * c.wx1;
      return LowByte(w00 * lower[c.x0 + k] + w01 * lower[c.x1 + k] + w10 * upper[c.x0 + k] + w11 * upper[c.x1 + k]);
    };
    if (b == 3) {
#if defined(__SSE2__)
      // Weights in [0, 1] keep every sum within [0, 256), where truncating
      // to 32 bits gives the same byte as LowByte.
      const bool rowInRange = wy0 >= 0 && wy0 <= 1 && wy1 >= 0 && wy1 <= 1;
#endif
      for (const Column& c : columns) {
#if defined(__SSE2__)
        if (rowInRange && c.paired) {
          InterpolatePixel24(lower + c.x0, upper + c.x0, wy0 * c.wx0, c.wx1 * wy0, wy1 * c.wx0, wy1 * c.wx1, o);
          o += 3;
          continue;
        }
#endif
        o[0] = pixel(c, 0);
        o[1] = pixel(c, 1);
        o[2] = pixel(c, 2);
        o += 3;
      }
    } else {
      for (const Column& c : columns) {
        for (int k = 0; k < b; ++k) o[k] = pixel(c, k);
        o += b;
      }
    }
  }
  Target->Changed();
  return true;
}

// Products above 255 keep their low byte: 200 with factor 2 is 400 and is stored as 144.
void ScaleEachByte(unsigned char* Buffer, int Count, double Factor) {
  if (!Buffer) return;
  for (int i = 0; i < Count; ++i) Buffer[i] = LowByte(Factor * Buffer[i]);
}

// The four bytes are blended apart so that no carry passes from one to the next: 0x10 and 0x20 at
// T 0.5 give 0x18. T 0 gives C1 and T 1 gives C2.
uint32_t InterpolationColorBytes(uint32_t C1, uint32_t C2, double T) {
  uint32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    const int c1 = int((C1 >> (8 * i)) & 0xFF);
    const int c2 = int((C2 >> (8 * i)) & 0xFF);
    result |= uint32_t(LowByte(c1 + (c2 - c1) * T)) << (8 * i);
  }
  return result;
}

bool ChangeBitmapPixelColor(TBitmap* Bitmap, TColor From, TColor To, const TRect* Rect) {
  if (!Bitmap) return false;
  TRect r = Rect ? *Rect : TRect(0, 0, Bitmap->Width(), Bitmap->Height());
  if (r.Width() == 0 || r.Height() == 0 || Bitmap->Empty()) return false;
  const int bits = Bitmap->BitsPerPixel();
  if (bits < 24 || bits % 8 != 0) return false;
  const int b = bits / 8;
  // Pixels outside the bitmap are not there to change.
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, Bitmap->Width());
  r.Bottom = std::min(r.Bottom, Bitmap->Height());
  const uint32_t from = uint32_t(From), to = uint32_t(To);
  for (int y = r.Top; y < r.Bottom; ++y) {
    uint8_t* row = Bitmap->MemoryRow(y);
    for (int x = r.Left; x < r.Right; ++x) {
      uint8_t* p = row + x * b;
      uint32_t c = 0;
      // The first byte in memory becomes the highest. A 24-bit pixel stored blue, green, red thus
      // reads like a TColor: pure red, bytes 0, 0, 255, gives 0x0000FF.
      for (int k = 0; k < b; ++k) c = (c << 8) | p[k];
      if (c != from) continue;
      for (int k = 0; k < b; ++k) {
        const int shift = 8 * (b - 1 - k);
        p[k] = shift < 32 ? uint8_t((to >> shift) & 0xFF) : 0;
      }
    }
  }
  return true;
}

// Returns the factor for the numbers and rewrites Unit to match. Power is the exponent of the
// unit, so a squared unit steps by 1000 squared. "mV" to 'K' with Power 1 goes from index 2 to 4:
// factor 1e-6 and unit "KV".
double ConvertPhisicalValue(std::string& Unit, char Prefix, unsigned char Power) {
  if (NeverPrefixed(Unit) || Power < 1 || Power > 3) return 1;
  const int from = PrefixIndex(Unit[0]);
  const int to = PrefixIndex(Prefix);
  const double factor = std::pow(1000.0, double(Power) * (from - to));
  if (from != kNoPrefix) Unit.erase(0, 1);
  if (to != kNoPrefix) Unit.insert(0, kPrefixes[to]);
  return factor;
}

// Picks the prefix itself so that the size of Value falls between 1 and 1000 to the Power, as far
// as the table reaches. 0.0025 "V" with Power 1 is multiplied by 1000 once, becomes 2.5 "mV" and
// returns about 1000, a factor that callers can apply to related values.
double ConvertPhisicalValue(double& Value, std::string& Unit, unsigned char Power) {
  if (NeverPrefixed(Unit) || Power < 1 || Power > 3) return 1;
  // No prefix brings zero into the range; the unit stays as it is.
  if (Value == 0 || !std::isfinite(Value)) return 1;
  const double F = std::pow(1000.0, Power);
  int i = PrefixIndex(Unit[0]);
  const int i0 = i;
  const double old = Value;
  while (std::fabs(Value) < 1 || std::fabs(Value) > F) {
    if (std::fabs(Value) > F) {
      // The table ends here, and a further step would index past the prefixes, so the value stays
      // large.
      if (i >= 6) break;
      Value /= F;
      ++i;
    }
    if (std::fabs(Value) < 1) {
      if (i <= 0) break;
      Value *= F;
      --i;
    }
  }
  if (i0 != kNoPrefix) Unit.erase(0, 1);
  if (i != kNoPrefix) Unit.insert(0, kPrefixes[i]);
  return Value / old;
}

double SelectRange(double& Min, double& Max, std::string& Unit) {
  // Whole parts decide, so a range strictly inside -1..1 gives 0 and keeps its unit. For -1500 to
  // 200 "V" the larger size 1500 chooses "KV", and both ends take the factor 0.001: -1.5 to 0.2.
  const double a = std::fabs(std::trunc(Max));
  const double b = std::fabs(std::trunc(Min));
  double v = a > b ? a : b;
  const double factor = ConvertPhisicalValue(v, Unit, 1);
  Min *= factor;
  Max *= factor;
  return factor;
}

double CorrectAxisData(double& Min, double& Max, std::string Unit, std::string& NewUnit) {
  NewUnit = Unit;
  return SelectRange(Min, Max, NewUnit);
}

// Walks down the tree one path part at a time, comparing the text of column 0, and creates the
// parts it does not find. With "a" present and "/" as separator, "a/b" adds "b" under it and
// returns the new item, which the tree owns.
QTreeWidgetItem* ParseTreePath(QTreeWidget* Tree, const char* Path, const char* Separator) {
  if (!Tree || !Path || !Separator || !*Separator) return nullptr;
  const std::string separator = Separator;
  std::string rest = std::string(Path) + separator;
  QTreeWidgetItem* node = nullptr;
  bool anyPart = false;
  // Candidates: the children of `parent` (top level when null) from index on.
  QTreeWidgetItem* parent = nullptr;
  bool candidates = Tree->topLevelItemCount() > 0;
  size_t p;
  while ((p = rest.find(separator)) != std::string::npos) {
    const std::string part = rest.substr(0, p);
    rest.erase(0, p + 1);
    if (part.empty()) continue;
    anyPart = true;
    const QString text = QString::fromUtf8(part.c_str());
    QTreeWidgetItem* found = nullptr;
    if (candidates) {
      const int count = parent ? parent->childCount() : Tree->topLevelItemCount();
      for (int i = 0; i < count && !found; ++i) {
        QTreeWidgetItem* item = parent ? parent->child(i) : Tree->topLevelItem(i);
        if (item->text(0) == text) found = item;
      }
    }
    if (found) {
      node = found;
      if (!rest.empty()) {
        parent = found;
        candidates = found->childCount() > 0;
      }
    } else {
      auto* created = new QTreeWidgetItem(QStringList(text));
      if (node) node->addChild(created);
      else Tree->addTopLevelItem(created);
      node = created;
      parent = created;
      candidates = false;
    }
  }
  if (!anyPart) return Tree->topLevelItemCount() > 0 ? Tree->topLevelItem(0) : nullptr;
  return node;
}

// Weight of control point i at t for a spline of order k (degree k - 1), by the Cox-de Boor
// recursion: two weights of order k - 1, each scaled by the distance to a knot. An index whose
// knots run past the end gives 0.
double bSpline(int i, int k, double t, const std::vector<float>& Knots) {
  if (k < 1 || i < 0 || size_t(i) + size_t(k) >= Knots.size()) return 0;
  if (k == 1) {
    // Spans exclude their left knot and include the right one, so the last knot still belongs to a
    // span. That leaves out t = 0, which the next line handles.
    if (Knots[size_t(i)] < t && t <= Knots[size_t(i) + 1]) return 1;
    return t == 0 && Knots[size_t(i)] == 0 ? 1 : 0;
  }
  const double a = Knots[size_t(i + k - 1)] - Knots[size_t(i)];
  // Repeated knots make a span of no width; its term is dropped and nothing is divided by zero.
  const double left = a != 0 ? bSpline(i, k - 1, t, Knots) * (t - Knots[size_t(i)]) / a : 0;
  const double c = Knots[size_t(i + k)] - Knots[size_t(i + 1)];
  const double right = c != 0 ? bSpline(i + 1, k - 1, t, Knots) * (Knots[size_t(i + k)] - t) / c : 0;
  return left + right;
}

// n is the index of the last control point. The k zeros in front and the k equal knots at the back
// hold the curve to its end points for k above 1. With k 3 and n 4 the knots are 0 0 0 1 2 3 3 3.
std::vector<float> buildKnots(int k, int n) {
  if (k < 1 || n < k - 1) return {};
  std::vector<float> knots(size_t(n + k + 1));
  for (int i = 0; i <= n + k; ++i) {
    if (i < k) knots[size_t(i)] = 0;
    else if (i <= n) knots[size_t(i)] = float(i - k + 1);
    else knots[size_t(i)] = float(n - k + 2);
  }
  return knots;
}

int GetCountBSplinePoints(int N, int K, double Step) {
  if (N <= 0 || K <= 0 || N < K || !(Step > 0)) return 0;
  // The last knot N - K + 1 is the value buildKnots(K, N - 1) ends with, so the count matches
  // BuildBSplineCurve2d for the same Step. The two must change together.
  return SampleCurve(float(N - K + 1), float(Step), [](int, double) {});
}

int BuildBSplineCurve2d(int N, int K, float Step, const float* X, const float* Y, std::vector<float>* OutX,
                        std::vector<float>* OutY) {
  const bool pairX = X && OutX, pairY = Y && OutY;
  if (N <= 0 || K <= 0 || N < K || !(Step > 0) || (!pairX && !pairY)) return 0;
  const std::vector<float> knots = buildKnots(K, N - 1);
  const float last = knots[size_t(N + K - 1)];
  // The outputs are emptied before X and Y are read, so the inputs must not point into them.
  if (pairX) OutX->clear();
  if (pairY) OutY->clear();
  return SampleCurve(last, Step, [&](int, double u) {
    double x = 0, y = 0;
    const int first = int(u);
    // Inner knots lie one apart, so int(u) gives the first control point to sum: with N 5, K 3 and
    // u 1.5 these are 1, 2 and 3.
    for (int j = first; j < std::min(N, first + K); ++j) {
      const double s = bSpline(j, K, u, knots);
      x += X ? X[j] * s : 0;
      y += Y ? Y[j] * s : 0;
    }
    if (pairX) OutX->push_back(float(x));
    if (pairY) OutY->push_back(float(y));
  });
}

// Samples the curve in U across a surface of NU by NV control points at one fixed V, which is
// first held within the knots. U runs fastest in the input arrays.
int BuildBSplineCurve3d(int NU, int NV, int K, float Step, float V, const float* X, const float* Y, const float* Z,
                        std::vector<float>* OutX, std::vector<float>* OutY, std::vector<float>* OutZ) {
  const bool pairX = X && OutX, pairY = Y && OutY, pairZ = Z && OutZ;
  if (K <= 0 || NU <= 0 || NV <= 0 || NU < K || NV < K || !(Step > 0) || (!pairX && !pairY && !pairZ)) return 0;
  const std::vector<float> knotsU = buildKnots(K, NU - 1);
  const std::vector<float> knotsV = buildKnots(K, NV - 1);
  const double v = std::clamp(double(V), 0.0, double(knotsV[size_t(NV + K - 1)]));
  if (pairX) OutX->clear();
  if (pairY) OutY->clear();
  if (pairZ) OutZ->clear();
  int count = 0;
  const double step = SplineStep(Step);
  // Stops at the last step within the knots: with last knot 2 and step 0.75 the points are 0, 0.75
  // and 1.5, three in all. The returned count is the one to use.
  for (double u = 0; u <= knotsU[size_t(NU + K - 1)]; u += step) {
    double x = 0, y = 0, z = 0;
    for (int b = int(v); b < std::min(NV, int(v) + K); ++b) {
      const double sv = bSpline(b, K, v, knotsV);
      for (int a = int(u); a < std::min(NU, int(u) + K); ++a) {
        const double s = bSpline(a, K, u, knotsU) * sv;
        const size_t index = size_t(a + NU * b);
        if (pairX) x += X[index] * s;
        if (pairY) y += Y[index] * s;
        if (pairZ) z += Z[index] * s;
      }
    }
    if (pairX) OutX->push_back(float(x));
    if (pairY) OutY->push_back(float(y));
    if (pairZ) OutZ->push_back(float(z));
    ++count;
  }
  return count;
}

namespace {

bool NotPassed(double v, double end, double step) { return step >= 0 ? v <= end : v >= end; }

// Steps from (x, y) towards q in stripes, alternating colours by s.
void StripeSteps(TCanvas* canvas, double& x, double& y, double qx, double qy, double dx, double dy, int& s,
                 TColor color1, TColor color2) {
  while (NotPassed(x, qx, dx) && NotPassed(y, qy, dy)) {
    canvas->Pen()->SetColor(s % 2 == 0 ? color1 : color2);
    canvas->LineTo(Trunc(x), Trunc(y));
    x += dx;
    y += dy;
    ++s;
  }
}

}  // namespace

void DrawStripyLine(TCanvas* Canvas, float X1, float Y1, float X2, float Y2, int Width, int Stripe, TColor Color1,
                    TColor Color2) {
  if (!Canvas) return;
  TPen saved;
  saved.Assign(Canvas->Pen());
  Canvas->Pen()->SetWidth(Width);
  const double length = std::hypot(double(X2) - X1, double(Y2) - Y1);
  Canvas->MoveTo(Trunc(X1), Trunc(Y1));
  if (Stripe <= 0 || length == 0) {
    // Without a stripe length there is nothing to alternate.
    Canvas->Pen()->SetColor(Color1);
  } else {
    const double n = length / Stripe;
    const double dx = (double(X2) - X1) / n, dy = (double(Y2) - Y1) / n;
    double x = X1, y = Y1;
    int s = 0;
    // From (0, 0) to (10, 0) with Stripe 4, the steps end at 0, 4 and 8 in Color1, Color2 and
    // Color1; the piece up to 10 then takes Color2.
    StripeSteps(Canvas, x, y, X2, Y2, dx, dy, s, Color1, Color2);
    Canvas->Pen()->SetColor(s % 2 == 0 ? Color1 : Color2);
  }
  Canvas->LineTo(Trunc(X2), Trunc(Y2));
  Canvas->Pen()->Assign(&saved);
}

void DrawStripyCurve(TCanvas* Canvas, int Count, const TDPoint* Points, int Width, int Stripe, TColor Color1,
                     TColor Color2) {
  if (!Canvas || !Points || Count <= 0) return;
  TPen saved;
  saved.Assign(Canvas->Pen());
  Canvas->Pen()->SetWidth(Width);
  Canvas->MoveTo(Trunc(Points[0].x), Trunc(Points[0].y));
  // Holds the length still missing from the stripe cut off at the last point; together with s it
  // carries the pattern across corners.
  double rest = 0;
  int s = 0;
  for (int i = 1; i < Count; ++i) {
    const TDPoint P = Points[i - 1], Q = Points[i];
    const double length = std::hypot(Q.x - P.x, Q.y - P.y);
    if (Stripe <= 0) {
      Canvas->Pen()->SetColor(Color1);
      Canvas->LineTo(Trunc(Q.x), Trunc(Q.y));
      continue;
    }
    if (length == 0) continue;  // a repeated point adds no length to the pattern
    const double n = length / Stripe;
    const double dx = (Q.x - P.x) / n, dy = (Q.y - P.y) / n;
    double x = P.x, y = P.y;
    if (rest != 0) {
      x = P.x + (Q.x - P.x) * rest / length;
      y = P.y + (Q.y - P.y) * rest / length;
      Canvas->LineTo(Trunc(x), Trunc(y));
      x += dx;
      y += dy;
      ++s;
    }
    StripeSteps(Canvas, x, y, Q.x, Q.y, dx, dy, s, Color1, Color2);
    // StripeSteps ends one step too far; going back gives the end of the last full stripe.
    x -= dx;
    y -= dy;
    Canvas->Pen()->SetColor(s % 2 == 0 ? Color1 : Color2);
    Canvas->LineTo(Trunc(Q.x), Trunc(Q.y));
    // For stripes of 4 on a first segment of 10, the last full stripe ends at 8, so 2 are drawn
    // and 2 are left for the next segment.
    rest = (x != Q.x || y != Q.y) ? Stripe - std::hypot(Q.x - x, Q.y - y) : 0;
  }
  Canvas->Pen()->Assign(&saved);
}

// Canvas must not be null here or in CalcTextPos, and it must already hold the font the text will
// be drawn in.
void CalcTextSize(TCanvas* Canvas, SIZE& Size, int Angle, const std::string& Text) {
  const TSize extent = Canvas->TextExtent(Text);
  const double w = extent.cx, h = extent.cy;
  const double a = Angle * kPi / 180.0;
  // Kept as the frames were laid out: cos 270 degrees is a tiny negative
  // number, so a text at 270 degrees is one pixel wider and taller.
  Size.cx = std::abs(Trunc(std::floor(std::cos(a) * w))) + std::abs(Trunc(std::floor(std::sin(a) * h)));
  Size.cy = std::abs(Trunc(std::floor(std::sin(a) * w))) + std::abs(Trunc(std::floor(std::cos(a) * h)));
}

// Finds where to start writing so that the box of the turned text sits in Rect as asked. The
// branches expect 0 to 360 degrees. Text of 40 by 10 at 90 degrees, centred both ways in 100 by 60
// at the origin, has dy 40 and a box of 10 by 40, so Point is (45, 50).
void CalcTextPos(TCanvas* Canvas, TRect Rect, TPoint& Point, int Angle, const std::string& Text,
                 TAlignment Alignment, TTextLayout Layout) {
  const TSize extent = Canvas->TextExtent(Text);
  const double w = extent.cx, h = extent.cy;
  const double a = Angle;
  int dx = 0, dy = 0;
  if (a <= 90) {
    dy = Trunc(std::floor(DegSin(a) * w));
  } else if (a <= 180) {
    dx = Trunc(std::floor(-DegCos(a) * w));
    dy = Trunc(std::floor(DegCos(180 - a) * h + DegSin(a) * w));
  } else if (a <= 270) {
    dx = Trunc(std::floor(DegSin(a - 180) * h - DegCos(a) * w));
    dy = Trunc(std::floor(DegSin(270 - a) * h));
  } else if (a <= 360) {
    dx = Trunc(std::floor(DegSin(360 - a) * h));
  }
  Point = TPoint(Rect.Left + dx, Rect.Top + dy);
  SIZE size;
  CalcTextSize(Canvas, size, Angle, Text);
  if (Alignment == taCenter) Point.x += (Rect.Width() - size.cx) / 2;
  else if (Alignment == taRightJustify) Point.x += Rect.Width() - size.cx;
  if (Layout == tlCenter) Point.y += (Rect.Height() - size.cy) / 2;
  else if (Layout == tlBottom) Point.y += Rect.Height() - size.cy;
}

void DrawAngleText(TCanvas* Canvas, TPoint Point, int Angle, const std::string& Text) {
  if (!Canvas) return;
  const int saved = Canvas->Font()->Orientation();
  Canvas->Font()->SetOrientation(Angle * 10);
  Canvas->TextOut(Point.x, Point.y, Text);
  Canvas->Font()->SetOrientation(saved);
}

void DrawTitleText(TCanvas* Canvas, TRect Rect, TPoint Point, int Angle, const std::string& Text,
                   TAlignment Alignment, TTextLayout Layout) {
  if (!Canvas) return;
  unsigned format = DT_SINGLELINE | DT_EXPANDTABS;
  format |= Alignment == taRightJustify ? DT_RIGHT : Alignment == taCenter ? DT_CENTER : DT_LEFT;
  format |= Layout == tlCenter ? DT_VCENTER : Layout == tlBottom ? DT_BOTTOM : DT_TOP;
  // The Point passed in is overwritten here. It serves turned text only, since level text is laid
  // out by DrawText from Rect and format.
  CalcTextPos(Canvas, Rect, Point, Angle, Text, Alignment, Layout);
  if (Angle != 0) DrawAngleText(Canvas, Point, Angle, Text);
  else Canvas->DrawText(Text, Rect, format);
}

}  // namespace KvC
