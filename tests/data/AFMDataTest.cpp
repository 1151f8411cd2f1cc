#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include "app/data/AFMData.h"
#include "tests/data/DataTestSupport.h"

namespace {

// Fills a channel row by row from a list.
void SetValues(TSPMData& channel, std::initializer_list<int32_t> values) {
  TChannelLock lock(channel);
  ASSERT_EQ(values.size(), channel.PointCount());
  std::copy(values.begin(), values.end(), channel.Data());
}

}  // namespace

TEST_F(DataTest, NewChannelsTakeCalibrationAndScaleOfTheirForwardChannel) {
  Calibration.ScanPattern = 5;
  Calibration.Points[0] = 4;
  Calibration.Points[1] = 3;
  TAFMData data;
  EXPECT_EQ(data.Width, 4);
  EXPECT_EQ(data.Height, 3);
  EXPECT_EQ(data.Pattern, 5);
  for (int index = 0; index < 10; ++index) data.NewChannel(index, "c" + std::to_string(index));

  for (int index = 0; index < 10; ++index) {
    SCOPED_TRACE(index);
    TSPMData* channel = data.FindByIndex(index);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->Width(), 4);
    EXPECT_EQ(channel->Height(), 3);
    EXPECT_EQ(channel->Pattern, 5);
    EXPECT_FLOAT_EQ(channel->XStep, 1.5f);
    EXPECT_FLOAT_EQ(channel->YStep, 2.5f);
    EXPECT_FLOAT_EQ(channel->ZScale, static_cast<float>(Calibration.Scale[index % 5]));
    EXPECT_EQ(channel->ZUnit, Calibration.Unit[index % 5]);
    EXPECT_EQ(channel->XYUnit, "nm");
    EXPECT_EQ(channel->Min, 65535);
    EXPECT_EQ(channel->Max, 0);
    EXPECT_EQ(channel->Range(), -65535);
    TChannelLock lock(*channel);
    const int32_t* values = channel->Data();
    EXPECT_TRUE(std::all_of(values, values + 12, [](int32_t v) { return v == 0; }));
  }
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(DataTest, LocksNestAndUnlockedAccessShowsTheBox) {
  TSPMData channel(2, 2, "Topography", 0);
  channel.Lock();
  channel.Lock();
  channel.Unlock();
  EXPECT_TRUE(channel.Locked());
  EXPECT_NE(channel.Data(), nullptr);
  channel.Unlock();
  EXPECT_FALSE(channel.Locked());
  EXPECT_TRUE(Boxes.empty());

  EXPECT_EQ(channel.Data(), nullptr);
  EXPECT_EQ(channel.Value(0, 0), 0);
  ASSERT_EQ(Boxes.size(), 2u);
  for (const auto& box : Boxes) {
    EXPECT_EQ(box.text, "Lock data");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.icon, platform::BoxIcon::Error);
  }
  // An Unlock too many does not leave a debt that swallows the next Lock.
  channel.Unlock();
  channel.Lock();
  EXPECT_TRUE(channel.Locked());
  channel.Unlock();
}

TEST_F(DataTest, LocksFromTwoThreadsBalance) {
  TSPMData channel(8, 8, "Topography", 0);
  channel.Lock();  // held as the scan worker holds it, while the main thread locks per line
  std::thread worker([&] {
    for (int i = 0; i < 100000; ++i) {
      channel.Lock();
      channel.Unlock();
    }
  });
  for (int i = 0; i < 100000; ++i) {
    channel.Lock();
    channel.Unlock();
  }
  worker.join();
  EXPECT_TRUE(channel.Locked());
  channel.Unlock();
  EXPECT_FALSE(channel.Locked());
}

TEST_F(DataTest, ValueReadsRowByRow) {
  TSPMData channel(3, 2, "Topography", 0);
  SetValues(channel, {1, 2, 3, 4, 5, 6});
  TChannelLock lock(channel);
  EXPECT_EQ(channel.Value(0, 2), 3);
  EXPECT_EQ(channel.Value(1, 0), 4);
  EXPECT_EQ(channel.Value(1, 2), 6);
  EXPECT_EQ(channel.Value(2, 0), 0);
  EXPECT_EQ(channel.Value(0, 3), 0);
  EXPECT_EQ(channel.Value(-1, 0), 0);
}

TEST_F(DataTest, StatisticsOfAHandComputedMatrix) {
  Calibration.Scale[0] = 0.5;
  TSPMData channel(2, 2, "Topography", 0);
  SetValues(channel, {1, 2, 3, 6});
  channel.UpdateMinMax();
  channel.CalcStatistics();
  // z = 0.5, 1, 1.5, 3; mean 1.5; deviations -1, -0.5, 0, 1.5.
  EXPECT_EQ(channel.Min, 1);
  EXPECT_EQ(channel.Max, 6);
  EXPECT_DOUBLE_EQ(channel.Mean(), 1.5);
  EXPECT_DOUBLE_EQ(channel.Ra(), 0.75);
  EXPECT_DOUBLE_EQ(channel.Rq(), std::sqrt(3.5 / 4));
  EXPECT_NEAR(channel.Rsk(), 2.25 / (4 * std::pow(0.875, 1.5)), 1e-12);
  EXPECT_NEAR(channel.Rku(), 6.125 / (4 * 0.875 * 0.875), 1e-12);
}

TEST_F(DataTest, StatisticsOfAFlatMatrixAndOfNoPoints) {
  TSPMData flat(3, 3, "Topography", 0);
  SetValues(flat, {-7, -7, -7, -7, -7, -7, -7, -7, -7});
  flat.UpdateMinMax();
  flat.CalcStatistics();
  EXPECT_EQ(flat.Min, -7);
  EXPECT_EQ(flat.Max, -7);
  EXPECT_DOUBLE_EQ(flat.Mean(), -7 * 0.25);
  EXPECT_EQ(flat.Ra(), 0);
  EXPECT_EQ(flat.Rq(), 0);
  EXPECT_EQ(flat.Rsk(), 0);
  EXPECT_EQ(flat.Rku(), 0);

  // A channel without values is 0 x 0 everywhere and raises no box.
  TSPMData empty(0, 5, "Topography", 0);
  EXPECT_EQ(empty.Width(), 0);
  EXPECT_EQ(empty.Height(), 0);
  empty.Min = 3;
  empty.UpdateMinMax();
  empty.CalcStatistics();
  EXPECT_EQ(empty.Min, 65535);
  EXPECT_EQ(empty.Max, 0);
  EXPECT_EQ(empty.Mean(), 0);
  EXPECT_FALSE(std::isnan(empty.Rsk()));
  TChannelLock lock(empty);
  EXPECT_FALSE(empty.Locked());
  EXPECT_EQ(empty.Data(), nullptr);
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(DataTest, DataSetLookups) {
  TAFMData data(2, 2);
  TSPMData* topography = data.NewChannel(0, "Topography");
  TSPMData* backward = data.NewChannel(5, "Topography(bw)");
  TSPMData* odd = data.NewChannel(3, 1, "Phase", 2);
  TSPMData* added = data.Add(std::make_unique<TSPMData>(1, 1, "Charge", 4));

  EXPECT_EQ(data.Count(), 4);
  EXPECT_EQ(odd->Width(), 3);
  EXPECT_EQ(data.FindByName("Topography(bw)"), backward);
  EXPECT_EQ(data.FindByName("topography"), nullptr);
  EXPECT_EQ(data.FindByIndex(4), added);
  EXPECT_EQ(data.FindByIndex(7), nullptr);
  EXPECT_EQ(data.Channel(0), topography);
  EXPECT_EQ(data.Channel(3), added);
  EXPECT_EQ(data.Channel(4), nullptr);
  EXPECT_EQ(data.Channel(-1), nullptr);
  data.Clear();
  EXPECT_EQ(data.Count(), 0);
  EXPECT_EQ(data.FindByIndex(0), nullptr);
}

TEST_F(DataTest, CurveRangeVisitsTheAcquiredSamplesAndAccumulates) {
  TLineData fromEnd(10, false);
  for (int i = 0; i < 10; ++i) fromEnd.Samples[i] = static_cast<uint16_t>(100 + i);
  fromEnd.Samples[0] = 1;  // not acquired: must not be visited
  fromEnd.Count = 3;
  fromEnd.UpdateRange();
  EXPECT_EQ(fromEnd.Min, 107);
  EXPECT_EQ(fromEnd.Max, 109);
  EXPECT_EQ(fromEnd.Range, 2);

  TLineData fromStart(4, true);
  fromStart.Samples = {65535, 3, 9, 0};
  fromStart.Count = 2;
  fromStart.UpdateRange();
  EXPECT_EQ(fromStart.Min, 3);
  EXPECT_EQ(fromStart.Max, 65535);
  // Not reset between calls: a later, narrower pass keeps the earlier extremes.
  fromStart.Samples = {5, 6, 0, 0};
  fromStart.UpdateRange();
  EXPECT_EQ(fromStart.Min, 3);
  EXPECT_EQ(fromStart.Max, 65535);
  EXPECT_EQ(fromStart.Range, 65532);
  // A count beyond the buffer stays within it.
  fromStart.Count = 99;
  fromStart.UpdateRange();
  EXPECT_EQ(fromStart.Min, 0);
}

TEST_F(DataTest, ProfileIsARowOrAColumnByTheChannelsOwnPattern) {
  Calibration.ScanPattern = 3;
  TSPMData columns(3, 2, "Topography", 0);
  Calibration.ScanPattern = 0;
  TSPMData rows(3, 2, "Topography", 0);
  SetValues(columns, {1, 2, 3, 4, -5, 6});
  SetValues(rows, {1, 2, 3, 4, -5, 6});

  TProfileData column(2);
  column.Fill(columns, 1);
  EXPECT_EQ(column.Values, (std::vector<int32_t>{2, -5}));
  EXPECT_EQ(column.Min, -5);
  EXPECT_EQ(column.Max, 2);
  EXPECT_EQ(column.Range, 7);
  EXPECT_DOUBLE_EQ(column.XStep, 1.5);
  EXPECT_DOUBLE_EQ(column.ZScale, 0.25);

  TProfileData row(3);
  row.Fill(rows, 1);
  EXPECT_EQ(row.Values, (std::vector<int32_t>{4, -5, 6}));
  EXPECT_EQ(row.Range, 11);
  EXPECT_FALSE(rows.Locked());

  TProfileData copy(3);
  copy.Assign(row);
  EXPECT_EQ(copy.Values, row.Values);
  EXPECT_EQ(copy.Min, -5);
  EXPECT_EQ(copy.Max, 6);
  EXPECT_DOUBLE_EQ(copy.ZScale, 0.25);

  // A profile of a channel without values holds zeros.
  TSPMData empty(0, 0, "Topography", 0);
  TProfileData none(4);
  none.Fill(empty, 0);
  EXPECT_EQ(none.Values, (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(none.Range, 0);
  EXPECT_TRUE(Boxes.empty());
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The address space is capped a little above what the process uses, so that
// a large matrix cannot be had (sanitizer builds reserve too much address
// space for such a cap).
TEST_F(DataTest, MatrixThatCannotBeAllocatedLeavesAnEmptyChannel) {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  rlimit saved{};
  getrlimit(RLIMIT_AS, &saved);
  rlimit capped = saved;
  capped.rlim_cur = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + (size_t{64} << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
  auto channel = std::make_unique<TSPMData>(8192, 8192, "Topography", 0);
  setrlimit(RLIMIT_AS, &saved);

  EXPECT_EQ(channel->Width(), 0);
  EXPECT_EQ(channel->Height(), 0);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].text, "No enough memory!");
  EXPECT_EQ(Boxes[0].caption, "Tarnwell");
  EXPECT_EQ(Boxes[0].icon, platform::BoxIcon::Error);
  channel->Lock();
  EXPECT_FALSE(channel->Locked());
  channel->Unlock();
}
#endif

// A matrix of a scan's size that is dropped serves the next matrix of about
// its size, made or loaded, which shows nothing of what it held and touches
// no fresh pages; what nothing took goes back to the system within moments,
// whatever the heap served before and holds after it.
TEST_F(DataTest, DroppedMatrixServesTheNextAndGoesBackAtRest) {
  auto faults = [] {
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
  };
  auto residentKilobytes = [] {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
  };
  auto fill = [](TSPMData& channel, const std::function<int32_t(std::size_t)>& value) {
    TChannelLock lock(channel);
    for (std::size_t i = 0; i < channel.PointCount(); ++i) channel.Values()[i] = value(i);
  };
  auto valuesOf = [](TSPMData& channel) {
    TChannelLock lock(channel);
    return std::vector<int32_t>(channel.Values(), channel.Values() + channel.PointCount());
  };
  auto pattern = [](std::size_t i) { return static_cast<int32_t>(i % 30011) - 15000; };

  auto larger = std::make_unique<TSPMData>(600, 600, "Topography", 0);
  fill(*larger, [](std::size_t) { return 7; });
  larger.reset();
  long before = faults();
  auto made = std::make_unique<TSPMData>(512, 512, "Topography", 0);
  {
    TChannelLock lock(*made);
    EXPECT_TRUE(std::all_of(made->Values(), made->Values() + made->PointCount(), [](int32_t v) { return v == 0; }));
  }
  fill(*made, [](std::size_t) { return 9; });
  EXPECT_LT(faults() - before, 32) << "a fresh matrix of 512 x 512 touches 256 pages";
  EXPECT_EQ(made->Width(), 512);
  EXPECT_EQ(made->Height(), 512);

  // Two matrices of a file's size are left, both full of other values.
  auto source = std::make_unique<TSPMData>(400, 700, "Topography", 0);
  fill(*source, pattern);
  ASSERT_TRUE(source->SaveToFile(PathOf("next.$$$")));
  fill(*source, [](std::size_t) { return -1; });
  source.reset();
  made.reset();
  std::vector<int32_t> expected(400 * 700);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = pattern(i);
  std::vector<std::unique_ptr<TSPMData>> loaded;
  before = faults();
  for (int k = 0; k < 2; ++k) loaded.push_back(std::make_unique<TSPMData>(PathOf("next.$$$"), 0, "Topography"));
  EXPECT_LT(faults() - before, 32) << "a matrix of 400 x 700 is 274 pages";
  for (const auto& channel : loaded) {
    EXPECT_EQ(channel->Width(), 400);
    EXPECT_EQ(channel->Height(), 700);
    EXPECT_EQ(channel->Min, -15000);
    EXPECT_EQ(channel->Max, 15010);
    EXPECT_EQ(valuesOf(*channel), expected);
  }

  auto staying = std::make_unique<std::array<char, 64>>();
  const long held = residentKilobytes();
  loaded.clear();
  EXPECT_GT(tarndata::SpareBytes(), 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tarndata::SpareBytes() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(tarndata::SpareBytes(), 0u);
  // 2 x 1094 kB were held by the matrices.
  EXPECT_GT(held - residentKilobytes(), 2000);
  EXPECT_TRUE(Boxes.empty());
}

// A matrix of several megabytes whose size is no whole number of pages is
// mapped with room to align it: that room goes with it, and at rest the
// program's address space is what it was.
TEST_F(DataTest, LargeMatricesLeaveNoAddressSpaceBehind) {
  auto mappedKilobytes = [] {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    statm >> size;
    return size * (sysconf(_SC_PAGESIZE) / 1024);
  };
  auto makeAndDrop = [](int count) {
    std::vector<std::unique_ptr<TSPMData>> channels;
    for (int k = 0; k < count; ++k) channels.push_back(std::make_unique<TSPMData>(1000, 1000 + k, "Topography", 0));
    channels.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tarndata::SpareBytes() != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // The program at rest, after it gave back a matrix once.
  makeAndDrop(1);
  const long before = mappedKilobytes();
  makeAndDrop(8);
  // Each took 3.8 to 3.9 MB, and up to 2 MB more to align it.
  EXPECT_LT(mappedKilobytes() - before, 1024);
  EXPECT_TRUE(Boxes.empty());
}
