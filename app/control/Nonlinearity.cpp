/*
 * Bends a trajectory point's 16-bit codes: one axis may first be scaled by the ratio of the travel
 * ranges, then each coordinate goes through a cubic picked by whether it rises or falls.
 * CorrectPoint uses the snapshot that a TScanCorrectionScope installed on the calling thread, else
 * a copy taken from the shared TCorrectionMirror. The snapshot's choice selects the simple or the
 * advanced values. Publishing replaces the mirror's copy and leaves snapshots already taken as
 * they are.
 */
#include "app/control/Nonlinearity.h"

#include <algorithm>
#include <cmath>

#include "app/control/Calibration.h"
#include "platform/Convert.h"

double PowerCubic(double v, const TCubicSet& set) {
  return std::pow(v, 2.0) * double(set.B) + std::pow(v, 3.0) * double(set.A) + v * double(set.C);
}

// Equal to PowerCubic on paper, but the products round in another order, so the two can differ in
// the last bits and, once truncated, by a code.
double NestedCubic(double v, const TCubicSet& set) {
  return ((v * double(set.A)) * v) * v + (v * double(set.B)) * v + v * double(set.C);
}

// The clamp comes before the narrowing: 65540.7 is truncated to 65540 and held at 65535, where a
// bare cast would wrap it to 4.
uint16_t CorrectedCode(double value) {
  const int64_t code = platform::TruncToInt64(value);
  return static_cast<uint16_t>(std::clamp<int64_t>(code, 0, 65535));
}

// The default 01 set gives about 65534.98 at full scale, truncated to 65534: off by 1, so it
// passes.
bool WithinTolerance(double valueAtFullScale) {
  // In reals: a wild set must not overflow its way into passing.
  return std::fabs(65535.0 - std::trunc(valueAtFullScale)) <= 15.0;
}

bool FastAxisIsX(int32_t pattern) { return (pattern & 1) == 0; }

int32_t TSimpleCubicValues::Range() const { return std::min(FastDirRange, SlowDirRange); }

void TSimpleCubicValues::Correct(int32_t pattern, uint16_t* x, uint16_t* y, bool xIncreases,
                                 bool yIncreases) const {
  const bool fastX = FastAxisIsX(pattern);
  const bool fastY = !fastX;
  // A range of 0 or below has no ratio; the points then go unscaled.
  double s = (FastDirRange > 0 && SlowDirRange > 0) ? double(FastDirRange) / double(SlowDirRange) : 1.0;
  // The flags are set while s is still fast over slow; s is inverted afterwards if above 1, so the
  // factor applied is at most 1. Fast 13000 and slow 18000 give s = 0.722 and scale the slow axis:
  // under pattern 0, y = 65535 becomes 47330. With the ranges swapped s is 1.385, and x is scaled
  // by the same 0.722.
  const bool scaleX = (fastX && s > 1) || (fastY && s < 1);
  const bool scaleY = (fastX && s < 1) || (fastY && s > 1);
  if (s > 1) s = double(SlowDirRange) / double(FastDirRange);
  if (x) {
    double v = *x;
    if (scaleX) v = double(platform::TruncToInt64(v * s));
    *x = CorrectedCode(PowerCubic(v, xIncreases ? Set01() : Set10()));
  }
  if (y) {
    double v = *y;
    if (scaleY) v = double(platform::TruncToInt64(v * s));
    *y = CorrectedCode(PowerCubic(v, yIncreases ? Set01() : Set10()));
  }
}

std::vector<std::string> TSimpleCubicValues::CheckFailures() const {
  std::vector<std::string> failures;
  if (!WithinTolerance(PowerCubic(65535, Set01()))) failures.push_back("Check parameters for direction 0-1");
  if (!WithinTolerance(PowerCubic(65535, Set10()))) failures.push_back("Check parameters for direction 1-0");
  return failures;
}

float* TAdvancedColumn::Coefficient(int index) {
  float* const order[12] = {&ax01, &bx01, &cx01, &ax10, &bx10, &cx10, &ay01, &by01, &cy01, &ay10, &by10, &cy10};
  return index >= 0 && index < 12 ? order[index] : nullptr;
}

uint16_t TAdvancedColumn::ScaleFast(uint16_t code) const {
  const int32_t low = std::min(RangeX, RangeY);
  const int32_t high = std::max(RangeX, RangeY);
  // Without a positive range there is no ratio to divide by, so the code passes unscaled.
  if (high <= 0) return code;
  return CorrectedCode(double(code) * double(low) / double(high));
}

int32_t TAdvancedCubicValues::Range(int32_t pattern) const {
  const TAdvancedColumn& column = Column(pattern);
  return std::min(column.RangeX, column.RangeY);
}

void TAdvancedCubicValues::Correct(int32_t pattern, uint16_t* x, uint16_t* y, bool xIncreases,
                                   bool yIncreases) const {
  const bool fastX = FastAxisIsX(pattern);
  const TAdvancedColumn& column = Column(pattern);
  if (x) {
    const uint16_t v = fastX ? column.ScaleFast(*x) : *x;
    *x = CorrectedCode(NestedCubic(v, xIncreases ? column.X01() : column.X10()));
  }
  if (y) {
    const uint16_t v = fastX ? *y : column.ScaleFast(*y);
    *y = CorrectedCode(NestedCubic(v, yIncreases ? column.Y01() : column.Y10()));
  }
}

std::vector<std::string> TAdvancedCubicValues::CheckFailures() const {
  std::vector<std::string> failures;
  const struct {
    const TAdvancedColumn* column;
    const char* name;
  } columns[2] = {{&FastX, "x"}, {&FastY, "y"}};
  for (const auto& entry : columns) {
    const TAdvancedColumn& c = *entry.column;
    const struct {
      TCubicSet set;
      const char* names;
    } sets[4] = {{c.X01(), "ax01, bx01 and cx01"},
                 {c.X10(), "ax10, bx10 and cx10"},
                 {c.Y01(), "ay01, by01 and cy01"},
                 {c.Y10(), "ay10, by10 and cy10"}};
    for (const auto& set : sets)
      if (!WithinTolerance(NestedCubic(65535, set.set)))
        failures.push_back(std::string("Check ") + set.names + " parameters for fast scan direction " + entry.name);
  }
  return failures;
}

void TCorrectionSnapshot::Correct(uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases) const {
  if (Choice == 1)
    Simple.Correct(Pattern, x, y, xIncreases, yIncreases);
  else if (Choice == 2)
    Advanced.Correct(Pattern, x, y, xIncreases, yIncreases);
}

void TCorrectionMirror::PublishSimple(const TSimpleCubicValues& values) {
  std::lock_guard<std::mutex> guard(lock_);
  simple_ = values;
}

void TCorrectionMirror::PublishAdvanced(const TAdvancedCubicValues& values) {
  std::lock_guard<std::mutex> guard(lock_);
  advanced_ = values;
}

void TCorrectionMirror::PublishPattern(int32_t pattern) {
  std::lock_guard<std::mutex> guard(lock_);
  pattern_ = pattern;
}

TCorrectionSnapshot TCorrectionMirror::Snapshot() const {
  TCorrectionSnapshot snapshot;
  // The choice is kept by another object and read before the lock; the mutex covers the three
  // copies below, so no half-written set is taken.
  snapshot.Choice = CalibrationMirror().NonlinearityCorrection();
  std::lock_guard<std::mutex> guard(lock_);
  snapshot.Pattern = pattern_;
  snapshot.Simple = simple_;
  snapshot.Advanced = advanced_;
  return snapshot;
}

TCorrectionMirror& CorrectionMirror() {
  static TCorrectionMirror mirror;
  return mirror;
}

namespace {
// One pointer per thread: a scope affects just the thread that opened it, and reading it needs no
// lock.
thread_local const TCorrectionSnapshot* installed = nullptr;
}

// previous_ is filled before the body overwrites the pointer. The destructor puts it back, so
// nested scopes must end in the reverse order of their start.
TScanCorrectionScope::TScanCorrectionScope(const TCorrectionSnapshot& snapshot) : previous_(installed) {
  installed = &snapshot;
}

TScanCorrectionScope::~TScanCorrectionScope() { installed = previous_; }

const TCorrectionSnapshot* ScanCorrection() { return installed; }

void CorrectPoint(uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases) {
  if (const TCorrectionSnapshot* snapshot = installed) {
    snapshot->Correct(x, y, xIncreases, yIncreases);
    return;
  }
  // Nothing to do costs no lock: the choice is an atomic of its own.
  const int32_t choice = CalibrationMirror().NonlinearityCorrection();
  // Should the choice change after this test, the snapshot's own choice decides, and one other
  // than 1 or 2 leaves the point unchanged.
  if (choice != 1 && choice != 2) return;
  CorrectionMirror().Snapshot().Correct(x, y, xIncreases, yIncreases);
}
