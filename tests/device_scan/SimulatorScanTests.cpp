// A scan on the simulated controller, end to end: the topography of a tilted
// flat sample is the plane it was mounted at, line by line.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/device_scan/ScanTestSupport.h"
#include "tests/device_scan/SimulatedController.h"

namespace {

constexpr double TiltX = 0.0015, TiltY = -0.0008;
constexpr double RangeXYNm = 20000, RangeZNm = 2500;

const std::string TiltedFlatSample =
    "[Simulation]\nTimeScale=0\nHeightNoiseNm=0\nSignalNoise=0\n"
    "[Scanner]\nRangeXYNm=20000\nRangeZNm=2500\n"
    "[Sample]\nTerraces=0\nGrains=0\nParticles=0\nTiltX=0.0015\nTiltY=-0.0008\n";

struct Case {
  TScanDirection direction;
  bool pointsAscend;
  // The controller runs each line behind its answer and reports ProcStat 2
  // meanwhile; the samples arrive only when the line has taken its time.
  bool lateResults = false;
};

class SimulatedScanTest : public ::testing::TestWithParam<Case> {};

TEST_P(SimulatedScanTest, TopographyFollowsTheSample) {
  const Case c = GetParam();
  scantest::SimulatedController sim;
  ASSERT_EQ(sim.Start(c.lateResults ? scantest::WithKeys(TiltedFlatSample, "Simulation",
                                                         {{"LateResults", "1"}, {"TimeScale", "0.05"}})
                                    : TiltedFlatSample,
                      {{"FreeUSBTimeAtScanning", "0"}, {"SCAN_STATUS_DELAY", "1"}}, {{"SCAN_STATUS_DELAY", "1"}}),
            "");
  ASSERT_TRUE(sim.Approach());

  const int32_t n = 64, x0 = 8192, y0 = 4096, x1 = 57344, y1 = 61440;
  scantest::Channels channels(n, n);
  // Nothing here needs another thread: the lines queue up for the window.
  ASSERT_EQ(scantest::Scan(sim.scanning.get(), sim.window, x0, y0, x1, y1, n, n, c.direction, mdStatic, false,
                           channels),
            0);
  platform::PumpMessages();
  EXPECT_EQ(sim.lines, n);
  EXPECT_EQ(scantest::SimulatedController::boxes(), "");

  // The sample under each cell: sample i of a line was taken at point i + 1.
  const bool fastIsX = c.direction % 2 == 0;
  const double stepX = double(x1 - x0) / (fastIsX ? n : n - 1), stepY = double(y1 - y0) / (fastIsX ? n - 1 : n);
  const double codesPerNm = 65535 / RangeZNm, nmPerCode = RangeXYNm / 65535;
  std::vector<double> offset(n * n);
  double low = 1e9, high = -1e9;
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      const int along = fastIsX ? column : row;
      const int fastIndex = c.pointsAscend ? along + 1 : along;
      const int ix = fastIsX ? fastIndex : column, iy = fastIsX ? row : fastIndex;
      const double x = std::trunc(x0 + ix * stepX) * nmPerCode, y = std::trunc(y0 + iy * stepY) * nmPerCode;
      const double height = (TiltX * x + TiltY * y) * codesPerNm;
      const int32_t topography = channels.values[0][row * n + column];
      offset[row * n + column] = topography - height;
      low = std::min(low, double(topography));
      high = std::max(high, double(topography));
    }
  }
  EXPECT_GT(high - low, 500) << "the tilt shows";
  // The loop settles within two points of a line's start; from there on the
  // image is the plane up to one constant (the loop's lag, the set point).
  double sum = 0;
  int count = 0;
  auto settled = [&](int row, int column) {
    const int along = fastIsX ? column : row;
    return c.pointsAscend ? along >= 2 : along <= n - 3;
  };
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      if (settled(row, column)) {
        sum += offset[row * n + column];
        ++count;
      }
    }
  }
  const double mean = sum / count;
  int outliers = 0;
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      if (settled(row, column) && std::abs(offset[row * n + column] - mean) > 2) ++outliers;
    }
  }
  EXPECT_EQ(outliers, 0);
}

INSTANTIATE_TEST_SUITE_P(Directions, SimulatedScanTest,
                         ::testing::Values(Case{0, true}, Case{5, false}, Case{0, true, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "Direction" + std::to_string(info.param.direction) +
                                  (info.param.lateResults ? "LateResults" : "");
                         });

}  // namespace
