// The arithmetic of a raster scan without a controller: counts, limits,
// trajectories, sample placement and LIFT heights.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "device/ScanGeometry.h"

using kelvo::TScanGeometry;

namespace {

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

struct Point {
  uint16_t x, y, z;
};

std::vector<Point> Points(const std::vector<uint8_t>& bytes) {
  std::vector<Point> points;
  for (size_t at = 0; at + 6 <= bytes.size(); at += 6) points.push_back({Word(bytes, at), Word(bytes, at + 2), Word(bytes, at + 4)});
  return points;
}

TEST(ScanGeometry, RefusesWhatTheControllerCannotRun) {
  struct Case {
    int32_t nx, ny;
    TScanDirection direction;
    TModeAFM mode;
    bool runs;
  };
  // A line's trajectory and samples share 64 KiB: 16 bytes a point with 5
  // words, 14 with 4. The fast axis gets one point more than asked.
  const Case cases[] = {
      {4, 3, 0, mdStatic, true},        {0, 3, 0, mdStatic, false},     {4, 0, 1, mdStatic, false},
      {-2, 3, 0, mdStatic, false},      {4, 3, -1, mdStatic, false},    {4, 3, 8, mdStatic, false},
      {4095, 2, 0, mdKelvin, true},     {4096, 2, 0, mdKelvin, false},  {4680, 2, 2, mdDynamic, true},
      {4681, 2, 2, mdDynamic, false},   {2, 4095, 1, mdKelvin, true},   {2, 4096, 7, mdKelvin, false},
      {4096, 2, 1, mdKelvin, true},     {1, 1, 0, mdStatic, true},      {65536, 65536, 1, mdStatic, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TScanGeometry::Make(0, 0, 1000, 1000, c.nx, c.ny, c.direction, c.mode).has_value(), c.runs)
        << c.nx << " x " << c.ny << " direction " << c.direction << " mode " << c.mode;
  }
  EXPECT_EQ(kelvo::MaxFastCount(5), 4096);
  EXPECT_EQ(kelvo::MaxFastCount(4), 4681);
}

TEST(ScanGeometry, CountsStepsAndMemoryLayout) {
  // The fast axis gets an extra point; the samples follow the trajectory
  // after the first point's tuple.
  auto even = TScanGeometry::Make(0, 0, 400, 200, 4, 3, 0, mdDynamic);
  ASSERT_TRUE(even);
  EXPECT_EQ(even->CountX(), 5);
  EXPECT_EQ(even->CountY(), 3);
  EXPECT_DOUBLE_EQ(even->StepX(), 100);
  EXPECT_DOUBLE_EQ(even->StepY(), 100);
  EXPECT_EQ(even->FastCount(), 5);
  EXPECT_EQ(even->SlowCount(), 3);
  EXPECT_EQ(even->TrajectoryBytes(), 30);
  EXPECT_EQ(even->SampleAddress(), 30 + 8);
  EXPECT_EQ(even->SampleBytes(), 4 * 4 * 2);

  auto odd = TScanGeometry::Make(10, 20, 410, 320, 4, 3, 3, mdKelvin);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->CountX(), 4);
  EXPECT_EQ(odd->CountY(), 4);
  EXPECT_DOUBLE_EQ(odd->StepX(), 400.0 / 3);
  EXPECT_DOUBLE_EQ(odd->StepY(), 100);
  EXPECT_EQ(odd->SlowCount(), 4);
  EXPECT_EQ(odd->FirstLine(), 3);
  EXPECT_EQ(odd->LineStep(), -1);
  EXPECT_EQ(odd->SampleAddress(), 24 + 10);
  EXPECT_EQ(odd->SampleBytes(), 3 * 5 * 2);

  // One line: no step across lines, and nothing divided by zero.
  auto single = TScanGeometry::Make(100, 300, 500, 900, 4, 1, 0, mdStatic);
  ASSERT_TRUE(single);
  EXPECT_DOUBLE_EQ(single->StepY(), 0);
  std::vector<uint8_t> bytes(single->TrajectoryBytes());
  single->Trajectory(0, 0, nullptr, nullptr, nullptr, bytes.data());
  for (const Point& p : Points(bytes)) EXPECT_EQ(p.y, 300);
}

TEST(ScanGeometry, TrajectoryCodesAreTruncatedAndCarryTheLiftHeights) {
  auto g = TScanGeometry::Make(1, 0, 11, 7, 3, 4, 2, mdStatic);
  ASSERT_TRUE(g);
  // X runs from its last index down; steps 10/3 and 7/3 are truncated.
  std::vector<int32_t> lift = {70000, -1, 5, 99};
  std::vector<uint8_t> bytes(g->TrajectoryBytes());
  g->Trajectory(2, 2, lift.data(), nullptr, nullptr, bytes.data());
  const std::vector<Point> points = Points(bytes);
  ASSERT_EQ(points.size(), 4u);
  const uint16_t xs[] = {11, 7, 4, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(points[i].x, xs[i]) << i;
    EXPECT_EQ(points[i].y, 4) << i;
  }
  // Low 16 bits of the heights; the last point repeats the one before it.
  EXPECT_EQ(points[0].z, 70000 & 0xFFFF);
  EXPECT_EQ(points[1].z, 65535);
  EXPECT_EQ(points[2].z, 5);
  EXPECT_EQ(points[3].z, 5);
  EXPECT_EQ(lift[3], 5);

  g->Trajectory(2, 2, nullptr, nullptr, nullptr, bytes.data());
  for (const Point& p : Points(bytes)) EXPECT_EQ(p.z, 0);
}

// Every direction and its reverse put each sample of the scan into its own
// cell, so that a scan fills the caller's nx x ny buffer exactly.
TEST(ScanGeometry, EverySampleHasACellOfItsOwn) {
  const int32_t nx = 5, ny = 3;
  for (TScanDirection d = 0; d < kelvo::DirectionCount; ++d) {
    for (TScanDirection pass : {d, kelvo::Steps(d).Reverse}) {
      auto g = TScanGeometry::Make(0, 0, 1000, 1000, nx, ny, d, mdStatic);
      ASSERT_TRUE(g);
      std::set<int32_t> cells;
      for (int32_t line = g->FirstLine(); g->HasLine(line); line += g->LineStep()) {
        for (int32_t i = 0; i < g->SamplesPerLine(); ++i) {
          const int32_t cell = g->SampleIndex(line, pass, i);
          EXPECT_TRUE(cell >= 0 && cell < nx * ny) << "direction " << d << " pass " << pass;
          cells.insert(cell);
        }
      }
      EXPECT_EQ(cells.size(), static_cast<size_t>(nx * ny)) << "direction " << d << " pass " << pass;
    }
  }
}

TEST(ScanGeometry, LiftHeightsGrowByLineAndTruncateTowardZero) {
  EXPECT_EQ(kelvo::LiftHeight(1000, 2000, 0, 4), 1000);
  EXPECT_EQ(kelvo::LiftHeight(1000, 2000, 1, 4), 1250);
  EXPECT_EQ(kelvo::LiftHeight(1000, 2000, 2, 4), 1500);
  EXPECT_EQ(kelvo::LiftHeight(1000, 2000, 3, 4), 1750);
  EXPECT_EQ(kelvo::LiftHeight(0, -3, 1, 2), -1);
  // No 32-bit overflow on the way.
  EXPECT_EQ(kelvo::LiftHeight(-2000000000, 2000000000, 3, 4), 1000000000);
}

TEST(ScanGeometry, TruncatedCodeKeepsTheLow16Bits) {
  EXPECT_EQ(kelvo::TruncatedCode(25000.9), 25000);
  EXPECT_EQ(kelvo::TruncatedCode(-0.9), 0);
  EXPECT_EQ(kelvo::TruncatedCode(-1.5), 65535);
  EXPECT_EQ(kelvo::TruncatedCode(65536 + 7.2), 7);
}

}  // namespace
