// Spectroscopy and AFD analysis end to end on the simulated controller: the
// library, its settings and the driver library as the programs find them
// beside them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "device/KelvoInterfaces.h"
#include "device/KelvoRef.h"
#include "platform/MessageBox.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "sim/SimControl.h"
#include "tests/device_spectroscopy/MeasurementSupport.h"

using namespace spectest;

namespace {

// Registers of the shipped kelvo.ini.
constexpr uint8_t FeedbackModePort = 24, StepCountPort = 34, FrequencyHighPort = 5;
// Codes of the simulated cantilever (bulk.ini): resonance and the Z piezo.
constexpr int32_t Resonance = 150000;
constexpr double NmPerZCode = 2500.0 / 65535;
// The static-mode loop holds a deflection this far above the free
// cantilever's 31000: the tip pressed 10 nm into the surface.
constexpr uint16_t PressingSetPoint = 31400;
constexpr double PressNm = 10;

struct Sim {
  int32_t (*Reset)(const char*) = nullptr;
  void (*SetTimeScale)(double) = nullptr;
  void (*SetManualClock)(int32_t) = nullptr;
  void (*AdvanceTime)(double) = nullptr;
  uint32_t (*PacketLogCount)() = nullptr;
  int32_t (*PacketLogEntry)(uint32_t, void*, uint32_t, uint32_t*, uint32_t*) = nullptr;
  uint32_t (*PeekRegister)(uint32_t) = nullptr;
};

template <class F>
void Bind(platform::ModuleHandle module, const char* name, F& entry) {
  entry = reinterpret_cast<F>(platform::GetProcAddress(module, name));
  ASSERT_NE(entry, nullptr) << name;
}

class SimulatedMeasurementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ModuleHandle kelvo = platform::LoadLibrary("kelvo.dll");
    ASSERT_NE(kelvo, nullptr) << platform::LastModuleError();
    platform::ModuleHandle bulk = platform::LoadLibrary("bulk.dll");
    ASSERT_NE(bulk, nullptr) << platform::LastModuleError();
    Bind(bulk, "SimReset", sim.Reset);
    Bind(bulk, "SimSetTimeScale", sim.SetTimeScale);
    Bind(bulk, "SimSetManualClock", sim.SetManualClock);
    Bind(bulk, "SimAdvanceTime", sim.AdvanceTime);
    Bind(bulk, "SimPacketLogCount", sim.PacketLogCount);
    Bind(bulk, "SimPacketLogEntry", sim.PacketLogEntry);
    Bind(bulk, "SimPeekRegister", sim.PeekRegister);
    if (BulkIni().empty()) {
      ASSERT_TRUE(sim.Reset(nullptr));
    } else {
      char pattern[] = "/tmp/bulk-late-XXXXXX";
      bulkFolder = std::string(mkdtemp(pattern)) + "/";
      std::ofstream(bulkFolder + "bulk.ini") << BulkIni();
      ASSERT_TRUE(sim.Reset((bulkFolder + "bulk.ini").c_str()));
    }
    // Every motion and every curve completes at once.
    sim.SetTimeScale(0);

    platform::SetBoxHandler([this](const platform::BoxRequest& request) {
      boxes.push_back(request.text);
      return static_cast<int>(platform::IDOK);
    });
    auto create = reinterpret_cast<TCreateConnectAFM>(platform::GetProcAddress(kelvo, CreateConnectAFMName));
    ASSERT_NE(create, nullptr);
    connection = KelvoRef<IConnectAFM>::Take(create(log.Handle()));
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->Init());
    ASSERT_TRUE(connection->SetStaticMode());
    drives = KelvoRef<IDrives>::Take(connection->CreateDrives());
    feedback = KelvoRef<IFeedBack>::Take(connection->CreateFeedBack());
    generator = KelvoRef<IGenerator>::Take(connection->CreateGenerator());
    scanning = KelvoRef<IScanning>::Take(connection->CreateScanning());
    laser = KelvoRef<ILaser>::Take(connection->CreateLaser());
    ASSERT_TRUE(drives && feedback && generator && scanning && laser);
    ASSERT_TRUE(laser->LaserOn());
  }

  void TearDown() override {
    if (connection) connection->GetBasicCommand()->Close();
    laser.reset();
    scanning.reset();
    generator.reset();
    feedback.reset();
    drives.reset();
    connection.reset();
    platform::SetBoxHandler(nullptr);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    if (!bulkFolder.empty()) {
      sim.Reset(nullptr);
      platform::DeleteFile(bulkFolder + "bulk.ini");
      platform::RemoveDir(bulkFolder);
    }
  }

  // The simulator's settings; empty: the shipped bulk.ini.
  virtual std::string BulkIni() const { return {}; }

  // Brings the sample up to the probe with the loop working and returns the
  // Z code at which the loop holds the tip, PressNm into the surface.
  uint16_t Approach() {
    EXPECT_TRUE(feedback->SetReferenceLevel(PressingSetPoint));
    EXPECT_TRUE(feedback->FeedbackOn());
    EXPECT_TRUE(drives->AutoMove(1, 49151));
    EXPECT_TRUE(drives->AutoMove(0, 65535));
    return drives->GetZProbe();
  }

  // Z code of the held piezo at which the tip rests `gapNm` above the surface.
  static uint16_t ZAtGap(uint16_t contactZ, double gapNm) {
    return static_cast<uint16_t>(contactZ - (gapNm + PressNm) / NmPerZCode);
  }

  // Packets of one command code that name `port`, since the start.
  int PortPackets(uint8_t code, uint8_t port) {
    int count = 0;
    uint8_t bytes[16];
    for (uint32_t i = 0; i < sim.PacketLogCount(); ++i) {
      uint32_t size = 0, response = 0;
      if (sim.PacketLogEntry(i, bytes, sizeof bytes, &size, &response) && size >= 8 && bytes[0] == code &&
          bytes[7] == port) {
        ++count;
      }
    }
    return count;
  }

  Sim sim;
  std::string bulkFolder;
  MessageLog log;
  std::vector<std::string> boxes;
  KelvoRef<IConnectAFM> connection;
  KelvoRef<IDrives> drives;
  KelvoRef<IFeedBack> feedback;
  KelvoRef<IGenerator> generator;
  KelvoRef<IScanning> scanning;
  KelvoRef<ILaser> laser;
};

// The curve once as the simulator runs it by default, and once on a
// controller that runs the curve behind its answer: ProcStat 2 meanwhile,
// and the results in memory only when the ramp has taken its time.
class ForceCurveTest : public SimulatedMeasurementTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::string BulkIni() const override { return GetParam() ? "[Simulation]\nLateResults=1\n" : ""; }
};

TEST_P(ForceCurveTest, ForceCurveShowsContactAndAdhesion) {
  const uint16_t contactZ = Approach();
  ASSERT_GT(contactZ, 4000);
  ASSERT_LT(contactZ, 65000);
  auto spectroscopy = KelvoRef<ISpectroscopy>::Take(connection->CreateSpectroscopy());
  ASSERT_TRUE(spectroscopy);
  // A curve that takes real time: the stale record read right after the
  // start must not make the library read the results before they are there.
  if (GetParam()) sim.SetTimeScale(0.5);

  // From 90 nm above the surface to 25 nm into it and back, in the static
  // mode's distance curve: the first curve is the deflection signal.
  constexpr uint16_t n = 200;
  std::vector<uint16_t> up(n), down(n), upSecond(n), downSecond(n);
  const uint16_t far = ZAtGap(contactZ, 90), near = ZAtGap(contactZ, -25);
  EXPECT_EQ(spectroscopy->Measure(log.Handle(), 32767, 32767, far, near, n, 1, 0, mdStatic, true, true, 0, 0,
                                  up.data(), down.data(), upSecond.data(), downSecond.data()),
            0);
  EXPECT_EQ(log.Of(WM_SPECTROSCOPY_DONE).size(), 1u);

  // Pressed 25 nm into the surface the cantilever bends far beyond the free one.
  const int free = up.front();
  EXPECT_GT(up.back() - free, 500);
  // On the way back adhesion holds the tip on the surface where on the way
  // in it was still free: the retract curve dips below the approach curve.
  int largestDip = 0;
  for (int j = 0; j < n; ++j) largestDip = std::max(largestDip, up[j] - down[n - 1 - j]);
  EXPECT_GT(largestDip, 300);
  // Far from the surface both ways read the free cantilever.
  EXPECT_NEAR(down.back(), free, 60);
}

INSTANTIATE_TEST_SUITE_P(Controllers, ForceCurveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "LateResults" : "ResultsAtOnce";
                         });

TEST_F(SimulatedMeasurementTest, AFDResonanceFallsAsTheGapShrinks) {
  const uint16_t contactZ = Approach();
  ASSERT_TRUE(generator->SetAmplitude(5));
  ASSERT_TRUE(generator->SetFrequency(Resonance));
  auto afd = KelvoRef<IAFDAnalysis>::Take(connection->CreateAFDAnalysis());
  ASSERT_TRUE(afd);

  // Four rows from 24 nm above the surface towards 3 nm (the last row stops
  // a step short, near 7 nm), each a sweep across the resonance in 10 Hz steps.
  constexpr uint16_t rows = 4, points = 70;
  std::vector<int32_t> amplitude(rows * points), phase(rows * points);
  afd->SetDistance1(ZAtGap(contactZ, 24));
  afd->SetDistance2(ZAtGap(contactZ, 1.5));
  afd->SetPoints(rows);
  afd->SetStartFreq(Resonance + 200);
  afd->SetEndFreq(Resonance - 500);
  afd->SetFreqPoints(points);
  afd->SetMode(0);
  afd->SetAmplitudeBuffer(amplitude.data());
  afd->SetPhaseBuffer(phase.data());
  afd->Start(log.Handle(), 32767, 32767);
  EXPECT_EQ(log.Rows(), (std::vector<platform::WPARAM>{0, 1, 2, 3}));

  // The resonance is where the phase lag passes 90 degrees (code 1024).
  std::vector<double> resonance;
  for (int r = 0; r < rows; ++r) {
    const int32_t* lag = &phase[r * points];
    const auto above = std::find_if(lag, lag + points, [](int32_t code) { return code >= 1024; });
    ASSERT_NE(above, lag) << "row " << r;
    ASSERT_NE(above, lag + points) << "row " << r;
    const int j = static_cast<int>(above - lag);
    const double fraction = (1024.0 - lag[j - 1]) / (lag[j] - lag[j - 1]);
    resonance.push_back(Resonance - 500 + (j - 1 + fraction) * 10);
  }
  for (int r = 1; r < rows; ++r) EXPECT_LT(resonance[r], resonance[r - 1] - 10) << "row " << r;
  EXPECT_GT(resonance.front() - resonance.back(), 100);
  // The peak amplitude falls too, as the surface damps the cantilever.
  auto peak = [&](int r) { return *std::max_element(&amplitude[r * points], &amplitude[(r + 1) * points]); };
  EXPECT_LT(peak(rows - 1), peak(0));

  EXPECT_EQ(generator->GetFrequency(), Resonance);
  EXPECT_EQ(sim.PeekRegister(FeedbackModePort), 1u);
}

TEST_F(SimulatedMeasurementTest, AFDDriveRowsWaitForTheMotor) {
  sim.SetManualClock(1);
  ASSERT_TRUE(drives->SetDriveDelay(25));  // one step a millisecond
  ASSERT_TRUE(drives->SetMotor(0));
  auto afd = KelvoRef<IAFDAnalysis>::Take(connection->CreateAFDAnalysis());
  ASSERT_TRUE(afd);
  constexpr uint16_t rows = 3, points = 4, steps = 20;
  std::vector<int32_t> amplitude(rows * points), phase(rows * points);
  afd->SetPoints(rows);
  afd->SetStartFreq(Resonance - 100);
  afd->SetEndFreq(Resonance + 100);
  afd->SetFreqPoints(points);
  afd->SetMode(1);
  afd->SetDriveStep(steps);
  afd->SetDriveDir(2);  // away from the sample
  afd->SetAmplitudeBuffer(amplitude.data());
  afd->SetPhaseBuffer(phase.data());

  Worker worker([&] { return afd->Start(log.Handle(), 32767, 32767); });
  for (int r = 0; r < rows; ++r) {
    SCOPED_TRACE(r);
    // While the clock stands the motor does not move, and the run keeps
    // asking for the steps left without sweeping.
    const int asked = PortPackets(2, StepCountPort);
    ASSERT_TRUE(platform::PumpUntil([&] { return PortPackets(2, StepCountPort) >= asked + 3; }, 10000));
    EXPECT_EQ(PortPackets(1, FrequencyHighPort), r * (points + 1));
    EXPECT_EQ(log.Rows().size(), static_cast<size_t>(r));
    sim.AdvanceTime(steps + 5);
    ASSERT_TRUE(platform::PumpUntil([&] { return log.Rows().size() == static_cast<size_t>(r + 1); }, 10000));
  }
  ASSERT_TRUE(worker.Join());
  EXPECT_EQ(drives->GetStepCount(), 0);
  // Each row's sweep plus the restore at the end.
  EXPECT_EQ(PortPackets(1, FrequencyHighPort), rows * (points + 1) + 1);
}

}  // namespace
