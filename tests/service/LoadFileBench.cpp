// Loading a HEX file into the console's Download memo: the largest files it
// takes, and one far beyond them, which it refuses without reading.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "tools/service/HexFile.h"
#include "tools/service/ServiceCommands.h"
#include "tools/service/ServiceLink.h"

namespace {

// 64 KiB of program in records of one byte each, CR LF line ends.
std::string SingleByteRecords() {
  std::string text;
  char line[32];
  for (uint32_t a = 0; a < 0x10000; ++a) {
    const auto sum = static_cast<uint8_t>(-(1 + (a >> 8) + (a & 0xFF) + 0x5A));
    std::snprintf(line, sizeof line, ":01%04X005A%02X\r\n", static_cast<unsigned>(a), sum);
    text += line;
  }
  return text + ":00000001FF\r\n";
}

// One record among blank lines, `lines` in all.
std::string BlankLines(size_t lines) {
  std::string text = ":0100000001FE\n";
  text.append(lines - 2, '\n');
  return text + ":00000001FF\n";
}

void Load(benchmark::State& state, const std::string& content) {
  QTemporaryDir folder;
  const QString path = folder.filePath("program.hex");
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(content.data(), static_cast<qint64>(content.size()));
  file.close();
  pindrel::TFServiceCommands console(pindrel::BasicCommand());
  auto* memo = console.findChild<QPlainTextEdit*>("MDownloadCode");
  for (auto _ : state) {
    const bool loaded = console.LoadFile(path);
    benchmark::DoNotOptimize(loaded);
    state.PauseTiming();
    memo->clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
}

void BM_LoadSingleByteRecords(benchmark::State& state) { Load(state, SingleByteRecords()); }
void BM_LoadBlankLinesUpToTheBound(benchmark::State& state) { Load(state, BlankLines(pindrel::kMaxHexFileLines)); }
void BM_RefuseTwiceTheLines(benchmark::State& state) { Load(state, BlankLines(2 * pindrel::kMaxHexFileLines)); }
void BM_RefuseTwentyMegabytes(benchmark::State& state) { Load(state, BlankLines(20u << 20)); }

BENCHMARK(BM_LoadSingleByteRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBlankLinesUpToTheBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseTwiceTheLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseTwentyMegabytes)->Unit(benchmark::kMillisecond);

}  // namespace
