// Saving and loading channels against plain buffered streams moving the same
// number of bytes, in the same run and on the same disk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/data/AFMData.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("tarndata-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string() + "/";
  }();
  return folder;
}

void FillChannel(TSPMData& channel, int32_t seed) {
  TChannelLock lock(channel);
  int32_t* values = channel.Values();
  for (size_t i = 0; i < channel.PointCount(); ++i) values[i] = static_cast<int32_t>((i * 7919 + seed) % 50000);
}

std::unique_ptr<TAFMData> MakeData(int size, int channels) {
  auto data = std::make_unique<TAFMData>(size, size);
  for (int index = 0; index < channels; ++index) FillChannel(*data->NewChannel(index, "c" + std::to_string(index)), index);
  return data;
}

// A buffered stream writing the file in place. The saves flush their file to
// the disk before they put it in place, so the synced form is their
// like-for-like baseline; the unsynced one shows what that flush costs.
void PlainWrite(const std::string& path, const std::vector<char>& bytes, bool sync) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fflush(out);
  if (sync) fsync(fileno(out));
  std::fclose(out);
}

void PlainRead(const std::string& path, std::vector<char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

constexpr int kChannelSize = 4096;
constexpr int kSetSize = 1024;
constexpr int kSetChannels = 10;

void BM_ChannelSave(benchmark::State& state) {
  auto data = MakeData(kChannelSize, 1);
  for (auto _ : state) benchmark::DoNotOptimize(data->Channel(0)->SaveToFile(Folder() + "channel.$$$"));
  state.SetBytesProcessed(state.iterations() * (512 + int64_t{kChannelSize} * kChannelSize * 2));
}

void BM_ChannelPlainWrite(benchmark::State& state) {
  std::vector<char> bytes(512 + size_t{kChannelSize} * kChannelSize * 2, 1);
  for (auto _ : state) PlainWrite(Folder() + "plain-channel", bytes, state.range(0) != 0);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_ChannelLoad(benchmark::State& state) {
  auto data = MakeData(kChannelSize, 1);
  data->Channel(0)->SaveToFile(Folder() + "load.$$$");
  TSPMData channel(0, 0, "c0", 0);
  for (auto _ : state) benchmark::DoNotOptimize(channel.LoadFromFile(Folder() + "load.$$$"));
  state.SetBytesProcessed(state.iterations() * (512 + int64_t{kChannelSize} * kChannelSize * 2));
}

void BM_ChannelPlainRead(benchmark::State& state) {
  std::vector<char> bytes(512 + size_t{kChannelSize} * kChannelSize * 2, 1);
  PlainWrite(Folder() + "plain-read", bytes, false);
  for (auto _ : state) PlainRead(Folder() + "plain-read", bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Ten channels of which the file keeps eight.
void BM_SetSave(benchmark::State& state) {
  auto data = MakeData(kSetSize, kSetChannels);
  for (auto _ : state) benchmark::DoNotOptimize(data->SaveToFile(Folder() + "set.spm"));
  state.SetBytesProcessed(state.iterations() * (224 + 8 * 336 + 8 * int64_t{kSetSize} * kSetSize * 2));
}

void BM_SetPlainWrite(benchmark::State& state) {
  std::vector<char> bytes(224 + 8 * 336 + 8 * size_t{kSetSize} * kSetSize * 2, 1);
  for (auto _ : state) PlainWrite(Folder() + "plain-set", bytes, state.range(0) != 0);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// A load and a plain read of the same number of bytes in turns, and a save
// and a synced plain write in turns, so that both of a pair see the same
// disk and cache; "ratio" is the channel's time over the plain one's.
void BM_ChannelLoadAgainstRead(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto data = MakeData(kChannelSize, 1);
  data->Channel(0)->SaveToFile(Folder() + "pair-load.$$$");
  std::vector<char> bytes(512 + size_t{kChannelSize} * kChannelSize * 2, 1);
  PlainWrite(Folder() + "pair-read", bytes, false);
  TSPMData channel(0, 0, "c0", 0);
  double loadSeconds = 0, readSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(channel.LoadFromFile(Folder() + "pair-load.$$$"));
    const auto t1 = Clock::now();
    PlainRead(Folder() + "pair-read", bytes);
    benchmark::DoNotOptimize(bytes.data());
    const auto t2 = Clock::now();
    loadSeconds += std::chrono::duration<double>(t1 - t0).count();
    readSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_ms"] = loadSeconds * 1e3 / n;
  state.counters["read_ms"] = readSeconds * 1e3 / n;
  state.counters["ratio"] = readSeconds > 0 ? loadSeconds / readSeconds : 0;
}

// A channel that is saved again unchanged knows its largest value; with
// "changed" set, a lock before each save (as a writer takes) makes every save
// find it again.
void BM_ChannelSaveAgainstWrite(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto data = MakeData(kChannelSize, 1);
  std::vector<char> bytes(512 + size_t{kChannelSize} * kChannelSize * 2, 1);
  double saveSeconds = 0, writeSeconds = 0;
  for (auto _ : state) {
    if (state.range(0) != 0) TChannelLock lock(*data->Channel(0));
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(data->Channel(0)->SaveToFile(Folder() + "pair-save.$$$"));
    const auto t1 = Clock::now();
    PlainWrite(Folder() + "pair-write", bytes, true);
    const auto t2 = Clock::now();
    saveSeconds += std::chrono::duration<double>(t1 - t0).count();
    writeSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["save_ms"] = saveSeconds * 1e3 / n;
  state.counters["write_ms"] = writeSeconds * 1e3 / n;
  state.counters["ratio"] = writeSeconds > 0 ? saveSeconds / writeSeconds : 0;
}

// A channel of a scan's size made, filled and freed, over and over, as Save
// all and reopening do with every item's channels.
void BM_ChannelMadeFilledFreed(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TSPMData channel(points, points, "Topography", 0);
    TChannelLock lock(channel);
    std::fill_n(channel.Values(), channel.PointCount(), 7);
    benchmark::DoNotOptimize(channel.Values());
  }
}

}  // namespace

BENCHMARK(BM_ChannelMadeFilledFreed)->ArgName("points")->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelPlainWrite)->ArgName("sync")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelLoadAgainstRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelSaveAgainstWrite)->ArgName("changed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetPlainWrite)->ArgName("sync")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
