#pragma once
// The arithmetic of a raster scan, apart from the controller: point counts
// and steps, the order of the lines, each line's trajectory in scanner codes
// and where each sample of a line lands in the caller's buffers.
#include <cstdint>
#include <optional>
#include <string>

#include "device/KelvoInterfaces.h"

namespace kelvo {

// Per scan direction: how X and Y advance from point to point, how the line
// index advances from line to line, and the direction that runs the same
// line the other way.
struct TDirectionSteps {
  int32_t PointX;
  int32_t PointY;
  int32_t Line;
  TScanDirection Reverse;
};

inline constexpr TScanDirection DirectionCount = 8;
bool ValidDirection(TScanDirection direction);
// Only for a valid direction.
const TDirectionSteps& Steps(TScanDirection direction);

class TScanGeometry {
 public:
  // None when the scan cannot run: a direction outside 0 to 7, a point count
  // below 1, or a line too long for controller memory. `why` then says
  // which, for the operator.
  static std::optional<TScanGeometry> Make(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t nx, int32_t ny,
                                           TScanDirection direction, TModeAFM mode, std::string* why = nullptr);

  TScanDirection Direction() const { return Direction_; }
  bool FastIsX() const { return Direction_ % 2 == 0; }
  // The counts after the fast axis got its extra point.
  int32_t CountX() const { return CountX_; }
  int32_t CountY() const { return CountY_; }
  double StepX() const { return StepX_; }
  double StepY() const { return StepY_; }
  int32_t FastCount() const { return FastIsX() ? CountX_ : CountY_; }
  int32_t SlowCount() const { return FastIsX() ? CountY_ : CountX_; }
  int32_t Words() const { return Words_; }
  // The first point's tuple is not read back: each line gives one sample
  // fewer than it has points.
  int32_t SamplesPerLine() const { return FastCount() - 1; }

  int32_t FirstLine() const { return Steps(Direction_).Line > 0 ? 0 : SlowCount() - 1; }
  int32_t LineStep() const { return Steps(Direction_).Line; }
  bool HasLine(int32_t line) const { return line >= 0 && line < SlowCount(); }

  uint16_t TrajectoryBytes() const { return static_cast<uint16_t>(TrajectoryPointBytes * FastCount()); }
  uint16_t SampleAddress() const { return static_cast<uint16_t>(TrajectoryBytes() + 2 * Words_); }
  uint16_t SampleBytes() const { return static_cast<uint16_t>(2 * Words_ * SamplesPerLine()); }

  // The trajectory of `line` run in `direction` (the scan's own or its
  // reverse) into `out`, TrajectoryBytes() long: X, Y and Z big-endian a
  // point. Z is the low 16 bits of lift[i]; without a lift buffer it is 0.
  // The last point repeats the height of the one before it, so lift[] is
  // changed there. The callback, when set, may correct X and Y of each point.
  void Trajectory(int32_t line, TScanDirection direction, int32_t* lift, CorrectionCallback callback,
                  void* callbackData, uint8_t* out) const;

  // Where sample `sample` (0 .. SamplesPerLine() - 1) of `line` run in
  // `direction` lands in a caller's buffer of rows of nx values. The reverse
  // direction lands one column (or row) off against the scan's own, as the
  // controller pairs samples with points.
  int32_t SampleIndex(int32_t line, TScanDirection direction, int32_t sample) const;

 private:
  TScanGeometry() = default;

  TScanDirection Direction_ = 0;
  int32_t X0_ = 0, Y0_ = 0;
  int32_t CountX_ = 0, CountY_ = 0;
  double StepX_ = 0, StepY_ = 0;
  int32_t Words_ = 4;
};

// A value as the controller takes it: truncated toward zero, low 16 bits.
uint16_t TruncatedCode(double value);

// The height offset of the LIFT pass at `line`: start + (end - start) x line
// / slow count, the division truncated toward zero.
int64_t LiftHeight(int32_t start, int32_t end, int32_t line, int32_t slowCount);

}  // namespace kelvo
