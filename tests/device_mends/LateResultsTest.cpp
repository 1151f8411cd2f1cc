// The simulated controller's late-results setting: ProcStat 2 while a run
// goes on, its results in memory only when it ends, and a memory read that
// comes meanwhile answered only then.
#include <array>

#include "tests/sim/SimLink.h"

namespace simtest {
namespace {

class LateResultsTest : public SimTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bulk_.Loaded()) << platform::LastModuleError();
    const std::string path = folder_.File("bulk.ini");
    // The quiet settings end inside their [Simulation] section.
    WriteText(path, std::string(kQuietSimulation) + "LateResults=1\n" + kFlatSample);
    ASSERT_EQ(bulk_.reset(path.c_str()), 1);
    ASSERT_EQ(bulk_.open(), 1);
  }
  std::vector<uint8_t> Peek(uint16_t address, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    EXPECT_EQ(bulk_.peekMemory(address, bytes.data(), count), 1);
    return bytes;
  }
};

TEST_F(LateResultsTest, ResultsArriveWhenTheRunEnds) {
  Approach();
  bulk_.setTimeScale(1);
  bulk_.setManualClock(1);
  std::vector<std::array<uint16_t, 3>> points;
  for (uint16_t i = 0; i < 100; ++i) points.push_back({static_cast<uint16_t>(300 * i), 100, 0});
  const uint16_t samples = 6 * 100, bytes = 2 * 4 * 100;
  const std::vector<uint8_t> before = Peek(samples, bytes);

  // A line: 100 points of 500 us.
  ASSERT_TRUE(bulk_.WriteMemory(0, Trajectory(points)));
  ASSERT_EQ(bulk_.Command(5, ScanStart(1, 100, 600, 0, 0, 0)), 0);
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 2);
  bulk_.advanceTime(49);
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 2);
  EXPECT_EQ(Peek(samples, bytes), before) << "nothing before the run has ended";
  bulk_.advanceTime(2);
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 0);
  const std::vector<uint8_t> after = Peek(samples, bytes);
  EXPECT_NE(after, before);
  EXPECT_GT(Be16(after, 8 * 50), 0);

  // A curve that is stopped leaves no results behind.
  const std::vector<uint8_t> curveBefore = Peek(400, 600);
  ASSERT_TRUE(bulk_.WriteMemory(0, std::vector<uint8_t>(400, 0x20)));
  ASSERT_EQ(bulk_.Command(9, SpecStart(1, 200, 0, 400, 0)), 0);
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 2);
  ASSERT_EQ(bulk_.Command(9, SpecStart(0, 0, 0, 0, 0)), 0);
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 0);
  bulk_.advanceTime(1000);
  EXPECT_EQ(Peek(400, 600), curveBefore);
}

TEST_F(LateResultsTest, AMemoryReadDuringTheRunIsAnsweredWhenItEnds) {
  Approach();
  bulk_.setTimeScale(1);
  std::vector<std::array<uint16_t, 3>> points;
  for (uint16_t i = 0; i < 100; ++i) points.push_back({static_cast<uint16_t>(300 * i), 100, 0});
  ASSERT_TRUE(bulk_.WriteMemory(0, Trajectory(points)));
  ASSERT_EQ(bulk_.Command(5, ScanStart(1, 100, 600, 0, 0, 0)), 0);
  // Read at once, as a library that trusted a record from before the start.
  const std::vector<uint8_t> read = bulk_.ReadMemory(600, 800);
  ASSERT_EQ(read.size(), 800u);
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 0) << "answered only after the run";
  EXPECT_EQ(read, Peek(600, 800));
  EXPECT_GT(Be16(read, 8 * 50), 0);
}

}  // namespace
}  // namespace simtest
