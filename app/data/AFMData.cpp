#include "app/data/AFMData.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <new>

#include "app/data/DataCalibration.h"
#include "platform/MessageBox.h"

namespace {

void ShowLockError() { platform::MessageBox(nullptr, "Lock data", "Error", platform::BoxIcon::Error); }

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Matrices from this size on are mapped on their own rather than taken from
// the heap: one that is freed can go back to the system whatever the heap
// holds around it, so loading and dropping results never leaves the program
// holding more than it did.
constexpr std::size_t kMappedBlock = std::size_t{256} << 10;
// How long a freed matrix waits for the next one of about its size.
constexpr std::chrono::seconds kSpareLife{1};

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Fresh zero pages of a length in whole pages, filled in by the system at
// once: page by page, each first touch costs a fault, and all of them
// together more than reading the matrix's file. From 2 MB on they are 2 MB
// aligned and marked for huge pages, which take a fault for 512 pages.
int32_t* MapFresh(std::size_t length) {
  if (length < kHugePage) {
    void* raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return raw == MAP_FAILED ? nullptr : static_cast<int32_t*>(raw);
  }
  const std::size_t reserved = length + kHugePage;
  void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + reserved;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  madvise(reinterpret_cast<void*>(aligned), length, MADV_POPULATE_WRITE);
#endif
  return reinterpret_cast<int32_t*>(aligned);
}

// Mapped matrices freed a moment ago. The next matrix that fits one takes it
// rather than fresh pages: Save all reads every item into the memory of the
// items before, whatever their sizes, and an item opened again takes the
// memory of the one just closed. What nothing took for kSpareLife goes back
// to the system from a thread of its own, so that closing a window does not
// wait for it, and the program at rest holds only what it shows.
class TSpares {
 public:
  static TSpares& Instance() {
    // Never destroyed: its thread may be waiting when the program ends.
    static TSpares* const spares = new TSpares;
    return *spares;
  }

  // The smallest kept block of `length` bytes up to twice that, whose
  // mapped length goes to `capacity`; nullptr when none fits. A larger one
  // would hold memory for nothing for as long as the matrix lives.
  int32_t* Take(std::size_t length, std::size_t& capacity) {
    std::lock_guard<std::mutex> guard(Mutex);
    auto best = Kept.end();
    for (auto spare = Kept.begin(); spare != Kept.end(); ++spare)
      if (spare->Capacity >= length && spare->Capacity / 2 <= length &&
          (best == Kept.end() || spare->Capacity <= best->Capacity))
        best = spare;
    if (best == Kept.end()) return nullptr;
    int32_t* block = best->Block;
    capacity = best->Capacity;
    KeptBytes -= capacity;
    Kept.erase(best);
    return block;
  }

  void Keep(int32_t* block, std::size_t capacity) {
    {
      std::lock_guard<std::mutex> guard(Mutex);
      if (Releasing || StartReleasing()) {
        Kept.push_back({block, capacity, Clock::now()});
        KeptBytes += capacity;
        if (Kept.size() == 1) Wake.notify_one();
        return;
      }
    }
    munmap(block, capacity);
  }

  // True when anything was given back.
  bool GiveBackAll() {
    std::vector<TSpare> all;
    {
      std::lock_guard<std::mutex> guard(Mutex);
      all.swap(Kept);
    }
    for (const TSpare& spare : all) munmap(spare.Block, spare.Capacity);
    std::lock_guard<std::mutex> guard(Mutex);
    for (const TSpare& spare : all) KeptBytes -= spare.Capacity;
    return !all.empty();
  }

  std::size_t Bytes() {
    std::lock_guard<std::mutex> guard(Mutex);
    return KeptBytes;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct TSpare {
    int32_t* Block;
    std::size_t Capacity;
    Clock::time_point Since;
  };

  TSpares() {
    // A child process has no releasing thread, whatever its parent had, and
    // nothing waits on the condition there.
    pthread_atfork([] { Instance().Mutex.lock(); }, [] { Instance().Mutex.unlock(); },
                   [] {
                     TSpares& spares = Instance();
                     spares.Releasing = false;
                     new (&spares.Wake) std::condition_variable;
                     spares.Mutex.unlock();
                   });
  }

  // Under the lock; false when no thread could be started, and nothing can
  // be kept then. The thread needs little stack, and allocates nothing, so
  // that it adds no memory pool of its own to the program.
  bool StartReleasing() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, std::size_t{64} << 10);
    pthread_t thread;
    Releasing = pthread_create(
                    &thread, &attributes,
                    [](void* spares) -> void* {
                      static_cast<TSpares*>(spares)->ReleaseAged();
                      return nullptr;
                    },
                    this) == 0;
    pthread_attr_destroy(&attributes);
    return Releasing;
  }

  // The releasing thread, for as long as the program runs.
  [[noreturn]] void ReleaseAged() {
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
      if (Kept.empty()) {
        Wake.wait(lock);
        continue;
      }
      const TSpare oldest = Kept.front();
      if (Clock::now() < oldest.Since + kSpareLife) {
        Wake.wait_until(lock, oldest.Since + kSpareLife);
        continue;
      }
      Kept.erase(Kept.begin());
      lock.unlock();
      munmap(oldest.Block, oldest.Capacity);
      lock.lock();
      // Counted until it is gone.
      KeptBytes -= oldest.Capacity;
    }
  }

  std::mutex Mutex;
  std::condition_variable Wake;
  std::vector<TSpare> Kept;  // oldest first
  std::size_t KeptBytes = 0;
  bool Releasing = false;  // the thread runs
};

}  // namespace

void tarndata::TFreeBlock::operator()(int32_t* block) const {
  if (MappedBytes != 0)
    TSpares::Instance().Keep(block, MappedBytes);
  else
    std::free(block);
}

tarndata::TBlock tarndata::NewBlock(std::size_t count, bool zeroed) {
  if (count == 0) return nullptr;
  const std::size_t bytes = count * sizeof(int32_t);
  if (bytes < kMappedBlock)
    return TBlock(static_cast<int32_t*>(zeroed ? std::calloc(count, sizeof(int32_t)) : std::malloc(bytes)));
  const std::size_t length = (bytes + PageSize() - 1) / PageSize() * PageSize();
  std::size_t capacity = 0;
  if (int32_t* spare = TSpares::Instance().Take(length, capacity)) {
    // What the matrix before held never shows through.
    if (zeroed) std::memset(spare, 0, bytes);
    return TBlock(spare, TFreeBlock{capacity});
  }
  int32_t* fresh = MapFresh(length);
  // Memory kept for later must not make a matrix fail now.
  if (fresh == nullptr && TSpares::Instance().GiveBackAll()) fresh = MapFresh(length);
  return TBlock(fresh, TFreeBlock{fresh != nullptr ? length : 0});
}

std::size_t tarndata::SpareBytes() { return TSpares::Instance().Bytes(); }

TSPMData::BlockPtr TSPMData::Allocate(std::size_t count, bool zeroed) {
  if (count == 0) return nullptr;
  BlockPtr block = tarndata::NewBlock(count, zeroed);
  if (!block) platform::MessageBox(nullptr, "No enough memory!", "Tarnwell", platform::BoxIcon::Error);
  return block;
}

void TSPMData::SetMatrix(BlockPtr block, uint16_t width, uint16_t height) {
  Generation.fetch_add(1);
  Block = std::move(block);
  FWidth = Block ? width : 0;
  FHeight = Block ? height : 0;
  if (!Block) {
    Min = 65535;
    Max = 0;
  }
}

TSPMData::TSPMData(int width, int height, const std::string& name, int32_t index) : Index(index), Name(name) {
  const IDataCalibration& calibration = DataCalibration();
  // The backward and second-pass copies carry their forward channel's scale and unit.
  const int forward = (index % 5 + 5) % 5;
  Pattern = calibration.Pattern();
  XStep = static_cast<float>(calibration.XStep());
  YStep = static_cast<float>(calibration.YStep());
  ZScale = static_cast<float>(calibration.ChannelScale(forward));
  XYUnit = "nm";
  ZUnit = calibration.ChannelUnit(forward);
  const auto w = static_cast<uint16_t>(width);
  const auto h = static_cast<uint16_t>(height);
  SetMatrix(Allocate(static_cast<std::size_t>(w) * h), w, h);
}

TSPMData::TSPMData(const std::string& fileName, int32_t index, const std::string& name) : Index(index), Name(name) {
  LoadFromFile(fileName);
}

TSPMData::~TSPMData() = default;

void TSPMData::Lock() {
  Generation.fetch_add(1);
  LockCount.fetch_add(1);
}

void TSPMData::Unlock() {
  // An unmatched Unlock must not leave the count below zero.
  int count = LockCount.load();
  while (count > 0 && !LockCount.compare_exchange_weak(count, count - 1)) {
  }
}

int32_t* TSPMData::Data() const {
  if (LockCount.load() == 0) {
    ShowLockError();
    return nullptr;
  }
  return Values();
}

int32_t TSPMData::Value(int row, int col) const {
  if (LockCount.load() == 0) {
    ShowLockError();
    return 0;
  }
  if (!Block || row < 0 || col < 0 || row >= FHeight || col >= FWidth) return 0;
  return Block[static_cast<std::size_t>(col) + static_cast<std::size_t>(row) * FWidth];
}

void TSPMData::UpdateMinMax() {
  TChannelLock lock(*this);
  const int32_t* values = Values();
  const std::size_t count = values != nullptr ? PointCount() : 0;
  if (count == 0) {
    Min = 65535;
    Max = 0;
    return;
  }
  int32_t low = values[0];
  int32_t high = values[0];
  for (std::size_t i = 1; i < count; ++i) {
    low = values[i] < low ? values[i] : low;
    high = values[i] > high ? values[i] : high;
  }
  Min = low;
  Max = high;
}

namespace {

struct TMoments {
  double Mean = 0, Ra = 0, Rq = 0, Rsk = 0, Rku = 0;
};

TMoments MomentsOf(const int32_t* values, std::size_t count, double scale) {
  TMoments moments;
  if (count == 0) return moments;
  // Every sum runs in four interleaved lanes added up at the end: the
  // compiler keeps the lanes in vector registers, which a single running sum
  // forbids.
  constexpr std::size_t kLanes = 4;
  const std::size_t whole = count - count % kLanes;
  auto total = [](const double (&lanes)[kLanes]) { return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]); };
  const double n = static_cast<double>(count);

  double sum[kLanes] = {};
  for (std::size_t i = 0; i < whole; i += kLanes)
    for (std::size_t k = 0; k < kLanes; ++k) sum[k] += values[i + k] * scale;
  for (std::size_t i = whole; i < count; ++i) sum[0] += values[i] * scale;
  const double mean = total(sum) / n;

  double sumAbs[kLanes] = {}, sum2[kLanes] = {}, sum3[kLanes] = {}, sum4[kLanes] = {};
  auto add = [&](std::size_t lane, int32_t value) {
    const double d = value * scale - mean;
    const double d2 = d * d;
    sumAbs[lane] += std::fabs(d);
    sum2[lane] += d2;
    sum3[lane] += d2 * d;
    sum4[lane] += d2 * d2;
  };
  for (std::size_t i = 0; i < whole; i += kLanes)
    for (std::size_t k = 0; k < kLanes; ++k) add(k, values[i + k]);
  for (std::size_t i = whole; i < count; ++i) add(0, values[i]);

  moments.Mean = mean;
  moments.Ra = total(sumAbs) / n;
  moments.Rq = std::sqrt(total(sum2) / n);
  // A flat matrix has no spread, and no skew or kurtosis either.
  if (moments.Rq > 0) {
    const double rq = moments.Rq;
    moments.Rsk = total(sum3) / (rq * rq * rq * n);
    moments.Rku = total(sum4) / (rq * rq * rq * rq * n);
  }
  return moments;
}

}  // namespace

void TSPMData::CalcStatistics() {
  {
    std::lock_guard<std::mutex> guard(StatisticsMutex);
    KnownGeneration = 0;
  }
  Statistics();
}

TSPMData::TStatistics TSPMData::Statistics() const {
  std::lock_guard<std::mutex> guard(StatisticsMutex);
  const float scale = ZScale;
  const uint64_t generation = Generation.load();
  if (KnownGeneration == generation && KnownScale == scale) return Known;
  // Another holder of a lock may be writing meanwhile (a scan keeps its
  // channels locked throughout), so what is worked out then is answered but
  // not kept.
  TReadLock lock(*this);
  const TMoments m = Block ? MomentsOf(Block.get(), PointCount(), scale) : TMoments{};
  const TStatistics result{m.Mean, m.Ra, m.Rq, m.Rsk, m.Rku};
  if (lock.Alone && Generation.load() == generation) {
    Known = result;
    KnownGeneration = generation;
    KnownScale = scale;
  }
  return result;
}

TAFMData::TAFMData()
    : Width(DataCalibration().NumPointX()), Height(DataCalibration().NumPointY()),
      Pattern(DataCalibration().Pattern()) {}

TAFMData::TAFMData(int32_t width, int32_t height) : Width(width), Height(height), Pattern(DataCalibration().Pattern()) {}

TSPMData* TAFMData::NewChannel(int width, int height, const std::string& name, int32_t index) {
  return Add(std::make_unique<TSPMData>(width, height, name, index));
}

TSPMData* TAFMData::NewChannel(int32_t index, const std::string& name) { return NewChannel(Width, Height, name, index); }

TSPMData* TAFMData::Add(std::unique_ptr<TSPMData> channel) {
  if (!channel) return nullptr;
  Channels.push_back(std::move(channel));
  return Channels.back().get();
}

TSPMData* TAFMData::FindByName(const std::string& name) const {
  for (const auto& channel : Channels)
    if (channel->Name == name) return channel.get();
  return nullptr;
}

TSPMData* TAFMData::FindByIndex(int32_t index) const {
  for (const auto& channel : Channels)
    if (channel->Index == index) return channel.get();
  return nullptr;
}

TSPMData* TAFMData::Channel(int position) const {
  if (position < 0 || position >= Count()) return nullptr;
  return Channels[static_cast<std::size_t>(position)].get();
}

std::unique_ptr<TSPMData> TAFMData::Take(int position) {
  if (position < 0 || position >= Count()) return nullptr;
  std::unique_ptr<TSPMData> channel = std::move(Channels[static_cast<std::size_t>(position)]);
  Channels.erase(Channels.begin() + position);
  return channel;
}

TLineData::TLineData(int32_t size, bool fillFromStart)
    : Size(std::max(size, 0)), Samples(static_cast<std::size_t>(Size)), FillFromStart(fillFromStart) {}

void TLineData::UpdateRange() {
  const int32_t count = std::clamp(Count, 0, Size);
  for (int32_t k = 0; k < count; ++k) {
    const uint16_t sample = Samples[static_cast<std::size_t>(FillFromStart ? k : Size - 1 - k)];
    if (sample > Max) Max = sample;
    if (sample < Min) Min = sample;
  }
  Range = static_cast<uint16_t>(Max - Min);
}

TProfileData::TProfileData(int32_t count) : Count(std::max(count, 0)), Values(static_cast<std::size_t>(Count)) {}

void TProfileData::Fill(TSPMData& channel, int32_t line) {
  TChannelLock lock(channel);
  const bool row = channel.Pattern % 2 == 0;
  for (int32_t i = 0; i < Count; ++i)
    Values[static_cast<std::size_t>(i)] = channel.Locked() ? (row ? channel.Value(line, i) : channel.Value(i, line)) : 0;
  if (Count > 0) {
    const auto [low, high] = std::minmax_element(Values.begin(), Values.end());
    Min = *low;
    Max = *high;
  } else {
    Min = Max = 0;
  }
  Range = static_cast<int32_t>(static_cast<uint32_t>(Max) - static_cast<uint32_t>(Min));
  XStep = channel.XStep;
  ZScale = channel.ZScale;
}

void TProfileData::Assign(const TProfileData& other) {
  Max = other.Max;
  Min = other.Min;
  Range = other.Range;
  XStep = other.XStep;
  ZScale = other.ZScale;
  const std::size_t count = std::min(Values.size(), other.Values.size());
  std::copy_n(other.Values.begin(), count, Values.begin());
}
