// A curve in one point against the recording driver library: the ramp in
// controller memory, the start, the wait, the read-back into the curves and
// the ways a curve ends early.
#include <gtest/gtest.h>

#include <array>

#include "tests/device_spectroscopy/MeasurementSupport.h"
#include "tests/device_spectroscopy/RecordedTraffic.h"

using namespace kelvotest;
using namespace spectest;

namespace {

using Lines = std::vector<std::string>;
using Curve = std::vector<uint16_t>;

void PutBe(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}

std::vector<uint16_t> MemoryWords(uint16_t address, int count) {
  std::vector<uint8_t> bytes(2 * count);
  RecGetMemory(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::vector<uint16_t> words;
  for (int i = 0; i < count; ++i) words.push_back(static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]));
  return words;
}

class SpectroscopyTest : public ::testing::Test {
 protected:
  void Open(const std::string& ini = "", bool withScanning = true) {
    RecReset();
    connection = Connect(log.Handle(), ini);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->GetBasicCommand()->Open());
    if (withScanning) scanning = KelvoRef<IScanning>::Take(connection->CreateScanning());
    spectroscopy = KelvoRef<ISpectroscopy>::Take(connection->CreateSpectroscopy());
    ASSERT_TRUE(spectroscopy);
    RecReset();
    doneBefore = log.Of(WM_SPECTROSCOPY_DONE).size();
  }
  void TearDown() override {
    if (connection) connection->GetBasicCommand()->Close();
  }

  // A curve of n points with the curves wanted where `want` is set.
  int32_t Measure(uint16_t n, uint16_t kind, uint16_t firstZ = 1000, uint16_t secondZ = 1300,
                  std::array<bool, 4> want = {true, true, true, true}) {
    for (int k = 0; k < 4; ++k) curves[k].assign(n, 0xBEEF);
    auto buffer = [&](int k) { return want[k] ? curves[k].data() : nullptr; };
    return spectroscopy->Measure(log.Handle(), 500, 600, firstZ, secondZ, n, 1, 7, kind, true, true, 0, 0,
                                 buffer(0), buffer(1), buffer(2), buffer(3));
  }

  // Results in controller memory after a ramp of n points: triple t holds
  // (1000 + t, 2000 + t, 3000 + t).
  static void PlaceResults(uint16_t n) {
    std::vector<uint8_t> bytes;
    for (int t = 0; t < 2 * n; ++t) {
      PutBe(bytes, static_cast<uint16_t>(1000 + t));
      PutBe(bytes, static_cast<uint16_t>(2000 + t));
      PutBe(bytes, static_cast<uint16_t>(3000 + t));
    }
    RecSetMemory(static_cast<uint16_t>(4 * n), bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  // Curves reported since the last Open.
  int Done() { return static_cast<int>(log.Of(WM_SPECTROSCOPY_DONE).size() - doneBefore); }

  BoxRecorder boxes;
  MessageLog log;
  KelvoRef<IConnectAFM> connection;
  KelvoRef<IScanning> scanning;
  KelvoRef<ISpectroscopy> spectroscopy;
  std::array<Curve, 4> curves;
  size_t doneBefore = 0;
};

TEST_F(SpectroscopyTest, RampStartAndReadBackByKind) {
  struct Case {
    uint16_t kind;
    int start;      // curve kind sent with the start
    int valueBase;  // word of the triples that the first and second curves take
  };
  // Below 10 a distance curve keeps the signal word; from 10 up a set-point
  // curve keeps the Z word.
  for (const Case& c : {Case{1, 1, 2000}, Case{0, 1, 2000}, Case{11, 2, 1000}, Case{10, 2, 1000}}) {
    SCOPED_TRACE(c.kind);
    Open();
    PlaceResults(4);
    EXPECT_EQ(Measure(4, c.kind), 0);
    EXPECT_EQ(Sent(), (Lines{"port 10 = 500", "port 9 = 600", "write 0 16", "curve " + std::to_string(c.start) + " 8 0 16 7",
                             "read 16 48"}));
    EXPECT_EQ(MemoryWords(0, 8), (std::vector<uint16_t>{1000, 1100, 1200, 1300, 1300, 1200, 1100, 1000}));
    // Way up from the first four triples, way down from the next four.
    for (uint16_t i = 0; i < 4; ++i) {
      EXPECT_EQ(curves[0][i], c.valueBase + i);
      EXPECT_EQ(curves[2][i], 3000 + i);
      EXPECT_EQ(curves[1][i], c.valueBase + 4 + i);
      EXPECT_EQ(curves[3][i], 3004 + i);
    }
    EXPECT_EQ(Done(), 1);
  }
}

TEST_F(SpectroscopyTest, RampGoesUpAndStraightBack) {
  struct Case {
    uint16_t first, second, n;
    std::vector<uint16_t> up;
  };
  const Case cases[] = {
      {1000, 1001, 3, {1000, 1000, 1001}},  // steps of a half truncate
      {1300, 1000, 4, {1300, 1200, 1100, 1000}},
      {10, 0, 4, {10, 6, 3, 0}},
      {0, 65535, 2, {0, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " to " << c.second << " in " << c.n);
    Open();
    EXPECT_EQ(Measure(c.n, 1, c.first, c.second), 0);
    std::vector<uint16_t> expected = c.up;
    expected.insert(expected.end(), c.up.rbegin(), c.up.rend());
    EXPECT_EQ(MemoryWords(0, 2 * c.n), expected);
  }
}

TEST_F(SpectroscopyTest, CurvesOnlyWhereGiven) {
  Open();
  PlaceResults(3);
  EXPECT_EQ(Measure(3, 1, 1000, 1300, {true, false, true, false}), 0);
  EXPECT_EQ(curves[0], (Curve{2000, 2001, 2002}));
  EXPECT_EQ(curves[2], (Curve{3000, 3001, 3002}));
  EXPECT_EQ(Done(), 1);
}

TEST_F(SpectroscopyTest, PointCountsOutsideTheMemoryAreRefused) {
  for (uint16_t n : {0, 1, 4097, 65535}) {
    SCOPED_TRACE(n);
    Open();
    EXPECT_EQ(Measure(n, 1), 1);
    EXPECT_EQ(RecCallCount(), 0);
    EXPECT_EQ(Done(), 0);
  }
}

TEST_F(SpectroscopyTest, LargestCurveFillsTheMemoryExactly) {
  Open();
  EXPECT_EQ(Measure(4096, 1, 0, 4095), 0);
  const std::vector<RecCall> writes = Calls(recWrite);
  ASSERT_FALSE(writes.empty());
  const RecCall& last = writes.back();
  ASSERT_EQ(last.bytes[0], 4);  // the last chunk of the read-back
  EXPECT_EQ(Le16(last.bytes + 7) + Le16(last.bytes + 5), 65536);
  EXPECT_EQ(CountSent("curve 1 8192 0 16384 7"), 1);
  EXPECT_EQ(Done(), 1);
}

TEST_F(SpectroscopyTest, WithoutTheScanningObjectNothingIsSent) {
  Open("", false);
  EXPECT_EQ(Measure(4, 1), 1);
  EXPECT_EQ(RecCallCount(), 0);
  EXPECT_EQ(Done(), 0);
}

TEST_F(SpectroscopyTest, EmulatedCurvesNeedNoProbeMove) {
  Open("[Scanning]\nEMULATION=1\n", false);
  EXPECT_EQ(Measure(3, 1), 0);
  EXPECT_EQ(Sent(), (Lines{"read 12 36"}));
  EXPECT_EQ(curves[0], (Curve{32767, 32777, 32787}));
  EXPECT_EQ(curves[2], (Curve{0, 5, 10}));
  EXPECT_EQ(curves[1], (Curve{32797, 32807, 32817}));
  EXPECT_EQ(curves[3], (Curve{15, 20, 25}));
  EXPECT_EQ(Done(), 1);
}

// While the controller reports itself busy the curve waits; a stop or a link
// that breaks ends it without a read-back and without a message.
TEST_F(SpectroscopyTest, WaitEndsWithoutReadBack) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stop" : "link lost");
    Open();
    uint8_t busy[32] = {};
    busy[8] = 1;
    RecSetStatus(busy);
    ASSERT_TRUE(connection->Init());  // the status thread now reads the busy record
    uint16_t size;
    const TDeviceStatus* status = connection->GetStatus(&size);
    ASSERT_TRUE(platform::PumpUntil([&] { return kelvo::LoadField(status->ProcStat) == 1; }, 10000));

    Worker worker([&] { return Measure(4, 1); });
    ASSERT_TRUE(platform::PumpUntil([] { return CountSent("curve 1 8 0 16 7") == 1; }, 10000));
    // Still waiting: nothing read back yet.
    EXPECT_FALSE(worker.Finished());
    if (stop) {
      EXPECT_TRUE(spectroscopy->Stop());
    } else {
      RecFailStatus(RecCountOf(recStatus), recFail);
    }
    ASSERT_TRUE(worker.Join());
    EXPECT_EQ(worker.Result(), 1);
    EXPECT_EQ(CountSent("read 16 48"), 0);
    EXPECT_EQ(Done(), 0);
    if (stop) {
      EXPECT_EQ(Sent().back(), "curve 0 0 0 0 0");
    } else {
      // The status thread's box and message may come after the curve has
      // already seen the closed link and ended.
      EXPECT_TRUE(platform::PumpUntil([&] { return !log.Of(WM_CONNECTION_INTERRUPT).empty(); }, 10000));
      EXPECT_EQ(log.Of(WM_CONNECTION_INTERRUPT).size(), 1u);
    }
    connection->GetBasicCommand()->Close();
    connection.reset();
  }
}

}  // namespace
