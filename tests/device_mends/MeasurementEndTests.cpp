// How scans, curves and AFD runs end when the library refuses them, when the
// link is already closed, when a pass of a line fails, and when a stop comes
// while a finished curve is read back.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>

#include "platform/Process.h"
#include "tests/device/KelvoTestSupport.h"
#include "tests/device_scan/ScanTestSupport.h"
#include "tests/device_spectroscopy/MeasurementSupport.h"
#include "tests/device_spectroscopy/RecordedTraffic.h"

using namespace kelvotest;
using scantest::Channels;
using spectest::MessageLog;
using spectest::Worker;

namespace {

class MeasurementEndTest : public ::testing::Test {
 public:
  void Open(const std::string& ini = scantest::Ini()) {
    RecReset();
    connection = Connect(log.Handle(), ini);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->GetBasicCommand()->Open());
    scanning = KelvoRef<IScanning>::Take(connection->CreateScanning());
    feedback = KelvoRef<IFeedBack>::Take(connection->CreateFeedBack());
    drives = KelvoRef<IDrives>::Take(connection->CreateDrives());
    generator = KelvoRef<IGenerator>::Take(connection->CreateGenerator());
    spectroscopy = KelvoRef<ISpectroscopy>::Take(connection->CreateSpectroscopy());
    afd = KelvoRef<IAFDAnalysis>::Take(connection->CreateAFDAnalysis());
    ASSERT_TRUE(scanning && feedback && drives && generator && spectroscopy && afd);
    RecReset();
    seen = log.Of(WM_SCAN_LINE).size() + log.Of(WM_SPECTROSCOPY_DONE).size();
  }
  void TearDown() override {
    RecSetReadHook(nullptr);
    if (connection) connection->GetBasicCommand()->Close();
  }

  // Runs `call` on a worker while this thread pumps.
  static int32_t OnWorker(std::function<int32_t()> call) {
    Worker worker(std::move(call));
    EXPECT_TRUE(worker.Join());
    return worker.Result();
  }
  int32_t Scan(int32_t nx, int32_t ny, TModeAFM mode = mdStatic, bool backward = false) {
    channels = std::make_unique<Channels>(std::max(nx, 1), std::max(ny, 1));
    return OnWorker([&] {
      return scantest::Scan(scanning.get(), log.Handle(), 0, 0, 300, 300, nx, ny, 0, mode, backward, *channels);
    });
  }
  int32_t Layers(int32_t layers, int32_t nx, int32_t ny, int32_t first = 30000, int32_t last = 20000) {
    channels = std::make_unique<Channels>(nx, ny);
    for (int k = 0; k < 5; ++k) layerArrays[k] = {(*channels)[k], (*channels)[k + 5]};
    return OnWorker([&] {
      return scanning->ScanTomography(log.Handle(), layers, 0, 0, 300, 300, nx, ny, 0, mdStatic,
                                      layerArrays[0].data(), layerArrays[1].data(), layerArrays[2].data(),
                                      layerArrays[3].data(), layerArrays[4].data(), first, last);
    });
  }
  // A scan with the set-point ramp from `start` to `end`, which is then off again.
  int32_t RampedScan(int32_t start, int32_t end) {
    scanning->SetLoadControl(true, start, end);
    const int32_t result = Scan(3, 2);
    scanning->SetLoadControl(false, 0, 0);
    return result;
  }
  int32_t Curve(uint16_t points) {
    for (auto& curve : curves) curve.assign(std::max<uint16_t>(points, 1), 0xBEEF);
    return OnWorker([&] {
      return spectroscopy->Measure(log.Handle(), 500, 600, 1000, 1300, points, 1, 7, 1, false, false, 0, 0,
                                   curves[0].data(), curves[1].data(), curves[2].data(), curves[3].data());
    });
  }
  int32_t Analysis(uint16_t frequencyPoints) {
    afd->SetPoints(2);
    afd->SetStartFreq(1000);
    afd->SetEndFreq(2000);
    afd->SetFreqPoints(frequencyPoints);
    afd->SetMode(0);
    matrix.assign(8, -1);
    afd->SetAmplitudeBuffer(matrix.data());
    afd->SetPhaseBuffer(matrix.data());
    return OnWorker([&] { return afd->Start(log.Handle(), 500, 600); });
  }
  // What reached the host since Open: lines and rows (line, layer), and
  // curves as (-1, 0).
  std::vector<std::pair<int, int>> Posted() {
    std::vector<std::pair<int, int>> posted;
    for (const auto& m : log.Of(WM_SCAN_LINE)) posted.emplace_back(static_cast<int>(m.first), static_cast<int>(m.second));
    for (size_t i = 0; i < log.Of(WM_SPECTROSCOPY_DONE).size(); ++i) posted.emplace_back(-1, 0);
    return std::vector<std::pair<int, int>>(posted.begin() + static_cast<std::ptrdiff_t>(seen), posted.end());
  }

  BoxRecorder boxes;
  MessageLog log;
  KelvoRef<IConnectAFM> connection;
  KelvoRef<IScanning> scanning;
  KelvoRef<IFeedBack> feedback;
  KelvoRef<IDrives> drives;
  KelvoRef<IGenerator> generator;
  KelvoRef<ISpectroscopy> spectroscopy;
  KelvoRef<IAFDAnalysis> afd;
  std::unique_ptr<Channels> channels;
  std::array<std::vector<int32_t*>, 5> layerArrays;
  std::array<std::vector<uint16_t>, 4> curves;
  std::vector<int32_t> matrix;
  size_t seen = 0;
};

// A host that ignores the result would report an empty image as complete:
// the refusal shows itself as a failed command does.
TEST_F(MeasurementEndTest, RefusalsTellWhatWasRefusedAndSendNothing) {
  struct Case {
    std::function<int32_t(MeasurementEndTest&)> run;
    std::string box;
  };
  const Case cases[] = {
      {[](MeasurementEndTest& t) { return t.Scan(4096, 1, mdKelvin); },
       "Scan refused: a line of 4096 points does not fit the controller's memory (at most 4095 in this mode)"},
      {[](MeasurementEndTest& t) { return t.Scan(3, 0); },
       "Scan refused: 3 x 0 points; each axis needs at least 1"},
      {[](MeasurementEndTest& t) { return t.Scan(3, -2); },
       "Scan refused: 3 x -2 points; each axis needs at least 1"},
      {[](MeasurementEndTest& t) { return t.Layers(1, 2, 2); },
       "Multilayer scan refused: at least 2 layers are needed, not 1"},
      {[](MeasurementEndTest& t) { return t.Curve(1); },
       "Spectroscopy refused: a curve needs 2 to 4096 points to fit the controller's memory, not 1"},
      {[](MeasurementEndTest& t) { return t.Curve(5000); },
       "Spectroscopy refused: a curve needs 2 to 4096 points to fit the controller's memory, not 5000"},
      {[](MeasurementEndTest& t) { return t.Analysis(0); }, "AFD analysis refused: no frequency points"},
      // Levels beyond the 16-bit register would go out as their low 16 bits.
      {[](MeasurementEndTest& t) { return t.RampedScan(98302, 32767); },
       "Scan refused: the set-point ramp's levels 98302 to 32767 leave the controller's 0 to 65535"},
      {[](MeasurementEndTest& t) { return t.RampedScan(30000, -1); },
       "Scan refused: the set-point ramp's levels 30000 to -1 leave the controller's 0 to 65535"},
      {[](MeasurementEndTest& t) { return t.Layers(3, 2, 2, 98302, 65535); },
       "Multilayer scan refused: the reference levels 98302 to 65535 leave the controller's 0 to 65535"},
      {[](MeasurementEndTest& t) { return t.Layers(3, 2, 2, 100, -20000); },
       "Multilayer scan refused: the reference levels 100 to -20000 leave the controller's 0 to 65535"},
      // So would the trajectory's X and Y.
      {[](MeasurementEndTest& t) {
         t.channels = std::make_unique<Channels>(3, 2);
         return OnWorker([&] {
           return scantest::Scan(t.scanning.get(), t.log.Handle(), 0, 100, 70000, 300, 3, 2, 0, mdStatic, false,
                                 *t.channels);
         });
       },
       "Scan refused: the scan rectangle (0, 100)-(70000, 300) leaves the controller's 0 to 65535"},
      {[](MeasurementEndTest& t) {
         t.channels = std::make_unique<Channels>(2, 2);
         for (int k = 0; k < 5; ++k) t.layerArrays[k] = {(*t.channels)[k], (*t.channels)[k + 5]};
         return OnWorker([&] {
           return t.scanning->ScanTomography(t.log.Handle(), 2, 0, -1, 300, 300, 2, 2, 0, mdStatic,
                                             t.layerArrays[0].data(), t.layerArrays[1].data(), t.layerArrays[2].data(),
                                             t.layerArrays[3].data(), t.layerArrays[4].data(), 30000, 20000);
         });
       },
       "Multilayer scan refused: the scan rectangle (0, -1)-(300, 300) leaves the controller's 0 to 65535"},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    RecReset();
    boxes.Clear();
    EXPECT_EQ(c.run(*this), 1);
    EXPECT_EQ(RecCountOf(recWrite), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.box});
    EXPECT_TRUE(Posted().empty());
  }
}

// The status thread may find the link lost just before a run sends its first
// command: outside emulation the run then fails at once rather than post
// lines of closed-link zeros.
TEST_F(MeasurementEndTest, ClosedLinkBeforeTheStartFailsTheRun) {
  const std::function<int32_t(MeasurementEndTest&)> runs[] = {
      [](MeasurementEndTest& t) { return t.Scan(3, 2); },
      [](MeasurementEndTest& t) { return t.Layers(2, 2, 2); },
      [](MeasurementEndTest& t) { return t.Curve(4); },
      [](MeasurementEndTest& t) { return t.Analysis(4); },
  };
  Open();
  connection->GetBasicCommand()->Close();
  int which = 0;
  for (const auto& run : runs) {
    SCOPED_TRACE(which++);
    RecReset();
    EXPECT_EQ(run(*this), 1);
    EXPECT_EQ(RecCountOf(recWrite), 0);
    EXPECT_TRUE(Posted().empty());
  }
  EXPECT_TRUE(boxes.Texts().empty()) << "the loss was reported where it happened";
}

// A line is shown only when every pass of it was measured: a refused start
// or a failed read-back of its backward pass leaves it out, and the scan
// goes on with the next line.
TEST_F(MeasurementEndTest, LineWithAFailedPassIsNotPosted) {
  const std::string ini = scantest::Ini({{"SimpleMatrixScan", "1"}});
  // Where the commands of the first line stand among the packets.
  Open(ini);
  ASSERT_EQ(Scan(3, 1, mdStatic, true), 0);
  std::vector<int> starts, reads;
  const std::vector<RecCall> writes = Calls(recWrite);
  for (int i = 0; i < static_cast<int>(writes.size()); ++i) {
    if (writes[i].bytes[0] == 5) starts.push_back(i);
    if (writes[i].bytes[0] == 4) reads.push_back(i);
  }
  ASSERT_EQ(starts.size(), 2u);
  ASSERT_EQ(reads.size(), 2u);
  struct Case {
    const char* what;
    int packet;
  };
  for (const Case c : {Case{"forward start refused", starts[0]}, Case{"backward read-back failed", reads[1]}}) {
    SCOPED_TRACE(c.what);
    Open(ini);
    boxes.Clear();
    RecSetResponse(c.packet, 5);
    EXPECT_EQ(Scan(3, 2, mdStatic, true), 0);
    EXPECT_EQ(Posted(), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: Response code - 5"});
    int sentStarts = 0;
    for (const RecCall& call : Calls(recWrite)) sentStarts += call.bytes[0] == 5;
    EXPECT_EQ(sentStarts, 4) << "both passes of both lines were started";
  }
}

// The stop comes from another thread while the worker is inside the
// read-back: the hook returns once that thread is blocked on the command
// lock, i.e. once it has set the stop flag and waits to send its command.
std::atomic<pid_t> stopper{0};

char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

ISpectroscopy* stopTarget = nullptr;
std::unique_ptr<FunctionThread> stopThread;

void StopDuringReadBack(int readIndex) {
  // Answers 0 to 3: the two probe moves, the ramp and the start.
  if (readIndex != 4) return;
  stopThread = std::make_unique<FunctionThread>([] {
    stopper = static_cast<pid_t>(syscall(SYS_gettid));
    stopTarget->Stop();
  });
  stopThread->Start();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((stopper.load() == 0 || ThreadState(stopper) != 'S') && std::chrono::steady_clock::now() < end) {
    std::this_thread::yield();
  }
}

// The stop lands while the ramp goes into controller memory: after the
// curve cleared its stop flag, before the real start. Its end command then
// reaches an idle controller; a start after it would ramp unended.
void StopWhileTheRampIsWritten(int readIndex) {
  // Answers 0 and 1: the two probe moves; 2: the ramp; 3: the start.
  if (readIndex == 2) StopDuringReadBack(4);
}

void StopWhileTheStartIsSent(int readIndex) {
  if (readIndex == 3) StopDuringReadBack(4);
}

TEST_F(MeasurementEndTest, AStopJustAfterTheStartOfACurveEndsTheControllersRamp) {
  for (auto* hook : {&StopWhileTheRampIsWritten, &StopWhileTheStartIsSent}) {
    SCOPED_TRACE(hook == &StopWhileTheRampIsWritten ? "during the ramp" : "during the start");
    Open();
    stopTarget = spectroscopy.get();
    stopper = 0;
    RecSetReadHook(hook);
    EXPECT_EQ(Curve(4), 1);
    ASSERT_TRUE(stopThread);
    stopThread->WaitFor();
    stopThread.reset();
    RecSetReadHook(nullptr);
    EXPECT_TRUE(Posted().empty());
    // Whatever the order of the two threads' commands, no start is left
    // after the last end command.
    const std::vector<std::string> sent = spectest::Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "curve 0 0 0 0 0");
    // A stop seen before the start starts nothing on the controller.
    if (hook == &StopWhileTheRampIsWritten) EXPECT_EQ(spectest::CountSent("curve 1 8 0 16 7"), 0);
    EXPECT_EQ(spectest::CountSent("read 16 48"), 0);
    connection->GetBasicCommand()->Close();
    connection.reset();
  }
}

TEST_F(MeasurementEndTest, StopDuringTheReadBackKeepsTheFinishedCurve) {
  Open();
  std::vector<uint8_t> results;
  for (int t = 0; t < 8; ++t) {
    for (int k = 0; k < 3; ++k) {
      const int v = 1000 * (k + 1) + t;
      results.push_back(static_cast<uint8_t>(v >> 8));
      results.push_back(static_cast<uint8_t>(v));
    }
  }
  RecSetMemory(16, results.data(), static_cast<uint32_t>(results.size()));
  stopTarget = spectroscopy.get();
  stopper = 0;
  RecSetReadHook(StopDuringReadBack);
  EXPECT_EQ(Curve(4), 0);
  ASSERT_TRUE(stopThread);
  stopThread->WaitFor();
  stopThread.reset();
  EXPECT_EQ(Posted(), (std::vector<std::pair<int, int>>{{-1, 0}}));
  EXPECT_EQ(curves[0], (std::vector<uint16_t>{2000, 2001, 2002, 2003}));
  EXPECT_EQ(curves[3], (std::vector<uint16_t>{3004, 3005, 3006, 3007}));
  const std::vector<std::string> sent = spectest::Sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], "read 16 48");
  EXPECT_EQ(sent.back(), "curve 0 0 0 0 0") << "the stop was sent after the read-back";
}

}  // namespace
