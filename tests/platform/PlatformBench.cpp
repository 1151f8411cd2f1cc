// Costs of the calls that forms make by the hundred: a settings read (one
// stat of the file to notice other writers) and the number conversions of
// labels and edits.
#include <benchmark/benchmark.h>

#include "TempFolder.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"

namespace {

void IniReadString(benchmark::State& state) {
  TempFolder folder;
  std::string text = "[Main]\n";
  for (int k = 0; k < 200; ++k) text += "Key" + std::to_string(k) + "=" + std::to_string(k * 7) + "\n";
  WriteWholeFile(folder.File("bench.ini"), text);
  platform::IniFile ini(folder.File("bench.ini"));
  for (auto _ : state) benchmark::DoNotOptimize(ini.ReadInteger("main", "key150", 0));
}
BENCHMARK(IniReadString);

void IniWriteString(benchmark::State& state) {
  TempFolder folder;
  platform::IniFile ini(folder.File("bench.ini"));
  int value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ini.WriteInteger("Main", "Counter", ++value));
}
BENCHMARK(IniWriteString);

void FloatToStrGeneral(benchmark::State& state) {
  double value = 1234.5678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::FloatToStr(value));
    value += 0.001;
  }
}
BENCHMARK(FloatToStrGeneral);

void FloatToStrFixed(benchmark::State& state) {
  double value = 0.125;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::FloatToStrF(value, platform::FloatFormat::Fixed, 7, 2));
    value += 0.001;
  }
}
BENCHMARK(FloatToStrFixed);

void StrToFloatText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::StrToFloatDef("-1234.5678E-3", 0));
}
BENCHMARK(StrToFloatText);

}  // namespace

BENCHMARK_MAIN();
