// The result container's Save all inside the whole program, against the
// least work for its bytes done in the same run: reading the same temporary
// files and writing what Save all writes, synced, into as many files.
//
// Items of 512 x 512 points with six channels. CI runs one run of a few
// items; the operator's case of fifty items, in five runs, is
//   TARNWELL_SAVEALL_ITEMS=50 TARNWELL_SAVEALL_RUNS=5 container_bench
// Each run saves everything once and writes the reference right after; the
// counters give the fastest of the runs, since on a shared machine the
// fastest run is the one that says what the code costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/data/AFMData.h"
#include "app/data/SpmFiles.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/main/Program.h"
#include "components/KvCanvas.h"
#include "tests/support/ProgramFixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPoints = 512;
constexpr int kChannels = 6;

int FromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

std::unique_ptr<TAFMData> MakeScan() {
  static const char* const kNames[kChannels] = {"Topography",     "Deflection",     "Torsion",
                                                "Topography(bw)", "Deflection(bw)", "Torsion(bw)"};
  auto data = std::make_unique<TAFMData>(kPoints, kPoints);
  // Indexes 0..2 and their backward copies 5..7: six slots of the file.
  for (int k = 0; k < kChannels; ++k) data->NewChannel(kPoints, kPoints, kNames[k], k < 3 ? k : k + 2);
  return data;
}

void FillScan(TAFMData& data, int seed) {
  for (int k = 0; k < data.Count(); ++k) {
    TSPMData* channel = data.Channel(k);
    {
      TChannelLock lock(*channel);
      int32_t* values = channel->Values();
      for (std::size_t i = 0; i < channel->PointCount(); ++i)
        values[i] = static_cast<int32_t>((i * 7919 + static_cast<std::size_t>(seed * 31 + k)) % 50000);
    }
    channel->UpdateMinMax();
  }
}

bool ReadWhole(const std::string& path, std::vector<char>& bytes) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bytes.resize(static_cast<std::size_t>(fs::file_size(path)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(in, bytes.data() + done, bytes.size() - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(in);
  return done == bytes.size();
}

bool WriteSynced(const std::string& path, const char* bytes, std::size_t size) {
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(out, bytes + done, size - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  const bool ok = done == size && ::fsync(out) == 0;
  return ::close(out) == 0 && ok;
}

// The least work for what Save all does: every item's temporary files read,
// and per item one synced file of the multi-channel file's size (filter 1)
// or one synced copy per channel (filter 2).
bool Reference(TResultContainer& container, const std::string& folder, int filter) {
  std::vector<char> bytes;
  std::vector<char> item;
  for (int p = 0; p < container.LVCont->count(); ++p) {
    const TContInfoItem& info = *container.Item(p)->Info();
    // The multi-channel file keeps the same samples behind shorter headers.
    item.assign(tarndata::kSpm2001GeneralSize + kChannels * tarndata::kSpm2001ChannelSize, 0);
    for (int slot = 0; slot < kContSlots; ++slot) {
      if (info.files[slot].empty()) continue;
      if (!ReadWhole(info.files[slot], bytes)) return false;
      const std::string target = folder + "ref" + std::to_string(p) + "_" + std::to_string(slot);
      if (filter == 2 && !WriteSynced(target, bytes.data(), bytes.size())) return false;
      item.insert(item.end(), bytes.begin() + tarndata::kSpmHeaderSize, bytes.end());
    }
    if (filter == 1 && !WriteSynced(folder + "ref" + std::to_string(p) + ".spm", item.data(), item.size()))
      return false;
  }
  return true;
}

long MinorFaults() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The program with `count` items in its container, all scanned into `scan`
// as the scan viewer does, which keeps its data while it stays open; false
// when they did not all get there.
bool StartWithItems(int count, std::unique_ptr<TAFMData>& scan) {
  CreateProgram();
  FMain->showMaximized();
  testkit::WaitUntil([] { return FMain->isVisible(); }, 10000);
  KvC::TBitmap picture;
  picture.SetSize(kPoints, kPoints);
  scan = MakeScan();
  for (int p = 0; p < count; ++p) {
    FillScan(*scan, p);
    if (!FMain->Container->AddScanItem(*scan, &picture)) return false;
  }
  QApplication::processEvents();
  return true;
}

struct TRound {
  bool Ok = false;
  double SaveSeconds = 0;
  double ReferenceSeconds = 0;
  long Faults = 0;
  long RestGrowthKilobytes = 0;
};

// One operator's session: the program, its items, one Save all and the
// reference written right after it.
TRound SaveAllRound(int filter, int count, const std::string& out) {
  TRound round;
  fs::remove_all(out);
  fs::create_directories(out);
  std::unique_ptr<TAFMData> scan;
  if (StartWithItems(count, scan)) {
    TResultContainer& container = *FMain->Container;
    container.ExecuteSaveDialog = [&](TSaveChoice& choice) {
      choice.FileName = out + "s.spm";
      choice.FilterIndex = filter;
      return true;
    };
    const long restBefore = ResidentKilobytes();
    const long faultsBefore = MinorFaults();
    const auto start = Clock::now();
    container.MIContSaveAllClick();
    round.SaveSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    round.Faults = MinorFaults() - faultsBefore;
    round.RestGrowthKilobytes = ResidentKilobytes() - restBefore;
    const auto referenceStart = Clock::now();
    const bool referenceWritten = Reference(container, out, filter);
    round.ReferenceSeconds = std::chrono::duration<double>(Clock::now() - referenceStart).count();
    const std::string last = out + "s" + std::to_string(count - 1) + (filter == 1 ? ".spm" : "_Torsion(bw).spm");
    round.Ok = referenceWritten && fs::exists(last);
  }
  DestroyProgram();
  fs::remove_all(out);
  return round;
}

// Save all of every item, with the filter of the argument. Each round runs
// in a process of its own, forked before the program exists, as an
// operator's session starts: what one round leaves in the allocator would
// otherwise serve the next.
void BM_SaveAll(benchmark::State& state) {
  const int filter = static_cast<int>(state.range(0));
  const int count = FromEnvironment("TARNWELL_SAVEALL_ITEMS", 4);
  testkit::ProgramFolder program;
  const std::string out = program.Path() + "out/";
  double fastestSave = 1e30, fastestReference = 1e30, faults = 0, restGrowth = 0;
  for (auto _ : state) {
    int channel[2];
    if (pipe(channel) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(channel[0]);
      const TRound round = SaveAllRound(filter, count, out);
      const bool sent = write(channel[1], &round, sizeof round) == static_cast<ssize_t>(sizeof round);
      _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    TRound round;
    const bool received = child > 0 && read(channel[0], &round, sizeof round) == static_cast<ssize_t>(sizeof round);
    close(channel[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (!received || !round.Ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("Save all or its reference did not write every file");
      break;
    }
    state.SetIterationTime(round.SaveSeconds);
    fastestSave = std::min(fastestSave, round.SaveSeconds);
    fastestReference = std::min(fastestReference, round.ReferenceSeconds);
    faults += static_cast<double>(round.Faults);
    restGrowth += static_cast<double>(round.RestGrowthKilobytes);
  }
  const double runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["items"] = count;
  state.counters["fastest_save_all_ms"] = fastestSave * 1000;
  state.counters["fastest_reference_ms"] = fastestReference * 1000;
  state.counters["save_all_per_reference"] = fastestSave / fastestReference;
  // Pages Save all touched afresh: an item of six 1 MB channels is 1536.
  state.counters["page_faults_per_item"] = faults / runs / count;
  // What the program holds after Save all beyond what it held before.
  state.counters["rest_growth_kB"] = restGrowth / runs;
}
BENCHMARK(BM_SaveAll)
    ->ArgName("filter")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(FromEnvironment("TARNWELL_SAVEALL_RUNS", 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
