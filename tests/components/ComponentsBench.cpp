#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "components/KvServiceFuncs.h"

using namespace KvC;

namespace {

void Gradient(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.MemoryRow(y);
    for (int x = 0; x < 3 * w; ++x) row[x] = uint8_t(x * 7 + y * 3);
  }
}

void BilinearScaling(benchmark::State& state) {
  TBitmap source, target;
  Gradient(source, 1024, 1024);
  const int size = int(state.range(0));
  target.SetPixelFormat(pf24bit);
  target.SetSize(size, size);
  for (auto _ : state) {
    DoBilinearInterpolation(&source, &target, double(size) / 1023, double(size) / 1023, 0, 0);
    benchmark::DoNotOptimize(target.MemoryRow(0));
  }
}
BENCHMARK(BilinearScaling)->Arg(800)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
