// A whole scan through the program, the viewer drawing every line, against
// the device library's scan alone in the same process; and what one line
// costs the viewer early and late in the picture. Simulated controller at
// time scale 0.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QAction>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <vector>

#include "app/main/Main.h"
#include "app/main/Program.h"
#include "app/measure/ViewAFMData.h"
#include "platform/Messages.h"
#include "tests/support/ProgramFixture.h"

namespace {

using Clock = std::chrono::steady_clock;



void BM_LibraryScan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  testkit::ApproachedProgram program(n);
  int64_t lines = 0;
  HWND window = platform::CreateWindowHandle([&](platform::UINT message, platform::WPARAM, platform::LPARAM) {
    if (message == WM_SCAN_LINE) ++lines;
    return platform::LRESULT{0};
  });
  std::vector<int32_t> b0(static_cast<size_t>(n) * n), b1(b0.size()), b2(b0.size());
  double seconds = 0;
  for (auto _ : state) {
    lines = 0;
    const auto start = Clock::now();
    HwScanning->ScanMatrix(window, 0, 0, 65535, 65535, n, n, 0, mdStatic, false, b0.data(), b1.data(), b2.data(),
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, HwStatus);
    testkit::WaitUntil([&] { return lines >= n; }, 600000);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  platform::DestroyWindowHandle(window);
  state.counters["lines_per_s"] = static_cast<double>(n) * state.iterations() / seconds;
}
BENCHMARK(BM_LibraryScan)->Arg(512)->Arg(2048)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ViewerScan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  testkit::ApproachedProgram program(n);
  double seconds = 0;
  TFViewAFMData* viewer = nullptr;
  for (auto _ : state) {
    const auto start = Clock::now();
    FMain->AScanMatrix->trigger();
    viewer = qobject_cast<TFViewAFMData*>(FMain->ViewAFMData);
    if (!viewer) {
      state.SkipWithError("no viewer");
      return;
    }
    testkit::WaitUntil([&] { return viewer->Finished; }, 600000);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["lines_per_s"] = static_cast<double>(n) * state.iterations() / seconds;
  // One line's handling (offsets, tilt, drawing, profile) early and late in
  // the picture: it must not grow with the lines already drawn.
  viewer->Finished = false;
  auto lineCost = [&](int line) {
    const int repeats = 50;
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i) viewer->LineDone(line);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats;
  };
  const double early = lineCost(5);
  const double late = lineCost(500);
  viewer->Finished = true;
  state.counters["line5_us"] = early;
  state.counters["line500_us"] = late;
  state.counters["late_to_early"] = late / early;
}
BENCHMARK(BM_ViewerScan)->Arg(512)->Arg(2048)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

// The program's memory over 100 scans in a row, with the result container
// in use and without it: what the 10th scan left against what the 100th did.
void BM_MemoryOver100Scans(benchmark::State& state) {
  testkit::ApproachedProgram program(64);
  FMain->UseContainer = state.range(0) != 0;
  auto scan = [] {
    FMain->AScanMatrix->trigger();
    auto* viewer = qobject_cast<TFViewAFMData*>(FMain->ViewAFMData);
    return viewer && testkit::WaitUntil([&] { return viewer->Finished; }, 60000);
  };
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i)
      if (!scan()) state.SkipWithError("a scan did not end");
    const double after10 = ResidentMiB();
    for (int i = 10; i < 100; ++i)
      if (!scan()) state.SkipWithError("a scan did not end");
    const double after100 = ResidentMiB();
    state.counters["rss_after_10_MiB"] = after10;
    state.counters["rss_after_100_MiB"] = after100;
  }
}
BENCHMARK(BM_MemoryOver100Scans)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
