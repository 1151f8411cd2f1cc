// The result container inside the whole program, each action against the
// least work for its bytes done in the same run:
//  - Save all against reading the same temporary files and writing what
//    Save all writes, synced, into as many files;
//  - reopening an item, after it was open once, against reading its files,
//    and closing its viewer; and what the program holds at rest after it
//    opened and closed every item.
//
// Three mixes of items: every item 512 x 512 with six channels; 256 x 256
// and 512 x 512 in turns, as an overview and its zoom; and sizes cycling
// from 128 x 128 to 1024 x 1024 with one to eight channels. CI runs one run
// of a few items; the operator's case of fifty items (twenty to reopen), in
// several runs, is
//   TARNWELL_SAVEALL_ITEMS=50 TARNWELL_REOPEN_ITEMS=20 TARNWELL_SAVEALL_RUNS=7 container_bench
// Each run is an operator's session of its own, and Save all and its
// reference take turns at going first; the counters are medians over the
// runs, since on a shared machine a single run says little.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

int FromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2;
}

enum TMix { kUniform = 0, kAlternating = 1, kCycling = 2 };

struct TShape {
  int Points = 0;
  int Channels = 0;
  bool operator<(const TShape& other) const {
    return Points != other.Points ? Points < other.Points : Channels < other.Channels;
  }
};

TShape ShapeOf(int mix, int p) {
  switch (mix) {
    case kAlternating:
      return {p % 2 == 0 ? 256 : 512, 6};
    case kCycling:
      return {128 << (p % 4), p % 8 + 1};
    default:
      return {512, 6};
  }
}

// The scan's channels first: indexes 0..2 and their backward copies 5..7,
// then two more slots of the file.
std::unique_ptr<TAFMData> MakeScan(TShape shape) {
  static const char* const kNames[8] = {"Topography",     "Deflection",  "Torsion", "Topography(bw)",
                                        "Deflection(bw)", "Torsion(bw)", "Phase",   "Amplitude"};
  static const int kIndexes[8] = {0, 1, 2, 5, 6, 7, 3, 4};
  auto data = std::make_unique<TAFMData>(shape.Points, shape.Points);
  for (int k = 0; k < shape.Channels; ++k) data->NewChannel(shape.Points, shape.Points, kNames[k], kIndexes[k]);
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
    item.assign(tarndata::kSpm2001GeneralSize, 0);
    for (int slot = 0; slot < kContSlots; ++slot) {
      if (info.files[slot].empty()) continue;
      if (!ReadWhole(info.files[slot], bytes)) return false;
      const std::string target = folder + "ref" + std::to_string(p) + "_" + std::to_string(slot);
      if (filter == 2 && !WriteSynced(target, bytes.data(), bytes.size())) return false;
      item.insert(item.end(), tarndata::kSpm2001ChannelSize, 0);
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

// The program at rest: the matrices it freed a moment ago and kept for the
// next ones have gone back.
void WaitForRest() {
  testkit::WaitUntil([] { return tarndata::SpareBytes() == 0; }, 10000);
}

// The program with `count` items of `mix` in its container, each scanned
// into a data set of its shape that stays, as a scan viewer's does while it
// is open; false when they did not all get there. The temporary files are
// on the disk when it returns, as they are long before an operator saves.
bool StartWithItems(int mix, int count, std::map<TShape, std::unique_ptr<TAFMData>>& scans) {
  CreateProgram();
  FMain->showMaximized();
  testkit::WaitUntil([] { return FMain->isVisible(); }, 10000);
  for (int p = 0; p < count; ++p) {
    const TShape shape = ShapeOf(mix, p);
    std::unique_ptr<TAFMData>& scan = scans[shape];
    if (!scan) scan = MakeScan(shape);
    FillScan(*scan, p);
    KvC::TBitmap picture;
    picture.SetSize(shape.Points, shape.Points);
    if (!FMain->Container->AddScanItem(*scan, &picture)) return false;
  }
  QApplication::processEvents();
  ::sync();
  return true;
}

struct TSaveRound {
  bool Ok = false;
  double SaveSeconds = 0;
  double ReferenceSeconds = 0;
  long Faults = 0;
  long RestGrowthKilobytes = 0;
};

// One operator's session: the program, its items, one Save all and the
// reference written before or after it.
TSaveRound SaveAllRound(int mix, int filter, int count, bool referenceFirst, const std::string& out) {
  TSaveRound round;
  fs::remove_all(out);
  fs::create_directories(out);
  std::map<TShape, std::unique_ptr<TAFMData>> scans;
  if (StartWithItems(mix, count, scans)) {
    TResultContainer& container = *FMain->Container;
    container.ExecuteSaveDialog = [&](TSaveChoice& choice) {
      choice.FileName = out + "s.spm";
      choice.FilterIndex = filter;
      return true;
    };
    bool referenceWritten = true;
    auto reference = [&] {
      const auto start = Clock::now();
      referenceWritten = Reference(container, out, filter);
      round.ReferenceSeconds = Seconds(start);
    };
    if (referenceFirst) reference();
    const long restBefore = ResidentKilobytes();
    const long faultsBefore = MinorFaults();
    const auto start = Clock::now();
    container.MIContSaveAllClick();
    round.SaveSeconds = Seconds(start);
    round.Faults = MinorFaults() - faultsBefore;
    WaitForRest();
    round.RestGrowthKilobytes = ResidentKilobytes() - restBefore;
    if (!referenceFirst) reference();
    const std::string last = out + "s" + std::to_string(count - 1) + (filter == 1 ? ".spm" : "_Topography.spm");
    round.Ok = referenceWritten && fs::exists(last);
  }
  DestroyProgram();
  fs::remove_all(out);
  return round;
}

// Runs `round` in a process of its own, forked before the program exists,
// as an operator's session starts: what one round leaves in the allocator
// would otherwise serve the next. False when the child did not report.
template <typename TRound, typename Body>
bool InChild(TRound& result, Body round) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const TRound made = round();
    const bool sent = write(channel[1], &made, sizeof made) == static_cast<ssize_t>(sizeof made);
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  const bool received = child > 0 && read(channel[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  close(channel[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Save all of every item of the mix of the first argument, with the filter
// of the second.
void BM_SaveAll(benchmark::State& state) {
  const int mix = static_cast<int>(state.range(0));
  const int filter = static_cast<int>(state.range(1));
  const int count = FromEnvironment("TARNWELL_SAVEALL_ITEMS", 4);
  testkit::ProgramFolder program;
  const std::string out = program.Path() + "out/";
  std::vector<double> save, reference, ratio, faults, restGrowth;
  for (auto _ : state) {
    const bool referenceFirst = save.size() % 2 != 0;
    TSaveRound round;
    if (!InChild(round, [&] { return SaveAllRound(mix, filter, count, referenceFirst, out); }) || !round.Ok) {
      state.SkipWithError("Save all or its reference did not write every file");
      break;
    }
    state.SetIterationTime(round.SaveSeconds);
    save.push_back(round.SaveSeconds * 1000);
    reference.push_back(round.ReferenceSeconds * 1000);
    ratio.push_back(round.SaveSeconds / round.ReferenceSeconds);
    faults.push_back(static_cast<double>(round.Faults) / count);
    restGrowth.push_back(static_cast<double>(round.RestGrowthKilobytes));
  }
  state.counters["items"] = count;
  state.counters["save_all_ms"] = Median(save);
  state.counters["reference_ms"] = Median(reference);
  state.counters["save_all_per_reference"] = Median(ratio);
  // Pages Save all touched afresh: an item of six 1 MB channels is 1536.
  state.counters["page_faults_per_item"] = Median(faults);
  // What the program holds at rest after Save all beyond what it held before.
  state.counters["rest_growth_kB"] = Median(restGrowth);
}
BENCHMARK(BM_SaveAll)
    ->ArgNames({"mix", "filter"})
    ->ArgsProduct({{kUniform, kAlternating, kCycling}, {1, 2}})
    ->Iterations(FromEnvironment("TARNWELL_SAVEALL_RUNS", 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

struct TReopenRound {
  bool Ok = false;
  double FirstOpenMs = 0;
  double ReopenMs = 0;
  double ReadMs = 0;
  double CloseMs = 0;
  double ReopenFaults = 0;
  double RestMegabytes = 0;
  double RestGrowthMegabytes = 0;
};

// Opens item `p` as a double click does, the viewer painted; its frame, or
// null.
QMdiSubWindow* Open(TResultContainer& container, int p) {
  container.LVCont->setCurrentRow(p);
  const int before = static_cast<int>(FMain->MdiArea()->subWindowList().size());
  container.LVContDblClick();
  QApplication::processEvents();
  const QList<QMdiSubWindow*> frames = FMain->MdiArea()->subWindowList();
  return static_cast<int>(frames.size()) == before + 1 ? frames.last() : nullptr;
}

void Close(QMdiSubWindow* frame) {
  frame->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every item opened and closed once, then each reopened and closed again,
// its files read as the reference right before; the program's memory once
// it is at rest after all of it.
TReopenRound ReopenRound(int count) {
  TReopenRound round;
  std::map<TShape, std::unique_ptr<TAFMData>> scans;
  bool ok = StartWithItems(kUniform, count, scans);
  scans.clear();
  WaitForRest();
  const long restBefore = ResidentKilobytes();
  TResultContainer& container = *FMain->Container;
  std::vector<double> first, reopen, read, close, faults;
  std::vector<char> bytes;
  for (int pass = 0; ok && pass < 2; ++pass) {
    for (int p = 0; ok && p < count; ++p) {
      if (pass == 1) {
        const auto start = Clock::now();
        for (const std::string& file : container.Item(p)->Info()->files)
          if (!file.empty()) ok = ReadWhole(file, bytes) && ok;
        read.push_back(Seconds(start) * 1000);
      }
      const long faultsBefore = MinorFaults();
      const auto start = Clock::now();
      QMdiSubWindow* frame = Open(container, p);
      (pass == 0 ? first : reopen).push_back(Seconds(start) * 1000);
      if (pass == 1) faults.push_back(static_cast<double>(MinorFaults() - faultsBefore));
      ok = frame != nullptr && ok;
      if (!frame) break;
      const auto closing = Clock::now();
      Close(frame);
      close.push_back(Seconds(closing) * 1000);
    }
  }
  WaitForRest();
  round.Ok = ok;
  round.FirstOpenMs = Median(first);
  round.ReopenMs = Median(reopen);
  round.ReadMs = Median(read);
  round.CloseMs = Median(close);
  round.ReopenFaults = Median(faults);
  round.RestMegabytes = static_cast<double>(ResidentKilobytes()) / 1024;
  round.RestGrowthMegabytes = static_cast<double>(ResidentKilobytes() - restBefore) / 1024;
  DestroyProgram();
  return round;
}

// Items of 512 x 512 with six channels, opened from the container.
void BM_ReopenItem(benchmark::State& state) {
  const int count = FromEnvironment("TARNWELL_REOPEN_ITEMS", 4);
  testkit::ProgramFolder program;
  std::vector<double> first, reopen, read, ratio, close, faults, rest, restGrowth;
  for (auto _ : state) {
    TReopenRound round;
    if (!InChild(round, [&] { return ReopenRound(count); }) || !round.Ok) {
      state.SkipWithError("an item did not open");
      break;
    }
    state.SetIterationTime(round.ReopenMs / 1000);
    first.push_back(round.FirstOpenMs);
    reopen.push_back(round.ReopenMs);
    read.push_back(round.ReadMs);
    ratio.push_back(round.ReopenMs / round.ReadMs);
    close.push_back(round.CloseMs);
    faults.push_back(round.ReopenFaults);
    rest.push_back(round.RestMegabytes);
    restGrowth.push_back(round.RestGrowthMegabytes);
  }
  state.counters["items"] = count;
  state.counters["first_open_ms"] = Median(first);
  state.counters["reopen_ms"] = Median(reopen);
  state.counters["read_ms"] = Median(read);
  state.counters["reopen_per_read"] = Median(ratio);
  state.counters["close_ms"] = Median(close);
  state.counters["reopen_page_faults"] = Median(faults);
  // What the program holds at rest after opening and closing every item,
  // and beyond what it held before the first.
  state.counters["rest_MB"] = Median(rest);
  state.counters["rest_growth_MB"] = Median(restGrowth);
}
BENCHMARK(BM_ReopenItem)
    ->Iterations(FromEnvironment("TARNWELL_SAVEALL_RUNS", 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// A per-channel copy of Save all of a 4096 x 4096 channel's temporary file,
// against reading it and writing it synced, in turns.
void BM_ChannelCopyAgainstWrite(benchmark::State& state) {
  testkit::ProgramFolder folder;
  const std::string source = folder.Path() + "channel.$$$";
  std::vector<char> bytes(tarndata::kSpmHeaderSize + std::size_t{4096} * 4096 * 2, 1);
  if (!WriteSynced(source, bytes.data(), bytes.size())) {
    state.SkipWithError("no source");
    return;
  }
  std::vector<double> copy, reference, ratio;
  for (auto _ : state) {
    fs::remove(folder.Path() + "copy.spm");
    fs::remove(folder.Path() + "plain.spm");
    const auto start = Clock::now();
    if (contrules::CopyFileNoReplace(source, folder.Path() + "copy.spm") != contrules::CopyResult::Copied) {
      state.SkipWithError("not copied");
      break;
    }
    const double copied = Seconds(start);
    const auto referenceStart = Clock::now();
    if (!ReadWhole(source, bytes) || !WriteSynced(folder.Path() + "plain.spm", bytes.data(), bytes.size())) {
      state.SkipWithError("no reference");
      break;
    }
    const double written = Seconds(referenceStart);
    state.SetIterationTime(copied);
    copy.push_back(copied * 1000);
    reference.push_back(written * 1000);
    ratio.push_back(copied / written);
  }
  state.counters["copy_ms"] = Median(copy);
  state.counters["reference_ms"] = Median(reference);
  state.counters["copy_per_reference"] = Median(ratio);
}
BENCHMARK(BM_ChannelCopyAgainstWrite)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
