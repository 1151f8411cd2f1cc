#include <benchmark/benchmark.h>

#include "FixedMeasurer.h"

#include <QApplication>
#include <chrono>
#include <cstdlib>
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

// The same picture made by hand, as the yardstick of the component: every
// sample coloured through the same kind of callback (a std::function call per
// sample) into a 24-bit picture, which is then scaled by nearest neighbour
// into a work area of the given size.
void PaletteLoop(const std::vector<int>& data, int size, int workWidth, int workHeight, const TKvGetValueColorEvent& palette,
                 std::vector<uint8_t>& mapped, std::vector<uint8_t>& scaled, std::vector<int>& columns) {
  for (int y = 0; y < size; ++y) {
    uint8_t* row = mapped.data() + size_t(3) * size * y;
    const int* samples = data.data() + size_t(size) * y;
    for (int x = 0; x < size; ++x) {
      uint8_t r = 0, g = 0, b = 0;
      palette(nullptr, x, y, samples[x], r, g, b);
      row[3 * x] = b;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
    }
  }
  for (int tx = 0; tx < workWidth; ++tx) columns[size_t(tx)] = 3 * int(int64_t(tx) * size / workWidth);
  for (int ty = 0; ty < workHeight; ++ty) {
    const uint8_t* in = mapped.data() + size_t(3) * size * size_t(int64_t(ty) * size / workHeight);
    uint8_t* out = scaled.data() + size_t(3) * workWidth * ty;
    for (int tx = 0; tx < workWidth; ++tx) {
      const uint8_t* p = in + columns[size_t(tx)];
      out[3 * tx] = p[0];
      out[3 * tx + 1] = p[1];
      out[3 * tx + 2] = p[2];
    }
  }
}

// The component's whole picture (new data mapped, frame, scaling, copy to
// the window's surface) and the hand-made loop, taken in turns in every
// iteration so that both see the same machine; "ratio" is component / loop.
void MatrixRenderAgainstLoop(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int size = 1024;
  const std::vector<int> data = Matrix(size);
  TKvMatrixImage image;
  image.SetTextMeasurer(FixedExtent);
  image.SetUseBilinearInterpolation(state.range(0) != 0);
  image.OnGetValueColor = Palette;
  image.resize(813, 821);
  image.SetNewData(data.data(), size, size);
  image.Display();
  const int workWidth = image.WorkRect().Width(), workHeight = image.WorkRect().Height();
  const TKvGetValueColorEvent palette = Palette;
  std::vector<uint8_t> mapped(size_t(3) * size * size), scaled(size_t(3) * workWidth * workHeight);
  std::vector<int> columns(static_cast<size_t>(workWidth));
  double componentSeconds = 0, loopSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    image.SetNewData(data.data(), size, size);
    image.Display();
    const auto t1 = Clock::now();
    PaletteLoop(data, size, workWidth, workHeight, palette, mapped, scaled, columns);
    benchmark::DoNotOptimize(scaled.data());
    const auto t2 = Clock::now();
    componentSeconds += std::chrono::duration<double>(t1 - t0).count();
    loopSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["component_ms"] = componentSeconds * 1e3 / n;
  state.counters["loop_ms"] = loopSeconds * 1e3 / n;
  state.counters["ratio"] = loopSeconds > 0 ? componentSeconds / loopSeconds : 0;
  state.counters["work"] = workWidth;
}
BENCHMARK(MatrixRenderAgainstLoop)->ArgName("bilinear")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
  // Without a display as the program's other benchmarks run, unless told otherwise.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
