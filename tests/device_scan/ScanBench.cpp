// A 512 x 512 scan on the simulated controller at time scale 0: host CPU per
// line, lines a second, and how much of a line the command layer takes; and
// a small scan at the instrument's pace against the time its points ask for.
// Everything runs in this process: the scan, the command layer and the
// simulated controller behind the driver entries.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "tests/device_scan/ScanTestSupport.h"
#include "tests/device_scan/SimulatedController.h"

namespace {

double CpuMs(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The controller the benchmarks share. It closes its link through the
// simulator's entries, so `main` ends it while the simulator still stands:
// left to the end of the process it would go after the simulator.
std::unique_ptr<scantest::SimulatedController> sim;
bool simFlat = false, simRealPace = false;

// The simulated controller with the shipped sample, or with a flat one
// (every surface feature off): the flat scan is the yardstick of what the
// sample's own model costs. One simulator serves the process, so asking for
// the other sample or pace starts the controller afresh. `realPace`: time
// scale 1, the controller takes the time of its points.
scantest::SimulatedController& Controller(bool flat = false, bool realPace = false) {
  if (sim && simFlat == flat && simRealPace == realPace) return *sim;
  sim.reset();
  simFlat = flat;
  simRealPace = realPace;
  sim = std::make_unique<scantest::SimulatedController>();
  std::ifstream shipped(platform::ExeDir() + "bulk.ini");
  std::stringstream bulkIni;
  bulkIni << shipped.rdbuf();
  std::string settings =
      scantest::WithKeys(bulkIni.str(), "Simulation", {{"TimeScale", realPace ? "1" : "0"}, {"PointTimeUs", "500"}});
  if (flat)
    settings = scantest::WithKeys(settings, "Sample",
                                  {{"Terraces", "0"}, {"Grains", "0"}, {"Particles", "0"}, {"TiltX", "0"}, {"TiltY", "0"}});
  // No pause after a pass: the figures are the host's own work.
  const std::string error = sim->Start(settings, {{"FreeUSBTimeAtScanning", "0"}});
  if (!error.empty() || !sim->Approach()) std::abort();
  return *sim;
}

// Thread CPU time at the first point of every line, taken by the correction
// callback on the scanning thread.
struct LineClock {
  int32_t pointsPerLine = 0;
  int32_t point = 0;
  std::vector<double> starts;
};

void Stamp(void* data, uint16_t*, uint16_t*, bool, bool) {
  auto* clock = static_cast<LineClock*>(data);
  if (clock->point++ % clock->pointsPerLine == 0) clock->starts.push_back(CpuMs(CLOCK_THREAD_CPUTIME_ID));
}

void BM_ScanMatrix(benchmark::State& state) {
  scantest::SimulatedController& sim = Controller(state.range(2) != 0);
  const int32_t nx = static_cast<int32_t>(state.range(0)), ny = static_cast<int32_t>(state.range(1));
  scantest::Channels channels(nx, ny);
  LineClock clock;
  clock.pointsPerLine = nx + 1;
  sim.scanning->SetCorrectionCallback(Stamp, &clock);
  double cpu = 0, firstLines = 0, lastLines = 0;
  int64_t lines = 0;
  for (auto _ : state) {
    clock.point = 0;
    clock.starts.clear();
    const double cpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    scantest::Scan(sim.scanning.get(), sim.window, 0, 0, 65535, 65535, nx, ny, 0, mdStatic, false, channels);
    cpu += CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    lines += ny;
    // Scanning thread's CPU over the first and the last 64 lines.
    const size_t n = clock.starts.size();
    if (n > 129) {
      firstLines += clock.starts[64] - clock.starts[0];
      lastLines += clock.starts[n - 1] - clock.starts[n - 65];
    }
    state.PauseTiming();
    platform::PumpMessages();
    state.ResumeTiming();
  }
  sim.scanning->SetCorrectionCallback(nullptr, nullptr);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["process_cpu_us/line"] = cpu * 1e3 / lines;
  if (firstLines > 0) {
    state.counters["first64_cpu_us/line"] = firstLines * 1e3 / (64.0 * state.iterations());
    state.counters["last64_cpu_us/line"] = lastLines * 1e3 / (64.0 * state.iterations());
  }
}
// The third argument 1 scans the flat sample: lines/s of the shipped sample
// over lines/s of the flat one is the share the sample's model leaves.
BENCHMARK(BM_ScanMatrix)
    ->ArgNames({"nx", "ny", "flat"})
    ->Args({512, 64, 0})
    ->Args({512, 512, 0})
    ->Args({512, 512, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 64 x 8 scan at the instrument's pace with a point delay of 0 and of 245
// us: the time a line takes against the time its 65 points ask for (500 us
// each plus the delay). What the operator sees of scan times on the
// simulated controller holds on an instrument only when the first is never
// below the second.
void BM_ScanAtInstrumentPace(benchmark::State& state) {
  scantest::SimulatedController& sim = Controller(false, true);
  constexpr int32_t nx = 64, ny = 8;
  const auto delay = static_cast<uint16_t>(state.range(0));
  scantest::Channels channels(nx, ny);
  sim.scanning->SetPointDelay(delay);
  int64_t lines = 0;
  double scanMs = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    scantest::Scan(sim.scanning.get(), sim.window, 0, 0, 65535, 65535, nx, ny, 0, mdStatic, false, channels);
    scanMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    lines += ny;
    state.PauseTiming();
    platform::PumpMessages();
    state.ResumeTiming();
  }
  sim.scanning->SetPointDelay(0);
  state.counters["ms/line"] = scanMs / static_cast<double>(lines);
  state.counters["points_ms/line"] = (nx + 1) * (500.0 + delay) / 1000;
}
BENCHMARK(BM_ScanAtInstrumentPace)->ArgName("delay_us")->Arg(0)->Arg(245)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transfers of one 512-point line on their own: the same trajectory
// write and sample read through IBasicCommand, without the scan around them
// (and without the start, in which the simulated controller computes the
// line).
void BM_LineCommands(benchmark::State& state) {
  scantest::SimulatedController& sim = Controller();
  IBasicCommand* command = sim.connection->GetBasicCommand();
  const int32_t points = 513, words = 4;
  std::vector<uint8_t> trajectory(6 * points), samples(2 * words * (points - 1));
  for (int32_t i = 0; i < points; ++i) {
    const uint16_t x = static_cast<uint16_t>(i * 127);
    trajectory[6 * i] = static_cast<uint8_t>(x >> 8);
    trajectory[6 * i + 1] = static_cast<uint8_t>(x);
  }
  double cpu = 0;
  for (auto _ : state) {
    const double cpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    command->WriteMemory(0, static_cast<uint16_t>(trajectory.size()), trajectory.data());
    command->ReadMemory(static_cast<uint16_t>(trajectory.size() + 2 * words), static_cast<uint16_t>(samples.size()),
                        samples.data());
    cpu += CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  }
  state.counters["process_cpu_us/line"] = cpu * 1e3 / state.iterations();
}
BENCHMARK(BM_LineCommands)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sim.reset();
  return 0;
}
