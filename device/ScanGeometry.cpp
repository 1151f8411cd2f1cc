/*
 * Turns a scan rectangle, its point counts and a direction into line trajectories for the
 * controller, and maps the samples that come back to buffer positions. Make checks the request
 * first, so the other methods do without range checks. For one line, Trajectory and SampleIndex
 * must get the same line and direction, or samples land in the wrong cells.
 */
#include "device/ScanGeometry.h"

#include "device/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace kelvo {

namespace {

// Indexed by direction. Even entries step along X and odd ones along Y, which the parity tests
// elsewhere rely on. Reverse negates the point step but keeps the line step: 3 and 5 pair up.
constexpr TDirectionSteps DirectionTable[DirectionCount] = {
    {1, 0, 1, 2},  {0, 1, 1, 7},  {-1, 0, 1, 0},  {0, 1, -1, 5},
    {-1, 0, -1, 6}, {0, -1, -1, 3}, {1, 0, -1, 4}, {0, -1, 1, 1},
};


int32_t StartIndex(int32_t pointStep, int32_t count, int32_t line) {
  if (pointStep > 0) return 0;
  if (pointStep < 0) return count - 1;
  return line;
}

}  // namespace

uint16_t TruncatedCode(double value) {
  constexpr double limit = 9.0e18;
  if (std::isnan(value)) return 0;
  return static_cast<uint16_t>(static_cast<int64_t>(std::clamp(value, -limit, limit)));
}

bool ValidDirection(TScanDirection direction) { return direction >= 0 && direction < DirectionCount; }

const TDirectionSteps& Steps(TScanDirection direction) { return DirectionTable[direction]; }

std::optional<TScanGeometry> TScanGeometry::Make(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t nx,
                                                 int32_t ny, TScanDirection direction, TModeAFM mode,
                                                 std::string* why) {
  auto refuse = [why](std::string text) -> std::optional<TScanGeometry> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  if (!ValidDirection(direction)) {
    return refuse("Scan refused: scan direction " + std::to_string(direction) + " is not one of 0 to 7");
  }
  if (nx < 1 || ny < 1) {
    return refuse("Scan refused: " + std::to_string(nx) + " x " + std::to_string(ny) +
                  " points; each axis needs at least 1");
  }
  // Multiplied in 64 bits, so the test itself cannot overflow; SampleIndex then stays within
  // int32.
  if (static_cast<int64_t>(nx) * ny > std::numeric_limits<int32_t>::max()) {
    return refuse("Scan refused: " + std::to_string(nx) + " x " + std::to_string(ny) + " points are too many");
  }
  TScanGeometry g;
  g.Direction_ = direction;
  g.Words_ = WordsPerPoint(mode);
  const bool fastIsX = direction % 2 == 0;
  const int64_t countX = static_cast<int64_t>(nx) + (fastIsX ? 1 : 0);
  const int64_t countY = static_cast<int64_t>(ny) + (fastIsX ? 0 : 1);
  // The count tested includes the extra fast point, hence the 1 taken off in the message.
  if ((fastIsX ? countX : countY) > MaxFastCount(g.Words_)) {
    return refuse("Scan refused: a line of " + std::to_string(fastIsX ? nx : ny) +
                  " points does not fit the controller's memory (at most " +
                  std::to_string(MaxFastCount(g.Words_) - 1) + " in this mode)");
  }
  g.CountX_ = static_cast<int32_t>(countX);
  g.CountY_ = static_cast<int32_t>(countY);
  g.X0_ = x0;
  g.Y0_ = y0;
  // A single line has no line step to speak of.
  g.StepX_ = g.CountX_ > 1 ? (static_cast<double>(x1) - x0) / (g.CountX_ - 1) : 0.0;
  // With Y slow, 3 lines from 0 to 400 step by 200; with Y fast, 4 points become 5 and step by
  // 100.
  g.StepY_ = g.CountY_ > 1 ? (static_cast<double>(y1) - y0) / (g.CountY_ - 1) : 0.0;
  return g;
}

void TScanGeometry::Trajectory(int32_t line, TScanDirection direction, int32_t* lift, CorrectionCallback callback,
                               void* callbackData, uint8_t* out) const {
  const TDirectionSteps& steps = Steps(direction);
  const int32_t fast = FastCount();
  int32_t ix = StartIndex(steps.PointX, CountX_, line);
  int32_t iy = StartIndex(steps.PointY, CountY_, line);
  // An axis that stands still within the line moves the way the lines go.
  const bool xIncreases = steps.PointX > 0 || (steps.PointX == 0 && steps.Line > 0);
  const bool yIncreases = steps.PointY > 0 || (steps.PointY == 0 && steps.Line > 0);
  // A pass measures one height fewer than it has points, so the last entry would otherwise be
  // stale.
  if (lift && fast >= 2) lift[fast - 1] = lift[fast - 2];
  for (int32_t i = 0; i < fast; ++i) {
    // Computed from the index, not summed, so rounding does not build up along the line.
    uint16_t x = TruncatedCode(X0_ + ix * StepX_);
    uint16_t y = TruncatedCode(Y0_ + iy * StepY_);
    if (callback) callback(callbackData, &x, &y, xIncreases, yIncreases);
    uint8_t* point = out + TrajectoryPointBytes * i;
    PutBig16(point, x);
    PutBig16(point + 2, y);
    PutBig16(point + 4, lift ? static_cast<uint16_t>(lift[i]) : uint16_t{0});
    ix += steps.PointX;
    iy += steps.PointY;
  }
}

int32_t TScanGeometry::SampleIndex(int32_t line, TScanDirection direction, int32_t sample) const {
  switch (direction) {
    case 0:
    case 6:
      return (CountX_ - 1) * line + sample;
    case 2:
    case 4:
      return (line + 1) * (CountX_ - 1) - 1 - sample;
    case 1:
    case 3:
      return sample * CountX_ + line;
    default:  // 5, 7
      return (CountY_ - 2 - sample) * CountX_ + line;
  }
}

int64_t LiftHeight(int32_t start, int32_t end, int32_t line, int32_t slowCount) {
  return (static_cast<int64_t>(end) - start) * line / slowCount + start;
}

}  // namespace kelvo
