#pragma once
// Scanner nonlinearity correction as plain values and arithmetic. A piezo
// tube moves neither linearly with its drive code nor alike when the code
// rises and falls, so each trajectory point is bent by a cubic
// f(v) = a·v³ + b·v² + c·v, with set 01 for a rising and set 10 for a falling
// coordinate. The dialogs (NonlinearityForms.h) only move values between
// their controls, the settings file and these classes.
//
// The library calls the correction on the scan worker, inside the blocking
// scan call. The worker therefore never reads the dialogs: it installs the
// snapshot taken when the scan started (TScanCorrectionScope); without one,
// the last published copy (CorrectionMirror) is used.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TCubicSet {
  float A = 0;
  float B = 0;
  float C = 0;
};

// The simple dialog's evaluation: x²·b + x³·a + x·c through a real power
// function, the single-precision coefficients widened.
double PowerCubic(double v, const TCubicSet& set);
// The advanced dialog's and the curve's: ((v·a)·v)·v + (v·b)·v + v·c.
double NestedCubic(double v, const TCubicSet& set);
// A polynomial value as a 16-bit code: truncated, then held to 0..65535 so
// that a set which passes the check cannot throw an edge point to the far
// side of the field.
uint16_t CorrectedCode(double value);
// The check on OK: |65535 − trunc(f(65535))| ≤ 15.
bool WithinTolerance(double valueAtFullScale);
// Codes 0, 2, 4, 6 scan along X, 1, 3, 5, 7 along Y.
bool FastAxisIsX(int32_t pattern);

// The points of the curve dialog: v = 0, 100 ... 65500.
constexpr int kCurvePoints = 656;
constexpr int kCurveStep = 100;

struct TSimpleCubicValues {
  // The tube's travel in nm along the fast and the slow scan direction.
  int32_t FastDirRange = 13000;
  int32_t SlowDirRange = 18000;
  float A01 = -6.265e-11f;
  float B01 = 6.49e-07f;
  float C01 = 1.226539f;
  float A10 = -7.42e-11f;
  float B10 = 1.254e-05f;
  float C10 = 0.496868f;

  TCubicSet Set01() const { return {A01, B01, C01}; }
  TCubicSet Set10() const { return {A10, B10, C10}; }
  // The smaller of the two ranges, for X and Y alike.
  int32_t Range() const;
  // The axis with the larger physical range is scaled down by the ratio of
  // the ranges, so a DAC unit means the same nm along X and Y.
  void Correct(int32_t pattern, uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases) const;
  // The warning texts of the sets that fail the check, in check order.
  std::vector<std::string> CheckFailures() const;
  bool operator==(const TSimpleCubicValues&) const = default;
};

// One column of the advanced dialog: the values for one fast scan direction.
struct TAdvancedColumn {
  int32_t RangeX = 13000;
  int32_t RangeY = 18000;
  float ax01 = -6.265e-11f, bx01 = 6.49e-07f, cx01 = 1.226539f;
  float ax10 = -7.42e-11f, bx10 = 1.254e-05f, cx10 = 0.496868f;
  float ay01 = -6.265e-11f, by01 = 6.49e-07f, cy01 = 1.226539f;
  float ay10 = -7.42e-11f, by10 = 1.254e-05f, cy10 = 0.496868f;

  TCubicSet X01() const { return {ax01, bx01, cx01}; }
  TCubicSet X10() const { return {ax10, bx10, cx10}; }
  TCubicSet Y01() const { return {ay01, by01, cy01}; }
  TCubicSet Y10() const { return {ay10, by10, cy10}; }
  // The twelve coefficients in grid order (rows 3..14); null / 0 outside.
  float* Coefficient(int index);
  float Coefficient(int index) const {
    const float* value = const_cast<TAdvancedColumn*>(this)->Coefficient(index);
    return value ? *value : 0.0f;
  }
  // x · min(RangeX, RangeY) / max(RangeX, RangeY), the product first.
  uint16_t ScaleFast(uint16_t code) const;
  bool operator==(const TAdvancedColumn&) const = default;
};

struct TAdvancedCubicValues {
  TAdvancedColumn FastX;
  TAdvancedColumn FastY{18000, 13000};

  const TAdvancedColumn& Column(int32_t pattern) const { return FastAxisIsX(pattern) ? FastX : FastY; }
  // The smaller range of the pattern's fast direction, for X and Y alike.
  int32_t Range(int32_t pattern) const;
  // The fast axis is always scaled by its column's smaller / larger range.
  void Correct(int32_t pattern, uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases) const;
  std::vector<std::string> CheckFailures() const;
  bool operator==(const TAdvancedCubicValues&) const = default;
};

// Everything the correction of one point needs.
struct TCorrectionSnapshot {
  // 1 simple, 2 advanced, anything else none.
  int32_t Choice = 0;
  int32_t Pattern = 0;
  TSimpleCubicValues Simple;
  TAdvancedCubicValues Advanced;

  void Correct(uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases) const;
};

// The copy of the dialogs' values and the scan pattern that a scan without
// a snapshot of its own reads. The main thread publishes on every change;
// the correction choice comes from the calibration's mirror.
class TCorrectionMirror {
 public:
  void PublishSimple(const TSimpleCubicValues& values);
  void PublishAdvanced(const TAdvancedCubicValues& values);
  void PublishPattern(int32_t pattern);
  TCorrectionSnapshot Snapshot() const;

 private:
  mutable std::mutex lock_;
  TSimpleCubicValues simple_;
  TAdvancedCubicValues advanced_;
  int32_t pattern_ = 0;
};

TCorrectionMirror& CorrectionMirror();

// Held by a scan worker for the length of its scan: the points that the
// library corrects on this thread use `snapshot`, whatever the dialogs do
// meanwhile. Scopes nest; the snapshot must outlive the scope.
class TScanCorrectionScope {
 public:
  explicit TScanCorrectionScope(const TCorrectionSnapshot& snapshot);
  ~TScanCorrectionScope();
  TScanCorrectionScope(const TScanCorrectionScope&) = delete;
  TScanCorrectionScope& operator=(const TScanCorrectionScope&) = delete;

 private:
  const TCorrectionSnapshot* previous_;
};

// The snapshot installed on the calling thread, or null.
const TCorrectionSnapshot* ScanCorrection();
// One point as the library's callback corrects it: the installed snapshot,
// else the published copy.
void CorrectPoint(uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases);
