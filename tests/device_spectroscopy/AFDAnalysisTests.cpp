// AFD analysis against the recording driver library: the parameters, the
// rows in tube and drive mode, the Z walk, the frequency sweep and its
// restore, the guards, and the ways a run ends early.
#include <gtest/gtest.h>

#include "tests/device_spectroscopy/MeasurementSupport.h"
#include "tests/device_spectroscopy/RecordedTraffic.h"

using namespace kelvotest;
using namespace spectest;

namespace {

using Lines = std::vector<std::string>;
using Values = std::vector<int>;
using RowList = std::vector<platform::WPARAM>;

// Registers of the library's default settings.
constexpr int ZProbe = 12, FeedbackMode = 24, StepCount = 34, FrequencyHigh = 5, FrequencyLow = 3;
constexpr int Amplitude = 17, Phase = 6;
// The generator frequency before a run.
constexpr int Remembered = 0x1234;

// Selects the device objects that Open creates; one set to false stays null. The cases below fill
// it by position: scanning, drives, feedback, generator.
struct Objects {
  bool scanning = true, drives = true, feedback = true, generator = true;
};

// A test calls Open, then Configure, then Run, and compares the recorded commands, the posted rows
// and the two buffers with what it expects. Configure needs the analysis object made by Open, and
// extra register values must be set after Open, which resets the recorder.
class AFDTest : public ::testing::Test {
 protected:
  // May be called repeatedly in one test, so the objects of the previous round are released first.
  // A failed ASSERT in here leaves this function but not the calling test.
  void Open(const std::string& ini = "", Objects objects = {}) {
    RecReset();
    afd.reset();
    scanning.reset();
    drives.reset();
    feedback.reset();
    generator.reset();
    connection = Connect(log.Handle(), ini);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->GetBasicCommand()->Open());
    if (objects.scanning) scanning = KelvoRef<IScanning>::Take(connection->CreateScanning());
    if (objects.drives) drives = KelvoRef<IDrives>::Take(connection->CreateDrives());
    if (objects.feedback) feedback = KelvoRef<IFeedBack>::Take(connection->CreateFeedBack());
    if (objects.generator) generator = KelvoRef<IGenerator>::Take(connection->CreateGenerator());
    afd = KelvoRef<IAFDAnalysis>::Take(connection->CreateAFDAnalysis());
    ASSERT_TRUE(afd);
    // Drops the commands sent while connecting and opening, so that the tests see the traffic of
    // the run alone.
    RecReset();
    // 0x1234 is split into 18 for the high register and 52 for the low one, the values the restore
    // has to write back.
    RecSetRegister(FrequencyHigh, Remembered >> 8);
    RecSetRegister(FrequencyLow, Remembered & 255);
    RecSetRegister(Amplitude, 4242);
    RecSetRegister(Phase, 77);
    // The log is kept across calls of Open; this count marks where the rows of the new round
    // begin.
    rowsBefore = log.Rows().size();
  }
  void TearDown() override {
    if (connection) connection->GetBasicCommand()->Close();
  }

  void Configure(uint16_t first, uint16_t last, uint16_t rows, int32_t start = 2000, int32_t end = 1000,
                 uint16_t points = 4, uint8_t mode = 0) {
    afd->SetDistance1(first);
    afd->SetDistance2(last);
    afd->SetPoints(rows);
    afd->SetStartFreq(start);
    afd->SetEndFreq(end);
    afd->SetFreqPoints(points);
    afd->SetMode(mode);
    // Cells are stored row by row, so with 4 points amplitude[8] is the first cell of row 2. The
    // -1 shows later which cells the run never wrote. The analysis object holds bare pointers, so
    // the vectors must not be resized before the run is over.
    amplitude.assign(static_cast<size_t>(rows) * points, -1);
    phase.assign(amplitude.size(), -1);
    afd->SetAmplitudeBuffer(amplitude.data());
    afd->SetPhaseBuffer(phase.data());
  }

  // Start on a worker while this thread pumps: boxes and messages are served.
  int32_t Run() {
    // The 500 and 600 come back as the first two commands of a run, "port 10 = 500" and "port 9 =
    // 600".
    Worker worker([this] { return afd->Start(log.Handle(), 500, 600); });
    EXPECT_TRUE(worker.Join());
    return worker.Result();
  }

  // The rows posted since the last Open.
  RowList Rows() {
    RowList rows = log.Rows();
    return RowList(rows.begin() + static_cast<std::ptrdiff_t>(rowsBefore), rows.end());
  }

  // Every frequency the generator was set to, in order.
  static Values Frequencies() {
    // Pairs the i-th high byte with the i-th low byte: 3 and 232 give 3 * 256 + 232 = 1000. If a
    // run ends between the two writes, the high byte without a partner is left out.
    const Values high = Writes(FrequencyHigh), low = Writes(FrequencyLow);
    Values codes;
    for (size_t i = 0; i < std::min(high.size(), low.size()); ++i) codes.push_back((high[i] << 8) | low[i]);
    return codes;
  }

  // Returns the last commands sent, or all of them if there are fewer than asked for.
  static Lines Tail(size_t count) {
    const Lines sent = Sent();
    return Lines(sent.end() - static_cast<std::ptrdiff_t>(std::min(count, sent.size())), sent.end());
  }

  BoxRecorder boxes;
  MessageLog log;
  KelvoRef<IConnectAFM> connection;
  KelvoRef<IScanning> scanning;
  KelvoRef<IDrives> drives;
  KelvoRef<IFeedBack> feedback;
  KelvoRef<IGenerator> generator;
  KelvoRef<IAFDAnalysis> afd;
  std::vector<int32_t> amplitude, phase;
  size_t rowsBefore = 0;
};

// The values include a negative frequency and a distance above 32767, so a field that is too
// narrow or has the wrong sign would show. The matrix merely supplies two different addresses and
// is never read or written.
TEST_F(AFDTest, SettersStoreAndSendNothing) {
  Open();
  int32_t matrix[1];
  EXPECT_EQ(afd->SetDistance1(100), 100);
  EXPECT_EQ(afd->SetDistance2(60000), 60000);
  EXPECT_EQ(afd->SetPoints(12), 12);
  EXPECT_EQ(afd->SetStartFreq(150000), 150000);
  EXPECT_EQ(afd->SetEndFreq(-5), -5);
  EXPECT_EQ(afd->SetFreqPoints(300), 300);
  EXPECT_EQ(afd->SetMode(1), 1);
  EXPECT_EQ(afd->SetAmplitudeBuffer(matrix), matrix);
  EXPECT_EQ(afd->SetPhaseBuffer(matrix + 1), matrix + 1);
  EXPECT_EQ(afd->SetDriveStep(20), 20);
  EXPECT_EQ(afd->SetDriveDir(3), 3);
  EXPECT_EQ(afd->GetDistance1(), 100);
  EXPECT_EQ(afd->GetDistance2(), 60000);
  EXPECT_EQ(afd->GetPoints(), 12);
  EXPECT_EQ(afd->GetStartFreq(), 150000);
  EXPECT_EQ(afd->GetEndFreq(), -5);
  EXPECT_EQ(afd->GetFreqPoints(), 300);
  EXPECT_EQ(afd->GetMode(), 1);
  EXPECT_EQ(afd->GetAmplitudeBuffer(), matrix);
  EXPECT_EQ(afd->GetPhaseBuffer(), matrix + 1);
  EXPECT_EQ(afd->GetDriveStep(), 20);
  EXPECT_EQ(afd->GetDriveDir(), 3);
  EXPECT_EQ(RecCallCount(), 0);
}

// Four rows over 0 to 1000 give a step of 1000 / 4 = 250, and four frequencies over 1000 to 2000
// give the same step. In the Z writes a walk first repeats the position it starts from: 0, 0 for
// row 0, then 0, 100, 200, 250 for row 1. In the frequencies the first value of a row is sent
// twice.
TEST_F(AFDTest, TubeRunSweepsEveryRowAndRestoresTheFrequency) {
  Open();
  Configure(0, 1000, 4);
  RecSetRegister(ZProbe, 0);
  Run();

  EXPECT_EQ(Rows(), (RowList{0, 1, 2, 3}));
  // Rows at 0, 250, 500 and 750: one step short of the last distance.
  EXPECT_EQ(Writes(ZProbe), (Values{0, 0, 0, 100, 200, 250, 250, 350, 450, 500, 500, 600, 700, 750}));
  // The end below the start is swapped; the sweep stops one step short too.
  const Values row = {1000, 1000, 1250, 1500, 1750};
  Values expected;
  // The same five frequencies are expected for all four rows, with a single restore after the last
  // one.
  for (int r = 0; r < 4; ++r) expected.insert(expected.end(), row.begin(), row.end());
  expected.push_back(Remembered);
  EXPECT_EQ(Frequencies(), expected);

  const Lines sent = Sent();
  ASSERT_GE(sent.size(), 6u);
  // The old frequency is read before anything overwrites it, and the Z position because the first
  // walk starts there.
  EXPECT_EQ(Lines(sent.begin(), sent.begin() + 6),
            (Lines{"port 10 = 500", "port 9 = 600", "read 5", "read 3", "read 12", "port 24 = 10"}));
  // At the end the feedback register is written first, then the high and the low byte of 0x1234.
  EXPECT_EQ(Tail(3), (Lines{"port 24 = 1", "port 5 = 18", "port 3 = 52"}));
  EXPECT_EQ(amplitude, std::vector<int32_t>(16, 4242));
  EXPECT_EQ(phase, std::vector<int32_t>(16, 77));
}

// A walk writes its start, then goes on in hundreds while short of the target, then writes the
// target itself. From 250 down to 0 that is 250, 150, 50, 0; from 30 it is 30, 0. The last case
// runs downwards: its step is (100 - 500) / 2 = -200, so row 1 lies at 300.
TEST_F(AFDTest, ZWalksInStepsOfAHundred) {
  struct Case {
    uint16_t startZ, first, last, rows;
    Values written;
  };
  const Case cases[] = {
      {0, 0, 1000, 1, {0, 0}},
      {250, 0, 1000, 1, {250, 150, 50, 0}},
      {30, 0, 0, 1, {30, 0}},
      {0, 0, 500, 2, {0, 0, 0, 100, 200, 250}},
      {500, 500, 100, 2, {500, 500, 500, 400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startZ << ": " << c.first << " to " << c.last << " in " << c.rows);
    Open();
    Configure(c.first, c.last, c.rows);
    // Must follow Open, and gives the position that the run reads back as the start of its first
    // walk.
    RecSetRegister(ZProbe, c.startZ);
    Run();
    EXPECT_EQ(Writes(ZProbe), c.written);
  }
}

// With EMULATION=1 the amplitude no longer comes from its register, which Open set to 4242, while
// the phase still shows the 77 of its register.
TEST_F(AFDTest, EmulatedAmplitudeInTubeMode) {
  Open("[Scanning]\nEMULATION=1\n");
  Configure(0, 0, 1, 0, 10, 11);
  Run();
  EXPECT_EQ(amplitude[0], 49151);
  EXPECT_EQ(amplitude[3], 51599);
  EXPECT_EQ(amplitude[10], 57005);
  EXPECT_EQ(phase, std::vector<int32_t>(11, 77));
}

// A case takes one thing away from a setup that is otherwise complete. The run must notice this
// before its first command, so not even the two Start values are sent.
TEST_F(AFDTest, MissingValuesOrObjectsSendNothing) {
  struct Case {
    const char* name;
    Objects objects;
    std::function<void(IAFDAnalysis*)> spoil;
  };
  const Case cases[] = {
      {"no frequency points", {}, [](IAFDAnalysis* a) { a->SetFreqPoints(0); }},
      {"no rows", {}, [](IAFDAnalysis* a) { a->SetPoints(0); }},
      {"no amplitude buffer", {}, [](IAFDAnalysis* a) { a->SetAmplitudeBuffer(nullptr); }},
      {"no phase buffer", {}, [](IAFDAnalysis* a) { a->SetPhaseBuffer(nullptr); }},
      {"no scanning object", {false, true, true, true}, [](IAFDAnalysis*) {}},
      {"no drives object", {true, false, true, true}, [](IAFDAnalysis*) {}},
      {"no feedback object", {true, true, false, true}, [](IAFDAnalysis*) {}},
      {"no generator object", {true, true, true, false}, [](IAFDAnalysis*) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open("", c.objects);
    Configure(0, 1000, 2);
    // Called after Configure, which would otherwise put the removed value back.
    c.spoil(afd.get());
    Run();
    EXPECT_EQ(RecCallCount(), 0);
    EXPECT_TRUE(Rows().empty());
  }
}

// Mode 1 moves by the motor, so the missing feedback object does not stop the run, and neither the
// feedback nor the Z register is written. The direction is sent once for each of the two rows.
TEST_F(AFDTest, DriveModeNeedsNoFeedbackAndLeavesItAlone) {
  Open("", {true, true, false, true});
  Configure(0, 0, 2, 1000, 2000, 2, 1);
  afd->SetDriveStep(0);  // the recording controller never counts down; 0 is done at once
  afd->SetDriveDir(3);
  Run();
  EXPECT_EQ(Rows(), (RowList{0, 1}));
  EXPECT_TRUE(Writes(FeedbackMode).empty());
  EXPECT_TRUE(Writes(ZProbe).empty());
  EXPECT_EQ(CountSent("port 1 = 3"), 2);
  EXPECT_EQ(Frequencies().back(), Remembered);
}

// A stop at a chosen command: every write of `port` is answered with an
// error, and the stop comes from inside the n-th error box, while the run
// waits for it.
TEST_F(AFDTest, StopEndsTheRowsAndRestores) {
  // The stop comes in the box numbered by `box`; `zWrites` is the count of Z writes by the end,
  // and `rowTwoSwept` tells whether row 2 was measured.
  struct Case {
    const char* name;
    uint8_t port;
    int box;
    size_t zWrites;
    bool rowTwoSwept;
  };
  // A row sends five frequencies, so the 11th high byte is the first of row 2. The walks to rows
  // 0, 1 and 2 make 2 + 4 + 4 = 10 Z writes, so the 11th opens the walk to row 3 and is still 500.
  const Case cases[] = {
      // Row 2's first frequency: row 2 is still posted, with nothing measured.
      {"during the sweep of row 2", FrequencyHigh, 11, 10, false},
      // Row 3's walk from 500 towards 750: row 3 is neither swept nor posted.
      {"during the Z walk before row 3", ZProbe, 11, 11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    Configure(0, 1000, 4);
    RecSetPortResponse(c.port, 5);
    int shown = 0;
    boxes.onBox = [&](const platform::BoxRequest&) {
      // Compared for equality, so the boxes raised later by the restore do not call Stop again.
      if (++shown == c.box) afd->Stop();
    };
    Run();
    // The handler refers to locals of this round and must be gone before they are.
    boxes.onBox = nullptr;
    EXPECT_EQ(Rows(), (RowList{0, 1, 2}));
    EXPECT_EQ(Writes(ZProbe).size(), c.zWrites);
    EXPECT_EQ(Writes(ZProbe).back(), 500);
    // Row 2's first cell holds the register's value exactly when the case expects a sweep; row 3's
    // first cell below stays at -1 in both cases.
    EXPECT_EQ(amplitude[8] == 4242, c.rowTwoSwept);
    EXPECT_EQ(amplitude[12], -1);
    EXPECT_EQ(Tail(3), (Lines{"port 24 = 1", "port 5 = 18", "port 3 = 52"}));
  }
}

TEST_F(AFDTest, StopDuringAMotorMoveStopsTheMotor) {
  Open();
  Configure(0, 0, 3, 1000, 2000, 2, 1);
  afd->SetDriveStep(50);  // read back as 50 for ever: the move never ends by itself
  afd->SetDriveDir(2);
  Worker worker([this] { return afd->Start(log.Handle(), 500, 600); });
  // Three reads of the step counter show that the run is inside its waiting loop, so the stop
  // arrives in the middle of a move.
  ASSERT_TRUE(platform::PumpUntil([] { return CountSent("read 34") >= 3; }, 10000));
  EXPECT_FALSE(worker.Finished());
  afd->Stop();
  ASSERT_TRUE(worker.Join());

  const Lines sent = Sent();
  EXPECT_EQ(Lines(sent.begin(), sent.begin() + 6),
            (Lines{"port 10 = 500", "port 9 = 600", "read 5", "read 3", "port 1 = 2", "port 34 = 50"}));
  // The step counter is set to 0 to end the move, and the frequency is restored even though no
  // sweep took place.
  EXPECT_EQ(Tail(3), (Lines{"port 34 = 0", "port 5 = 18", "port 3 = 52"}));
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(Writes(FeedbackMode).empty());
}

// Row 0 sends five high bytes, so the sixth box belongs to row 1. Its frequency is 1000, whose
// high byte is 3, and "port 5 = 3" stays the last command: neither the low byte nor the restore
// can follow on a closed link. Unlike after a stop, the unfinished row is not posted.
TEST_F(AFDTest, LinkLostDuringASweepEndsTheRunWithoutItsRow) {
  Open();
  Configure(0, 1000, 4);
  RecSetPortResponse(FrequencyHigh, 5);
  int shown = 0;
  // Row 1's first frequency: the link is gone once that command is done.
  boxes.onBox = [&](const platform::BoxRequest&) {
    if (++shown == 6) connection->GetBasicCommand()->Close();
  };
  Run();
  boxes.onBox = nullptr;
  EXPECT_EQ(Rows(), (RowList{0}));
  EXPECT_EQ(Sent().back(), "port 5 = 3");
  EXPECT_EQ(amplitude[4], -1);
}

}  // namespace
