// Start-up to the first shown main window, the end of the program, and what
// the idle program costs, on the simulated controller.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>
#include <cstdlib>

#include "app/main/Main.h"
#include "app/main/Program.h"
#include "tests/support/ProgramFixture.h"

namespace {

double ProcessCpuSeconds() {
  timespec now {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

bool Shown() { return FMain && FMain->windowHandle() && FMain->windowHandle()->isExposed(); }

void Show() {
  FMain->showMaximized();
  testkit::WaitUntil(Shown, 10000);
}

void BM_StartToFirstShownWindow(benchmark::State& state) {
  testkit::ProgramFolder folder;
  for (auto _ : state) {
    CreateProgram();
    Show();
    state.PauseTiming();
    if (!Shown()) state.SkipWithError("the main window was not shown");
    DestroyProgram();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToFirstShownWindow)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_Shutdown(benchmark::State& state) {
  testkit::ProgramFolder folder;
  for (auto _ : state) {
    state.PauseTiming();
    CreateProgram();
    Show();
    state.ResumeTiming();
    DestroyProgram();
  }
}
BENCHMARK(BM_Shutdown)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The program as an operator leaves it: the simulated controller at its real
// pace, the status thread reading every 100 ms, nothing measuring.
void BM_IdleCpu20s(benchmark::State& state) {
  testkit::ProgramFolder folder(1);
  CreateProgram();
  Show();
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = clock.elapsed() / 1000.0;
    state.counters["cpu_percent_of_a_core"] = 100.0 * (ProcessCpuSeconds() - before) / wall;
  }
  DestroyProgram();
}
BENCHMARK(BM_IdleCpu20s)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
