// The scanning object against the recording driver library: what goes to
// the controller for each line, where the samples land, and how a scan ends.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/Process.h"
#include "tests/device/KelvoTestSupport.h"
#include "tests/device_scan/ScanTestSupport.h"

using namespace kelvotest;
using scantest::Channels;
using scantest::Ini;
using scantest::LineLog;
using LineList = std::vector<std::pair<int, int>>;

namespace {

// Registers of the default kelvo.ini sections.
constexpr uint8_t RegReferenceLevel = 22;
constexpr uint8_t RegTipVoltage = 13;
constexpr uint8_t RegFeedbackMode = 24;

const std::string OutOfRangeBox = "   Out of range!\nScanning will stop!";
const std::string LinkLostBox = "           Connection interrupt!\nPlease, check your cable and initialize system!";

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

struct Point {
  uint16_t x, y, z;
  bool operator==(const Point&) const = default;
};

// The commands the recorder saw, joined back into what the library asked for.
struct Command {
  enum Kind { Trajectory, Start, ReadMemory, WritePort, ReadPort, Other } kind = Other;
  std::vector<Point> points;  // Trajectory
  uint8_t start[10] = {};     // Start
  uint16_t port = 0, value = 0;
  uint16_t address = 0, count = 0;
};

std::vector<Command> Commands() {
  std::vector<Command> commands;
  std::vector<uint8_t> trajectory;
  auto flush = [&] {
    if (trajectory.empty()) return;
    Command c;
    c.kind = Command::Trajectory;
    for (size_t at = 0; at + 6 <= trajectory.size(); at += 6) {
      c.points.push_back({Be16(&trajectory[at]), Be16(&trajectory[at + 2]), Be16(&trajectory[at + 4])});
    }
    commands.push_back(c);
    trajectory.clear();
  };
  for (const RecCall& call : Calls(recWrite)) {
    const uint8_t* p = call.bytes + 5;
    const uint8_t code = call.bytes[0];
    if (code == 3) {
      const uint16_t count = Le16(p), address = Le16(p + 2);
      if (address == 0) flush();
      trajectory.insert(trajectory.end(), p + 4, p + 4 + count);
      continue;
    }
    flush();
    Command c;
    switch (code) {
      case 1:
        c.kind = Command::WritePort;
        c.port = p[2];
        c.value = Le16(p + 3);
        break;
      case 2:
        c.kind = Command::ReadPort;
        c.port = p[2];
        break;
      case 4:
        c.kind = Command::ReadMemory;
        c.count = Le16(p);
        c.address = Le16(p + 2);
        break;
      case 5:
        c.kind = Command::Start;
        std::memcpy(c.start, p, 10);
        break;
      default:
        break;
    }
    commands.push_back(c);
  }
  flush();
  return commands;
}

std::vector<Command> Only(Command::Kind kind) {
  std::vector<Command> out;
  for (const Command& c : Commands()) {
    if (c.kind == kind) out.push_back(c);
  }
  return out;
}

std::vector<uint16_t> PortWrites(uint8_t port) {
  std::vector<uint16_t> values;
  for (const Command& c : Only(Command::WritePort)) {
    if (c.port == port) values.push_back(c.value);
  }
  return values;
}

// Sample tuples as the controller leaves them after a line of `fast` points:
// word k of point j is 1000 x k + j + 1 (word 0 of point j is 40000 + j).
void PlaceSamples(int fast, int words) {
  std::vector<uint8_t> bytes(2 * words * fast);
  for (int j = 0; j < fast; ++j) {
    for (int k = 0; k < words; ++k) {
      const uint16_t v = static_cast<uint16_t>(k == 0 ? 40000 + j : 1000 * k + j + 1);
      bytes[2 * (words * j + k)] = static_cast<uint8_t>(v >> 8);
      bytes[2 * (words * j + k) + 1] = static_cast<uint8_t>(v);
    }
  }
  RecSetMemory(static_cast<uint16_t>(6 * fast), bytes.data(), static_cast<uint32_t>(bytes.size()));
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { RecReset(); }
  void TearDown() override {
    if (connection) connection->GetBasicCommand()->Close();
    scanning.reset();
    feedback.reset();
    connection.reset();
    platform::PumpMessages();
  }

  // The link opens without the status thread unless asked: the live record
  // then stays zero, so every wait for the controller passes at once.
  void Connect(const std::string& ini = Ini(), bool withFeedback = true, bool statusThread = false) {
    connection = kelvotest::Connect(log.Handle(), ini);
    ASSERT_TRUE(connection);
    scanning = KelvoRef<IScanning>::Take(connection->CreateScanning());
    ASSERT_TRUE(scanning);
    if (withFeedback) {
      feedback = KelvoRef<IFeedBack>::Take(connection->CreateFeedBack());
      ASSERT_TRUE(feedback);
    }
    if (statusThread) {
      ASSERT_TRUE(connection->Init());
    } else {
      ASSERT_TRUE(connection->GetBasicCommand()->Open());
    }
  }

  int32_t ScanOnWorker(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t nx, int32_t ny, TScanDirection d,
                       TModeAFM mode, bool collectBackward, Channels& c) {
    int32_t result = -1;
    EXPECT_TRUE(RunOnWorker(
        [&] { result = scantest::Scan(scanning.get(), log.Handle(), x0, y0, x1, y1, nx, ny, d, mode, collectBackward, c); }));
    platform::PumpMessages();
    return result;
  }

  BoxRecorder boxes;
  LineLog log;
  KelvoRef<IConnectAFM> connection;
  KelvoRef<IScanning> scanning;
  KelvoRef<IFeedBack> feedback;
};

TEST_F(ScanTest, RegisterOperations) {
  Connect();
  ASSERT_TRUE(scanning->SetXPos(1234));
  ASSERT_TRUE(scanning->SetYPos(4321));
  ASSERT_TRUE(scanning->SetPointDelay(77));
  ASSERT_TRUE(scanning->SetGain(0x1, 0x2, 0x3));
  EXPECT_EQ(RecGetRegister(10), 1234);
  EXPECT_EQ(RecGetRegister(9), 4321);
  EXPECT_EQ(RecGetRegister(32), 77);
  EXPECT_EQ(RecGetRegister(41), 0x0213);
  RecSetRegister(33, 1);
  EXPECT_EQ(scanning->GetPosOk(), 1);
  EXPECT_EQ(scanning->GetPointDelay(), 77);
  RecReset();
  RecSetRegister(17, 500);
  RecSetRegister(18, 65535);
  EXPECT_EQ(scanning->GetXBeam(3), 500);
  EXPECT_EQ(Only(Command::ReadPort).size(), 3u);
  // The sum of many full-scale reads does not wrap.
  EXPECT_EQ(scanning->GetYBeam(1000), 65535);

  void* data = &data;
  auto callback = [](void*, uint16_t*, uint16_t*, bool, bool) {};
  scanning->SetCorrectionCallback(callback, data);
  CorrectionCallback got = nullptr;
  void* gotData = nullptr;
  scanning->GetCorrectionCallback(&got, &gotData);
  EXPECT_EQ(got, static_cast<CorrectionCallback>(callback));
  EXPECT_EQ(gotData, data);
}

// One direction of the scan area panel, told by where its lines go.
struct DirectionCase {
  TScanDirection direction;
  bool fastIsX;
  bool pointsAscend;  // along the fast axis within a line
  bool linesAscend;   // from line to line
  bool xGrows, yGrows;
  bool withCallback;
};

std::string Name(const ::testing::TestParamInfo<DirectionCase>& info) {
  return "Direction" + std::to_string(info.param.direction) + (info.param.withCallback ? "Corrected" : "Plain");
}

class DirectionTest : public ScanTest, public ::testing::WithParamInterface<DirectionCase> {};

struct CallbackLog {
  std::atomic<int> calls{0};
  std::atomic<int> wrongFlags{0};
  bool xGrows = false, yGrows = false;
};

// The correction moves every point by (+3, +5) and checks the direction flags.
void Correct(void* data, uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases) {
  auto* log = static_cast<CallbackLog*>(data);
  ++log->calls;
  if (xIncreases != log->xGrows || yIncreases != log->yGrows) ++log->wrongFlags;
  *x = static_cast<uint16_t>(*x + 3);
  *y = static_cast<uint16_t>(*y + 5);
}

TEST_P(DirectionTest, TrajectoriesLineOrderAndSamplePlaces) {
  const DirectionCase& c = GetParam();
  // Emulated samples tell their line and point: channel 3 is 10 x point,
  // channel 2 is point^2 + line^2 + line x point.
  Connect(Ini({{"EMULATION", "1"}}));
  CallbackLog callbackLog;
  callbackLog.xGrows = c.xGrows;
  callbackLog.yGrows = c.yGrows;
  if (c.withCallback) scanning->SetCorrectionCallback(Correct, &callbackLog);

  const int32_t nx = 4, ny = 3, x0 = 100, y0 = 50, x1 = 400, y1 = 250;
  Channels channels(nx, ny);
  ASSERT_EQ(ScanOnWorker(x0, y0, x1, y1, nx, ny, c.direction, mdDynamic, false, channels), 0);

  const int32_t countX = nx + (c.fastIsX ? 1 : 0), countY = ny + (c.fastIsX ? 0 : 1);
  const int32_t fast = c.fastIsX ? countX : countY, slow = c.fastIsX ? countY : countX;
  std::vector<int> expectedLines;
  for (int i = 0; i < slow; ++i) expectedLines.push_back(c.linesAscend ? i : slow - 1 - i);
  EXPECT_EQ(log.LineIndexes(), expectedLines);

  const std::vector<Command> trajectories = Only(Command::Trajectory);
  ASSERT_EQ(trajectories.size(), static_cast<size_t>(slow));
  const double stepX = (x1 - x0) / double(countX - 1), stepY = (y1 - y0) / double(countY - 1);
  const int shift = c.withCallback ? 1 : 0;
  for (int n = 0; n < slow; ++n) {
    const int line = expectedLines[n];
    ASSERT_EQ(trajectories[n].points.size(), static_cast<size_t>(fast));
    for (int p = 0; p < fast; ++p) {
      const int along = c.pointsAscend ? p : fast - 1 - p;
      const int ix = c.fastIsX ? along : line, iy = c.fastIsX ? line : along;
      const Point expected{static_cast<uint16_t>(int(x0 + ix * stepX) + 3 * shift),
                           static_cast<uint16_t>(int(y0 + iy * stepY) + 5 * shift), 0};
      EXPECT_EQ(trajectories[n].points[p], expected) << "line " << line << " point " << p;
    }
  }
  if (c.withCallback) {
    EXPECT_EQ(callbackLog.calls, fast * slow);
    EXPECT_EQ(callbackLog.wrongFlags, 0);
  }

  // Sample i of a line is the tuple of its point i + 1: a row of nx values
  // (even directions) or a column of ny values (odd ones), filled in the
  // order the points run.
  for (int line = 0; line < slow; ++line) {
    for (int i = 0; i < fast - 1; ++i) {
      const int along = c.pointsAscend ? i : fast - 2 - i;
      const int row = c.fastIsX ? line : along, column = c.fastIsX ? along : line;
      const size_t cell = static_cast<size_t>(row * nx + column);
      EXPECT_EQ(channels.values[3][cell], 10 * i) << "line " << line << " sample " << i;
      EXPECT_EQ(channels.values[2][cell], i * i + line * line + line * i) << "line " << line << " sample " << i;
      EXPECT_EQ(channels.values[0][cell], static_cast<uint16_t>(line * i * 10 + i));
    }
  }
  EXPECT_TRUE(channels.AllUntouched(4)) << "4 words a point in the dynamic mode";
  for (int k = 5; k < 10; ++k) EXPECT_TRUE(channels.AllUntouched(k));

  // Each line: one start over the whole trajectory, one read of its samples.
  const std::vector<Command> starts = Only(Command::Start);
  ASSERT_EQ(starts.size(), static_cast<size_t>(slow));
  const uint8_t start[10] = {1, static_cast<uint8_t>(fast - 1), 0, 0, 0, static_cast<uint8_t>(6 * fast), 0, 1, 0, 0};
  EXPECT_EQ(std::memcmp(starts[0].start, start, 10), 0);
  const std::vector<Command> reads = Only(Command::ReadMemory);
  ASSERT_EQ(reads.size(), static_cast<size_t>(slow));
  EXPECT_EQ(reads[0].address, 6 * fast + 8);
  EXPECT_EQ(reads[0].count, (fast - 1) * 8);
}

INSTANTIATE_TEST_SUITE_P(
    AllDirections, DirectionTest,
    ::testing::ValuesIn([] {
      // direction, fast X, points ascend, lines ascend, X grows, Y grows
      const DirectionCase table[] = {
          {0, true, true, true, true, true, false},    {1, false, true, true, true, true, false},
          {2, true, false, true, false, true, false},  {3, false, true, false, false, true, false},
          {4, true, false, false, false, false, false}, {5, false, false, false, false, false, false},
          {6, true, true, false, true, false, false},  {7, false, false, true, true, false, false},
      };
      std::vector<DirectionCase> cases;
      for (DirectionCase c : table) {
        cases.push_back(c);
        c.withCallback = true;
        cases.push_back(c);
      }
      return cases;
    }()),
    Name);

TEST_F(ScanTest, ReadBackTakesFourOrFiveWordsByMode) {
  struct Case {
    TModeAFM mode;
    int words;
  };
  for (const Case& c : {Case{mdStatic, 4}, Case{mdDynamic, 4}, Case{mdKelvin, 5}}) {
    SCOPED_TRACE(c.mode);
    RecReset();
    Connect();
    const int nx = 3, ny = 2, fast = nx + 1;
    PlaceSamples(fast, c.words);
    Channels channels(nx, ny);
    ASSERT_EQ(ScanOnWorker(0, 0, 300, 100, nx, ny, 0, c.mode, false, channels), 0);
    for (int row = 0; row < ny; ++row) {
      for (int i = 0; i < nx; ++i) {
        const size_t cell = static_cast<size_t>(row * nx + i);
        // Sample i is the tuple of point i + 1; the height is inverted.
        EXPECT_EQ(channels.values[0][cell], 65535 - (40000 + i + 1));
        for (int k = 1; k < 4; ++k) EXPECT_EQ(channels.values[k][cell], 1000 * k + i + 2);
        EXPECT_EQ(channels.values[4][cell], c.words == 5 ? 4000 + i + 2 : Channels::Untouched);
      }
    }
    const std::vector<Command> reads = Only(Command::ReadMemory);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].address, 6 * fast + 2 * c.words);
    EXPECT_EQ(reads[0].count, (fast - 1) * 2 * c.words);
    EXPECT_EQ(Only(Command::Start)[0].start[7], c.mode);
    TearDown();
  }
}

TEST_F(ScanTest, BackwardPassOnlyWhenAllowedAndNotTwoPass) {
  struct Case {
    bool simple, collect, twoPass, backward;
  };
  const Case cases[] = {
      {true, true, false, true}, {false, true, false, false}, {true, false, false, false}, {true, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "simple " << c.simple << " collect " << c.collect << " two-pass " << c.twoPass);
    RecReset();
    log.Clear();
    Connect(Ini({{"SimpleMatrixScan", c.simple ? "1" : "0"}}));
    scanning->SetTwoPass(c.twoPass);
    scanning->SetLiftStart(0);
    scanning->SetLiftEnd(0);
    const int nx = 3, ny = 2, fast = nx + 1;
    PlaceSamples(fast, 4);
    Channels channels(nx, ny);
    ASSERT_EQ(ScanOnWorker(0, 0, 300, 100, nx, ny, 0, mdStatic, c.collect, channels), 0);
    const std::vector<Command> starts = Only(Command::Start);
    const std::vector<Command> trajectories = Only(Command::Trajectory);
    const size_t passesPerLine = c.backward || c.twoPass ? 2 : 1;
    ASSERT_EQ(starts.size(), ny * passesPerLine);
    EXPECT_EQ(log.Lines().size(), static_cast<size_t>(ny));
    if (c.backward) {
      // Both passes announce two passes; the second runs the line from its far end.
      EXPECT_EQ(starts[0].start[0], 2);
      EXPECT_EQ(starts[1].start[0], 2);
      EXPECT_EQ(trajectories[1].points.front().x, 300);
      EXPECT_EQ(trajectories[1].points.back().x, 0);
      for (int row = 0; row < ny; ++row) {
        for (int column = 0; column < nx; ++column) {
          // Backward sample i is point i + 1 from the far end, X index nx - 1 - i:
          // column c holds X index c, one off against the forward image.
          const int xIndex = column;
          EXPECT_EQ(channels.values[5][row * nx + column], 65535 - (40000 + (nx - 1 - xIndex) + 1));
        }
      }
    } else {
      EXPECT_EQ(starts[0].start[0], 1);
      if (!c.twoPass) {
        for (int k = 5; k < 10; ++k) EXPECT_TRUE(channels.AllUntouched(k));
      }
    }
    TearDown();
  }
}

TEST_F(ScanTest, LiftPassFollowsTheForwardHeights) {
  Connect();
  feedback->SetTipVoltage(20000);
  scanning->SetTwoPass(true);
  scanning->SetLiftStart(1000);
  scanning->SetLiftEnd(2000);
  const int nx = 3, ny = 4, fast = nx + 1;
  PlaceSamples(fast, 4);
  RecReset();
  PlaceSamples(fast, 4);
  Channels channels(nx, ny);
  ASSERT_EQ(ScanOnWorker(0, 0, 300, 300, nx, ny, 0, mdStatic, true, channels), 0);
  EXPECT_EQ(log.LineIndexes(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(boxes.Texts().empty());

  const std::vector<Command> trajectories = Only(Command::Trajectory);
  const std::vector<Command> starts = Only(Command::Start);
  ASSERT_EQ(trajectories.size(), 8u);
  ASSERT_EQ(starts.size(), 8u);
  // The first forward pass carries no heights yet.
  for (const Point& p : trajectories[0].points) EXPECT_EQ(p.z, 0);
  const int heights[] = {1000, 1250, 1500, 1750};
  for (int line = 0; line < ny; ++line) {
    SCOPED_TRACE(line);
    EXPECT_EQ(starts[2 * line].start[8], 0);
    EXPECT_EQ(starts[2 * line + 1].start[0], 1);
    EXPECT_EQ(starts[2 * line + 1].start[8], 1) << "the LIFT pass is flagged";
    const std::vector<Point>& lift = trajectories[2 * line + 1].points;
    ASSERT_EQ(lift.size(), static_cast<size_t>(fast));
    // Point i is lifted over the height measured at point i + 1; the last
    // repeats the one before it.
    for (int i = 0; i < fast - 1; ++i) EXPECT_EQ(lift[i].z, 40000 + i + 1 - heights[line]) << i;
    EXPECT_EQ(lift[fast - 1].z, lift[fast - 2].z);
    EXPECT_EQ(lift[0].x, trajectories[2 * line].points[0].x);
  }
  // Second-pass data lands in b5 to b9.
  EXPECT_EQ(channels.values[5][0], 65535 - 40001);
  EXPECT_EQ(channels.values[6][nx * ny - 1], 1000 + nx + 1);
  // Each LIFT pass runs at the tip voltage from before the scan; the scan
  // leaves 32767.
  std::vector<uint16_t> tip = {32767};
  for (int line = 0; line < ny; ++line) {
    tip.push_back(20000);
    tip.push_back(32767);
  }
  EXPECT_EQ(PortWrites(RegTipVoltage), tip);
  EXPECT_EQ(feedback->GetTipVoltage(), 32767);
}

TEST_F(ScanTest, LiftHeightsOutOfRangeStopOrClamp) {
  struct Case {
    bool check;
    int32_t liftStart;
    bool outOfRange;
    uint16_t z;  // of the LIFT pass's first point
  };
  // Word 0 of point 1 is 40001, so the forward height is 25534.
  const Case cases[] = {
      {true, 40002, true, 0},         // 65536: over the range
      {true, -25535, true, 0},        // -1: under it
      {false, 40002, false, 65535 - 65535 + 0},
      {false, -25535, false, 65535},
      {true, 40001, false, 0},        // exactly 65535 still runs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "check " << c.check << " start " << c.liftStart);
    RecReset();
    log.Clear();
    boxes.Clear();
    Connect(Ini({{"CheckRangeInLIFT", c.check ? "1" : "0"}}));
    scanning->SetTwoPass(true);
    scanning->SetLiftStart(c.liftStart);
    scanning->SetLiftEnd(c.liftStart);
    const int nx = 3, ny = 3, fast = nx + 1;
    PlaceSamples(fast, 4);
    Channels channels(nx, ny);
    ASSERT_EQ(ScanOnWorker(0, 0, 300, 300, nx, ny, 0, mdStatic, false, channels), 0);
    EXPECT_EQ(scanning->GetOutOfRange(), c.outOfRange ? 1 : 0);
    if (c.outOfRange) {
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{OutOfRangeBox});
      EXPECT_TRUE(log.Lines().empty()) << "the line that left the range is not shown";
      EXPECT_EQ(Only(Command::Start).size(), 1u);
    } else {
      EXPECT_TRUE(boxes.Texts().empty());
      EXPECT_EQ(log.Lines().size(), 3u);
      EXPECT_EQ(Only(Command::Trajectory)[1].points[0].z, c.z);
    }
    TearDown();
  }
  // A new scan clears the flag.
  RecReset();
  Connect();
  Channels channels(2, 2);
  ASSERT_EQ(ScanOnWorker(0, 0, 100, 100, 2, 2, 0, mdStatic, false, channels), 0);
  EXPECT_EQ(scanning->GetOutOfRange(), 0);
}

TEST_F(ScanTest, SetPointRampAndRestore) {
  Connect();
  RecSetRegister(RegReferenceLevel, 12345);
  scanning->SetLoadControl(true, 30000, 20000);
  Channels channels(2, 3);
  ASSERT_EQ(ScanOnWorker(0, 0, 100, 100, 2, 3, 0, mdStatic, false, channels), 0);
  EXPECT_EQ(PortWrites(RegReferenceLevel), (std::vector<uint16_t>{30000, 25000, 20000, 12345}));
  // Lines run backward: the ramp follows the line index.
  RecReset();
  RecSetRegister(RegReferenceLevel, 111);
  ASSERT_EQ(ScanOnWorker(0, 0, 100, 100, 2, 3, 4, mdStatic, false, channels), 0);
  EXPECT_EQ(PortWrites(RegReferenceLevel), (std::vector<uint16_t>{20000, 25000, 30000, 111}));
  // Without the ramp the set point is left alone.
  scanning->SetLoadControl(false, 30000, 20000);
  RecReset();
  ASSERT_EQ(ScanOnWorker(0, 0, 100, 100, 2, 3, 0, mdStatic, false, channels), 0);
  EXPECT_TRUE(PortWrites(RegReferenceLevel).empty());
}

// Stops from inside the scan: the correction callback runs on the scan's own
// thread while each trajectory is built.
struct StopAt {
  IScanning* scanning = nullptr;
  int call = 0;
  std::atomic<int> seen{0};
};

void StopWhenReached(void* data, uint16_t*, uint16_t*, bool, bool) {
  auto* stop = static_cast<StopAt*>(data);
  if (stop->seen++ == stop->call) stop->scanning->Stop();
}

TEST_F(ScanTest, StopDuringALine) {
  Connect();
  feedback->SetTipVoltage(20000);
  scanning->SetLoadControl(true, 30000, 20000);
  const int nx = 3, fast = nx + 1;
  StopAt stop;
  stop.scanning = scanning.get();
  stop.call = fast + 1;  // inside line 1's trajectory
  scanning->SetCorrectionCallback(StopWhenReached, &stop);
  RecReset();
  RecSetRegister(RegReferenceLevel, 12345);
  Channels channels(nx, 3);
  ASSERT_EQ(ScanOnWorker(0, 0, 300, 300, nx, 3, 0, mdStatic, false, channels), 0);
  EXPECT_EQ(log.LineIndexes(), std::vector<int>{0});
  EXPECT_EQ(Only(Command::Start).size(), 1u);
  // The set point comes back; the tip voltage stays at rest.
  EXPECT_EQ(PortWrites(RegReferenceLevel), (std::vector<uint16_t>{30000, 25000, 12345}));
  EXPECT_EQ(PortWrites(RegTipVoltage), std::vector<uint16_t>{32767});
  EXPECT_EQ(scanning->GetOutOfRange(), 0);
}

TEST_F(ScanTest, StopInTheLiftPassStillShowsTheLine) {
  Connect();
  scanning->SetTwoPass(true);
  scanning->SetLiftStart(0);
  scanning->SetLiftEnd(0);
  const int nx = 3, fast = nx + 1;
  StopAt stop;
  stop.scanning = scanning.get();
  stop.call = fast;  // the first point of line 0's LIFT pass
  scanning->SetCorrectionCallback(StopWhenReached, &stop);
  PlaceSamples(fast, 4);
  Channels channels(nx, 3);
  ASSERT_EQ(ScanOnWorker(0, 0, 300, 300, nx, 3, 0, mdStatic, false, channels), 0);
  EXPECT_EQ(log.LineIndexes(), std::vector<int>{0});
  EXPECT_EQ(Only(Command::Start).size(), 1u);
  EXPECT_EQ(PortWrites(RegTipVoltage).back(), 32767);
}

// Runs a scan on a worker while the controller reports itself busy, then
// ends it from outside; the scan must notice within its wait.
TEST_F(ScanTest, WaitsForTheControllerWithoutSpinningAndEndOnStopOrLinkLoss) {
  for (const bool byStop : {true, false}) {
    SCOPED_TRACE(byStop ? "stop" : "link lost");
    RecReset();
    boxes.Clear();
    uint8_t busy[32] = {};
    busy[8] = 1;
    RecSetStatus(busy);
    Connect(Ini(), true, true);
    uint16_t size;
    TDeviceStatus* live = connection->GetStatus(&size);
    ASSERT_TRUE(platform::PumpUntil([&] { return kelvo::LoadField(live->ProcStat) == 1; }, 5000));
    const int lostAt = log.Interrupts();

    Channels channels(3, 3);
    std::atomic<bool> done{false};
    double cpuMs = 0, wallMs = 0;
    auto worker = std::make_unique<FunctionThread>([&] {
      timespec cpu0, cpu1, wall0, wall1;
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
      clock_gettime(CLOCK_MONOTONIC, &wall0);
      scantest::Scan(scanning.get(), log.Handle(), 0, 0, 300, 300, 3, 3, 0, mdStatic, false, channels);
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
      clock_gettime(CLOCK_MONOTONIC, &wall1);
      cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
      wallMs = (wall1.tv_sec - wall0.tv_sec) * 1e3 + (wall1.tv_nsec - wall0.tv_nsec) / 1e6;
      done = true;
    });
    worker->Start();
    // The trajectory goes out, then the scan waits for the controller.
    ASSERT_TRUE(platform::PumpUntil([] { return !Only(Command::Trajectory).empty(); }, 5000));
    EXPECT_FALSE(platform::PumpUntil([&] { return done.load(); }, 300));
    if (byStop) {
      scanning->Stop();
    } else {
      RecFailStatus(RecCountOf(recStatus) + 1, recFail);
    }
    ASSERT_TRUE(platform::PumpUntil([&] { return done.load(); }, 5000));
    worker->WaitFor();
    platform::PumpMessages();
    EXPECT_TRUE(Only(Command::Start).empty()) << "nothing is started after the end";
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_LT(cpuMs, wallMs / 4) << "the wait sleeps between looks";
    if (!byStop) {
      // The status thread's box and message may come after the scan has
      // already seen the closed link and ended.
      EXPECT_TRUE(platform::PumpUntil([&] { return log.Interrupts() > lostAt; }, 5000));
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{LinkLostBox});
      EXPECT_EQ(log.Interrupts(), lostAt + 1);
    }
    TearDown();
  }
}

// A run that began on an open link ends where the link breaks: no lines of
// zeros, and no false LIFT alarm from them.
TEST_F(ScanTest, LinkLostMidScanEndsTheRun) {
  for (const bool twoPass : {false, true}) {
    SCOPED_TRACE(twoPass ? "two-pass" : "single pass");
    RecReset();
    boxes.Clear();
    Connect();
    scanning->SetTwoPass(twoPass);
    scanning->SetLiftStart(100);
    scanning->SetLiftEnd(100);
    const int nx = 3, ny = 4, fast = nx + 1;
    // A one-line scan counts the answers read before and within a line.
    Channels probe(nx, 1);
    PlaceSamples(fast, 4);
    ASSERT_EQ(ScanOnWorker(0, 0, 300, 0, nx, 1, 0, mdStatic, false, probe), 0);
    const int oneLine = RecCountOf(recRead);
    RecReset();
    log.Clear();
    PlaceSamples(fast, 4);
    // The forward memory read of line 1 (after its two trajectory packets
    // and its start) breaks the link.
    RecFailRead(oneLine + 3, recFail);
    Channels channels(nx, ny);
    ASSERT_EQ(ScanOnWorker(0, 0, 300, 300, nx, ny, 0, mdStatic, false, channels), 1) << "a lost link is a failure";
    EXPECT_EQ(log.Lines(), (LineList{{0, 0}}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{LinkLostBox});
    EXPECT_EQ(scanning->GetOutOfRange(), 0);
    for (int column = 0; column < nx; ++column) {
      EXPECT_EQ(channels.values[0][nx + column], Channels::Untouched) << "no zeros in line 1";
    }
    TearDown();
  }
}

TEST_F(ScanTest, RefusesWhatWouldOverflowOrDivideByZero) {
  Connect();
  Channels channels(1, 1);
  struct Case {
    const char* what;
    int32_t nx, ny;
    TScanDirection direction;
    TModeAFM mode;
    bool ramp;
  };
  const Case cases[] = {
      {"one line with a ramp", 4, 1, 0, mdStatic, true},
      {"one odd line with a ramp", 1, 4, 1, mdStatic, true},
      {"4097 points of 5 words", 4096, 1, 0, mdKelvin, false},
      {"4682 points of 4 words", 4681, 1, 0, mdDynamic, false},
      {"no points", 0, 3, 0, mdStatic, false},
      {"no lines", 3, 0, 0, mdStatic, false},
      {"direction 8", 3, 3, 8, mdStatic, false},
  };
  RecReset();
  for (const Case& c : cases) {
    scanning->SetLoadControl(c.ramp, 30000, 20000);
    EXPECT_EQ(scanning->ScanMatrix(log.Handle(), 0, 0, 100, 100, c.nx, c.ny, c.direction, c.mode, false, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
              1)
        << c.what;
  }
  scanning->SetLoadControl(false, 0, 0);
  int32_t* layers[2] = {channels[0], channels[1]};
  EXPECT_EQ(scanning->ScanTomography(log.Handle(), 2, 0, 0, 100, 100, 1, 1, 0, mdStatic, layers, layers, layers,
                                     nullptr, layers, 30000, 20000),
            1)
      << "a channel without its layer array";
  EXPECT_EQ(scanning->ScanTomography(log.Handle(), 2, 0, 0, 100, 100, 0, 1, 0, mdStatic, layers, layers, layers,
                                     layers, layers, 30000, 20000),
            1);
  EXPECT_EQ(scanning->ScanTomography(log.Handle(), 1, 0, 0, 100, 100, 1, 1, 0, mdStatic, layers, layers, layers,
                                     layers, layers, 30000, 20000),
            1)
      << "one layer";
  platform::PumpMessages();
  EXPECT_EQ(RecCountOf(recWrite), 0);
  EXPECT_TRUE(log.Lines().empty());

  // The largest line that fits still runs.
  Channels wide(4095, 1);
  RecReset();
  ASSERT_EQ(ScanOnWorker(0, 0, 65535, 0, 4095, 1, 0, mdKelvin, false, wide), 0);
  EXPECT_EQ(Only(Command::Start).size(), 1u);
  EXPECT_EQ(Only(Command::ReadMemory).back().address + Only(Command::ReadMemory).back().count, 65536);
}

class TomographyTest : public ScanTest {
 protected:
  struct Layers {
    Layers(int layers, int32_t nx, int32_t ny) {
      for (int i = 0; i < layers; ++i) data.emplace_back(nx, ny);
      for (int k = 0; k < 5; ++k) {
        for (auto& layer : data) arrays[k].push_back(layer[k]);
      }
    }
    std::vector<Channels> data;
    std::array<std::vector<int32_t*>, 5> arrays;
  };

  int32_t Run(Layers& l, int32_t nx, int32_t ny, TScanDirection d, int32_t first, int32_t last) {
    int32_t result = -1;
    EXPECT_TRUE(RunOnWorker([&] {
      result = scanning->ScanTomography(log.Handle(), static_cast<int32_t>(l.data.size()), 0, 0, 300, 300, nx, ny, d,
                                        mdStatic, l.arrays[0].data(), l.arrays[1].data(), l.arrays[2].data(),
                                        l.arrays[3].data(), l.arrays[4].data(), first, last);
    }));
    platform::PumpMessages();
    return result;
  }
};

TEST_F(TomographyTest, EveryLineAtEveryLevel) {
  Connect();
  RecSetRegister(RegReferenceLevel, 777);
  const int nx = 3, ny = 2, fast = nx + 1;
  PlaceSamples(fast, 4);
  Layers layers(3, nx, ny);
  ASSERT_EQ(Run(layers, nx, ny, 0, 30000, 20000), 0);
  EXPECT_EQ(log.Lines(), (LineList{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(PortWrites(RegReferenceLevel),
            (std::vector<uint16_t>{30000, 25000, 20000, 30000, 25000, 20000, 777}));
  EXPECT_EQ(PortWrites(RegFeedbackMode), std::vector<uint16_t>{1});
  // One trajectory a line, without heights; one start a layer.
  const std::vector<Command> trajectories = Only(Command::Trajectory);
  ASSERT_EQ(trajectories.size(), 2u);
  for (const Command& t : trajectories) {
    for (const Point& p : t.points) EXPECT_EQ(p.z, 0);
  }
  EXPECT_EQ(Only(Command::Start).size(), 6u);
  EXPECT_TRUE(PortWrites(RegTipVoltage).empty());
  for (const Channels& layer : layers.data) EXPECT_EQ(layer.values[0][nx * ny - 1], 65535 - (40000 + nx));
}

TEST_F(TomographyTest, EmulatedLayersDifferByTenThousandInTheirOwnCells) {
  Connect(Ini({{"EMULATION", "1"}}));
  for (const TScanDirection d : {0, 5}) {
    SCOPED_TRACE(d);
    RecReset();
    const int nx = 3, ny = 2;
    Layers layers(2, nx, ny);
    ASSERT_EQ(Run(layers, nx, ny, d, 30000, 20000), 0);
    for (int k = 0; k < 4; ++k) {
      for (int cell = 0; cell < nx * ny; ++cell) {
        EXPECT_NE(layers.data[0].values[k][cell], Channels::Untouched);
        EXPECT_EQ(layers.data[1].values[k][cell], layers.data[0].values[k][cell] + 10000) << k << " " << cell;
      }
    }
  }
}

TEST_F(TomographyTest, StopAfterALayerEndsTheRun) {
  // Emulated layers pause 200 ms, time for the stop to arrive from the window.
  Connect(Ini({{"EMULATION", "1"}}));
  RecSetRegister(RegReferenceLevel, 4321);
  log.onLine = [this](int line, int layer) {
    if (line == 4 && layer == 1) scanning->Stop();
  };
  const int nx = 2, ny = 6;
  Layers layers(3, nx, ny);
  ASSERT_EQ(Run(layers, nx, ny, 0, 30000, 20000), 0);
  const std::vector<std::pair<int, int>> lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), std::make_pair(4, 1));
  EXPECT_EQ(lines.size(), 4u * 3 + 2);
  EXPECT_EQ(Only(Command::Start).size(), 4u * 3 + 2);
  EXPECT_EQ(PortWrites(RegReferenceLevel).back(), 4321);
}

TEST_F(TomographyTest, LayersArePostedBeforeTheStopCheck) {
  Connect();
  const int nx = 2, ny = 3, fast = nx + 1;
  StopAt stop;
  stop.scanning = scanning.get();
  stop.call = fast;  // line 1's trajectory
  scanning->SetCorrectionCallback(StopWhenReached, &stop);
  Layers layers(2, nx, ny);
  ASSERT_EQ(Run(layers, nx, ny, 0, 30000, 20000), 0);
  EXPECT_EQ(log.Lines(), (LineList{{0, 0}, {0, 1}, {1, 0}}));
}

TEST_F(TomographyTest, LinkLostEndsTheRun) {
  Connect();
  const int nx = 2, ny = 3;
  Layers layers(2, nx, ny);
  // The second layer's start of line 0 breaks the link.
  int writes = 0;
  {
    Layers probe(2, nx, 1);
    RecReset();
    ASSERT_EQ(Run(probe, nx, 1, 0, 30000, 20000), 0);
    for (const RecCall& call : Calls(recWrite)) {
      if (call.bytes[0] == 5) break;
      ++writes;
    }
    // Past the first start, its read and the next level, to the second start.
    writes += 3;
    RecReset();
    log.Clear();
  }
  RecFailWrite(writes, recFail);
  ASSERT_EQ(Run(layers, nx, ny, 0, 30000, 20000), 1) << "a lost link is a failure";
  EXPECT_EQ(log.Lines(), (LineList{{0, 0}}));
  // The second start is the write that failed; nothing follows it.
  EXPECT_EQ(Only(Command::Start).size(), 2u);
  EXPECT_EQ(Commands().back().kind, Command::Start);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{LinkLostBox});
}

TEST_F(ScanTest, ClosedLinkFromTheStartStillShowsEmulatedLines) {
  // Emulation works without a device: nothing is sent, every line is shown.
  Connect(Ini({{"EMULATION", "1"}}));
  connection->GetBasicCommand()->Close();
  RecReset();
  Channels channels(3, 2);
  ASSERT_EQ(ScanOnWorker(0, 0, 300, 300, 3, 2, 0, mdStatic, false, channels), 0);
  EXPECT_EQ(log.LineIndexes(), (std::vector<int>{0, 1}));
  EXPECT_EQ(RecCountOf(recWrite), 0);
  EXPECT_EQ(channels.values[3][2], 20);
}

}  // namespace
