// Handing the layers of a multilayer run to the result container: the time
// for N layers of 128 x 128 with three channels each, and the longest the
// main thread goes without serving its events meanwhile.
#include <benchmark/benchmark.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "app/data/AFMData.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/measure/ViewTomography.h"
#include "components/KvMatrixImage.h"
#include "tests/support/ProgramFixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPoints = 128;

std::unique_ptr<TAFMData> MakeLayer() {
  auto layer = std::make_unique<TAFMData>(kPoints, kPoints);
  for (const char* name : {"Topography", "Deflection", "Lateral force"}) layer->NewChannel(kPoints, kPoints, name, 0);
  return layer;
}

// The container alone: N items added one after the other.
void BM_ContainerAdd(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  testkit::ApproachedProgram program(kPoints);
  std::unique_ptr<TAFMData> layer = MakeLayer();
  KvC::TBitmap picture;
  picture.SetSize(kPoints, kPoints);
  double longest = 0, seconds = 0;
  for (auto _ : state) {
    FMain->Container->LVCont->clear();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      const auto before = Clock::now();
      FMain->Container->AddScanItem(*layer, &picture);
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["ms_per_layer"] = seconds * 1000 / count / state.iterations();
  state.counters["longest_item_ms"] = longest;
}
BENCHMARK(BM_ContainerAdd)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A whole multilayer run of N layers of 4 x 4 through the main window,
// kept in the container at its end: the time from the start to the end of
// the task, and the longest the main thread went without serving its loop
// meanwhile (the program's goal: 200 ms at most).
void BM_MultilayerRunAndHandOver(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  testkit::ApproachedProgram program(4);
  FMain->AskTomographyParams = [count](TFMain::TTomographyRequest& request) {
    request.StartRatio = 0.9;
    request.EndRatio = 0.5;
    request.Layers = count;
    return true;
  };
  double seconds = 0, handOver = 0, longest = 0, longestHandingOver = 0;
  for (auto _ : state) {
    FMain->Container->LVCont->clear();
    std::optional<Clock::time_point> firstItem;
    const auto added = QObject::connect(FMain->Container->LVCont->model(), &QAbstractItemModel::rowsInserted,
                                        [&] { if (!firstItem) firstItem = Clock::now(); });
    auto last = Clock::now();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      const double stall = std::chrono::duration<double, std::milli>(now - last).count();
      longest = std::max(longest, stall);
      if (firstItem) longestHandingOver = std::max(longestHandingOver, stall);
      last = now;
    });
    beat.start(0);
    const auto start = Clock::now();
    FMain->ATomographyExecute();
    if (!FMain->ViewTomography) {
      state.SkipWithError("no viewer");
      return;
    }
    testkit::WaitUntil([] { return FMain->Task == taskNone; }, 3600000);
    const auto end = Clock::now();
    seconds += std::chrono::duration<double>(end - start).count();
    if (firstItem) handOver += std::chrono::duration<double>(end - *firstItem).count();
    QObject::disconnect(added);
    beat.stop();
    if (FMain->Container->LVCont->count() != count) state.SkipWithError("not every layer is in the container");
  }
  state.counters["run_and_end_s"] = seconds / state.iterations();
  state.counters["hand_over_ms_per_layer"] = handOver * 1000 / count / state.iterations();
  state.counters["longest_stall_ms"] = longest;
  state.counters["longest_stall_handing_over_ms"] = longestHandingOver;
}
BENCHMARK(BM_MultilayerRunAndHandOver)->Arg(250)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
