// The main of the program's benchmarks: an application object without a
// display, the platform's Qt binding, and boxes answered instead of waiting
// for an operator (each is written to standard error).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/MessageBox.h"
#include "platform/qt/QtBinding.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  platform::qt::Install();
  platform::SetBoxHandler([](const platform::BoxRequest& request) {
    std::fprintf(stderr, "box: %s\n", request.text.c_str());
    return platform::FirstButtonAnswer(request.buttons);
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
