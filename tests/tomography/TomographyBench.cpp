// A 256 x 256 scan of 5 layers through the program, the viewer drawing every
// line, against the device library's multilayer scan alone in the same
// process; and what one line costs the viewer early and late in the layer.
// Simulated controller at time scale 0.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "app/main/Main.h"
#include "app/main/Program.h"
#include "app/measure/ViewTomography.h"
#include "platform/Messages.h"
#include "tests/support/ProgramFixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPoints = 256;
constexpr int kLayers = 5;



void BM_LibraryTomography(benchmark::State& state) {
  testkit::ApproachedProgram program(kPoints);
  int64_t lines = 0;
  HWND window = platform::CreateWindowHandle([&](platform::UINT message, platform::WPARAM, platform::LPARAM) {
    if (message == WM_SCAN_LINE) ++lines;
    return platform::LRESULT{0};
  });
  const size_t size = static_cast<size_t>(kPoints) * kPoints;
  std::vector<std::vector<int32_t>> store(3 * kLayers, std::vector<int32_t>(size));
  std::vector<int32_t*> arrays[5];
  for (int c = 0; c < 5; ++c)
    for (int l = 0; l < kLayers; ++l) arrays[c].push_back(c < 3 ? store[c * kLayers + l].data() : nullptr);
  double seconds = 0;
  for (auto _ : state) {
    lines = 0;
    const auto start = Clock::now();
    HwScanning->ScanTomography(window, kLayers, 0, 0, 65535, 65535, kPoints, kPoints, 0, mdStatic, arrays[0].data(),
                               arrays[1].data(), arrays[2].data(), arrays[3].data(), arrays[4].data(), 58981, 32767);
    testkit::WaitUntil([&] { return lines >= kPoints * kLayers; }, 600000);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  platform::DestroyWindowHandle(window);
  state.counters["layer_lines_per_s"] = static_cast<double>(kPoints) * kLayers * state.iterations() / seconds;
}
BENCHMARK(BM_LibraryTomography)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ViewerTomography(benchmark::State& state) {
  testkit::ApproachedProgram program(kPoints);
  FMain->AskTomographyParams = [](TFMain::TTomographyRequest& request) {
    request.StartRatio = 0.9;
    request.EndRatio = 0.5;
    request.Layers = kLayers;
    return true;
  };
  double seconds = 0;
  TFViewTomography* viewer = nullptr;
  for (auto _ : state) {
    const auto start = Clock::now();
    FMain->ATomographyExecute();
    viewer = qobject_cast<TFViewTomography*>(FMain->ViewTomography);
    if (!viewer) {
      state.SkipWithError("no viewer");
      return;
    }
    testkit::WaitUntil([&] { return viewer->Idle; }, 600000);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["layer_lines_per_s"] = static_cast<double>(kPoints) * kLayers * state.iterations() / seconds;
  state.counters["full_redraws"] = viewer->FullRedraws();
  // One line of the shown layer early and late in the picture: the cost must
  // not grow with the lines already drawn.
  auto lineCost = [&](int line) {
    const int repeats = 50;
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i) viewer->ScanLine(line + (i & 1), 0);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats;
  };
  const double early = lineCost(5);
  const double late = lineCost(240);
  state.counters["line5_us"] = early;
  state.counters["line240_us"] = late;
  state.counters["late_to_early"] = late / early;
}
BENCHMARK(BM_ViewerTomography)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
