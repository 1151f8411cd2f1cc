#include <benchmark/benchmark.h>

#include "FixedMeasurer.h"

#include <QApplication>
#include <vector>

#include "components/KvMatrixImage.h"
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

// A palette lookup as the viewers use it: a fraction of the range to a colour.
void Palette(TObject*, int, int, int v, uint8_t& r, uint8_t& g, uint8_t& b) {
  const double t = (v & 0xFFFF) / 65535.0;
  r = uint8_t(255 * t);
  g = uint8_t(255 * (1 - t));
  b = uint8_t(128 * t);
}

std::vector<int> Matrix(int size) {
  std::vector<int> data(size_t(size) * size);
  for (size_t i = 0; i < data.size(); ++i) data[i] = int(i * 2654435761u >> 8);
  return data;
}

// Mapping a whole matrix through the palette and scaling it into an 800 x 800
// work area.
void MatrixMapAndScale(benchmark::State& state) {
  const int size = int(state.range(0));
  const std::vector<int> data = Matrix(size);
  TKvMatrixImage image;
  image.SetTextMeasurer(FixedExtent);
  image.SetUseBilinearInterpolation(state.range(1) != 0);
  image.OnGetValueColor = Palette;
  image.resize(813, 821);
  for (auto _ : state) {
    image.SetNewData(data.data(), size, size);
    image.Display();
  }
  state.counters["work"] = image.WorkRect().Width();
}
BENCHMARK(MatrixMapAndScale)->Args({1024, 0})->Args({1024, 1})->Args({4096, 0})->Args({4096, 1})->Unit(benchmark::kMillisecond);

// A live scan: one new line of a 1024-wide matrix mapped and carried into
// the scaled picture (the repaint of the window is not included).
void MatrixLineUpdate(benchmark::State& state) {
  const int size = 1024;
  const std::vector<int> data = Matrix(size);
  TKvMatrixImage image;
  image.SetTextMeasurer(FixedExtent);
  image.SetUseBilinearInterpolation(state.range(0) != 0);
  image.OnGetValueColor = Palette;
  image.resize(813, 821);
  image.SetNewData(data.data(), size, size);
  image.Display();
  int row = 0;
  for (auto _ : state) {
    image.UpdateDataRow(data.data(), size, size, row);
    row = (row + 1) % size;
  }
}
BENCHMARK(MatrixLineUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
