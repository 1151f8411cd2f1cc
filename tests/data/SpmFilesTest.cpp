/*
 * Checks the two SPM file forms, one channel per file and several channels in one, by building the
 * expected bytes by hand and comparing them with what the savers wrote. The byte helpers here do
 * not use the code under test, so an error in its encoding cannot cancel itself out. Tests usually
 * fill channels under a lock, save into the fixture's folder and then read the raw file or load it
 * back. Others cover remembered minima, maxima and statistics, broken input, and saves that fail
 * partway.
 */
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/data/AFMData.h"
#include "app/data/SpmFiles.h"
#include "tests/data/DataTestSupport.h"

using namespace tarndata;

namespace {

using Bytes = std::vector<uint8_t>;

// Independent little-endian writers for the expected files.
void Put16(Bytes& b, size_t at, uint16_t v) {
  // at() throws when a field would fall outside the buffer, so a wrong offset in an expected
  // layout shows up as a failed test.
  b.at(at) = v & 0xFF;
  b.at(at + 1) = v >> 8;
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  // Lowest byte first: 0x15 becomes 15 00 00 00, whatever the byte order of the machine.
  for (int i = 0; i < 4; ++i) b.at(at + i) = (v >> (8 * i)) & 0xFF;
}
void PutFloat(Bytes& b, size_t at, float v) {
  uint32_t bits;
  // memcpy takes the bit pattern without breaking aliasing rules; 1.5 gives 0x3FC00000, stored as
  // 00 00 C0 3F.
  std::memcpy(&bits, &v, 4);
  Put32(b, at, bits);
}
// Writes no terminator and checks no bounds. The buffer must already be zeroed and long enough, so
// that the rest of the text field stays zero.
void PutBytes(Bytes& b, size_t at, std::string_view text) { std::copy(text.begin(), text.end(), b.begin() + at); }
void PutRaw(Bytes& b, size_t at, std::initializer_list<uint8_t> bytes) { std::copy(bytes.begin(), bytes.end(), b.begin() + at); }
void AppendSamples(Bytes& b, std::initializer_list<int16_t> samples) {
  for (int16_t s : samples) {
    // The cast to unsigned comes before the shift, so -3 is 0xFFFD and goes out as FD FF.
    b.push_back(static_cast<uint16_t>(s) & 0xFF);
    b.push_back(static_cast<uint16_t>(s) >> 8);
  }
}
int16_t Sample(const Bytes& b, size_t at) { return static_cast<int16_t>(b.at(at) | (b.at(at + 1) << 8)); }
int32_t Get32(const Bytes& b, size_t at) {
  // The top byte is widened to unsigned first, since shifting a byte of 0x80 or more by 24 would
  // not fit a signed int. The final cast brings negative minima back.
  return static_cast<int32_t>(b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (uint32_t(b.at(at + 3)) << 24));
}
float GetFloat(const Bytes& b, size_t at) {
  uint32_t bits = static_cast<uint32_t>(Get32(b, at));
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

Bytes ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector, so a comparison with expected bytes then
  // fails instead of crashing.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void SetValues(TSPMData& channel, std::vector<int32_t> values) {
  TChannelLock lock(channel);
  // A fatal assertion leaves just this helper, not the calling test. The lock is released on that
  // path too, and the channel keeps its former values.
  ASSERT_EQ(values.size(), channel.PointCount());
  std::copy(values.begin(), values.end(), channel.Data());
}
std::vector<int32_t> ValuesOf(TSPMData& channel) {
  TChannelLock lock(channel);
  const int32_t* values = channel.Values();
  // A channel without a matrix gives a null pointer here, which becomes an empty vector; the
  // broken-file test relies on this.
  return values ? std::vector<int32_t>(values, values + channel.PointCount()) : std::vector<int32_t>{};
}

// Lowers the largest file size the process may write for one scope, so that
// a save fails in the middle of its data.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    // Writing past the limit raises this signal, which would end the process by default. Ignored,
    // it lets the write fail with an error that the saver can report, so it has to be set before
    // the limit drops.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &Saved);
    rlimit limit = Saved;
    // Lowering just the soft limit leaves the hard one as it was, so the destructor may raise it
    // again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &Saved); }

 private:
  rlimit Saved{};
};

// Sizes in bytes of the general header and of one channel header. Samples start at kGeneral plus
// the number of stored channels times kChannel, so with three channels at 224 + 3 * 336 = 1232.
constexpr size_t kGeneral = 224;
constexpr size_t kChannel = 336;

}  // namespace

TEST_F(DataTest, PerChannelFileBytes) {
  TSPMData channel(3, 2, "Phase", 2);
  // The largest value is 32767, which still fits 16 bits, so no offset is subtracted and the
  // samples must come out as given.
  SetValues(channel, {0, 1, -1, 32767, -32768, 255});
  ASSERT_TRUE(channel.SaveToFile(PathOf("scan.spm")));

  // A header of 512 bytes with the samples right behind it. Starting from zeros also checks that
  // the fields not set below are written as zero.
  Bytes expected(512, 0);
  Put16(expected, 2, 3);
  Put16(expected, 6, 2);
  PutRaw(expected, 8, {0x00, 0x00, 0xC0, 0x3F});   // 1.5
  PutRaw(expected, 12, {0x00, 0x00, 0x20, 0x40});  // 2.5
  PutRaw(expected, 16, {0x00, 0x00, 0x00, 0x3E});  // 0.125
  expected[20] = 0xB0;                          // the degree sign, one byte
  PutBytes(expected, 24, "nm");
  AppendSamples(expected, {0, 1, -1, 32767, -32768, 255});
  EXPECT_EQ(ReadFile(PathOf("scan.spm_Phase.spm")), expected);
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"scan.spm_Phase.spm"});
}

TEST_F(DataTest, MultiChannelFileBytesForChannelsZeroOneTwo) {
  TAFMData data(2, 1);
  SetValues(*data.NewChannel(0, "Topography"), {1, 2});
  SetValues(*data.NewChannel(1, "Amplitude LOCK IN"), {3, -3});
  TSPMData* phase = data.NewChannel(2, "Phase");
  SetValues(*phase, {40000, -3});
  // Called for this channel alone. The other two keep the initial pair 65535 and 0, and their
  // headers must show exactly that: saving does not work out the minimum and maximum itself.
  phase->UpdateMinMax();
  ASSERT_TRUE(data.SaveToFile(PathOf("all.spm")));

  Bytes expected(kGeneral + 3 * kChannel, 0);
  Put16(expected, 0, 1);
  Put16(expected, 50, 2);
  Put16(expected, 52, 1);
  Put32(expected, 60, 0x15);  // slots 0, 2 and 4
  struct Header {
    const char* name;
    float zScale;
    int32_t min, max;
    const char* zUnit;
  };
  // Slot order: index 0, then index 2 (slot 2), then index 1 (slot 4).
  const Header headers[] = {{"Topography", 0.25f, 65535, 0, "nm"},
                            {"Phase", 0.125f * 2, -3, 40000, "\xB0"},
                            {"Amplitude LOCK IN", 0.5f, 65535, 0, ""}};
  for (size_t k = 0; k < 3; ++k) {
    const size_t at = kGeneral + k * kChannel;
    PutBytes(expected, at, headers[k].name);
    Put16(expected, at + 34, 2);
    Put16(expected, at + 36, 1);
    PutFloat(expected, at + 40, 1.5f);
    PutFloat(expected, at + 44, 2.5f);
    // Phase reaches 40000, so its samples are halved and its scale is doubled from 0.125 to 0.25,
    // which keeps the physical heights. The other channels fit and keep their scale.
    PutFloat(expected, at + 48, headers[k].zScale);
    Put32(expected, at + 56, static_cast<uint32_t>(headers[k].min));
    Put32(expected, at + 60, static_cast<uint32_t>(headers[k].max));
    PutBytes(expected, at + 68, "nm");
    PutBytes(expected, at + 74, headers[k].zUnit);
  }
  // The samples follow slot order as the headers do. In the middle pair 40000 / 2 gives 20000, and
  // -3 / 2 is cut toward zero to -1.
  AppendSamples(expected, {1, 2, 20000, -1, 3, -3});
  EXPECT_EQ(ReadFile(PathOf("all.spm")), expected);
}

TEST_F(DataTest, MultiChannelFileOfKelvinModeWithBackwardData) {
  TAFMData data(3, 2);
  for (int index = 0; index < 10; ++index) {
    TSPMData* channel = data.NewChannel(index, "c" + std::to_string(index));
    SetValues(*channel, std::vector<int32_t>(6, index * 100));
  }
  ASSERT_TRUE(data.SaveToFile(PathOf("kelvin.spm")));

  const Bytes file = ReadFile(PathOf("kelvin.spm"));
  // Ten channels go in and eight come out; indices 8 and 9 have no slot. Each stored channel takes
  // 6 samples of 2 bytes.
  ASSERT_EQ(file.size(), kGeneral + 8 * kChannel + 8 * 6 * 2);
  EXPECT_EQ(Get32(file, 60), 0xFF);
  // The channel index expected in each slot: index 4 sits in slot 1 and index 1 in slot 4. The
  // names and the samples must both follow this order.
  const int slotIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (size_t slot = 0; slot < 8; ++slot) {
    SCOPED_TRACE(slot);
    const size_t header = kGeneral + slot * kChannel;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[header])), "c" + std::to_string(slotIndex[slot]));
    // A slot's data is 12 bytes long, so adding 10 reaches its last sample, which would be wrong
    // if an earlier slot had a different length.
    EXPECT_EQ(Sample(file, kGeneral + 8 * kChannel + slot * 12 + 10), slotIndex[slot] * 100);
  }
}

TEST_F(DataTest, OffsetAndDivisorOfLargeValues) {
  struct Case {
    int32_t low, high;
    int16_t perChannel[2];  // value minus offset, cut to 16 bits
    int16_t multi[2];       // value divided, truncated toward zero, cut to 16 bits
    float scaleFactor;
  };
  // The offset is the amount by which the maximum exceeds 32767. For 100000 it is 67233, so -40000
  // becomes -107233, and its low 16 bits read as 23839. The divisor is still 2 there: 50000 does
  // not fit 16 bits and wraps to -15536.
  const Case cases[] = {
      {-3, 32767, {-3, 32767}, {-3, 32767}, 1},
      {-3, 32768, {-4, 32767}, {-1, 16384}, 2},
      {-3, 40000, {-7236, 32767}, {-1, 20000}, 2},
      {-5, -3, {-5, -3}, {-5, -3}, 1},
      {-40000, 100000, {23839, 32767}, {-20000, -15536}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.high);
    TAFMData data(2, 1);
    TSPMData* channel = data.NewChannel(0, "Topography");
    SetValues(*channel, {c.low, c.high});
    channel->UpdateMinMax();
    ASSERT_TRUE(channel->SaveToFile(PathOf("one.$$$")));
    ASSERT_TRUE(data.SaveToFile(PathOf("multi.spm")));

    const Bytes one = ReadFile(PathOf("one.$$$"));
    EXPECT_EQ(Sample(one, 512), c.perChannel[0]);
    EXPECT_EQ(Sample(one, 514), c.perChannel[1]);
    // The per-channel form shifts the samples but leaves the scale as it is, while the
    // multi-channel form scales both.
    EXPECT_FLOAT_EQ(GetFloat(one, 16), 0.25f);
    const Bytes multi = ReadFile(PathOf("multi.spm"));
    EXPECT_EQ(Sample(multi, kGeneral + kChannel), c.multi[0]);
    EXPECT_EQ(Sample(multi, kGeneral + kChannel + 2), c.multi[1]);
    EXPECT_FLOAT_EQ(GetFloat(multi, kGeneral + 48), 0.25f * c.scaleFactor);
    // The header's minimum and maximum stay undivided, although the samples next to them are
    // divided.
    EXPECT_EQ(Get32(multi, kGeneral + 56), c.low);
    EXPECT_EQ(Get32(multi, kGeneral + 60), c.high);
  }
}

TEST_F(DataTest, FileNamesAndExtensions) {
  const std::pair<const char*, const char*> extensions[] = {
      {"scan.spm", ".spm"},        {"C:\\Temp\\a.$$$", ".$$$"}, {"/tmp/Temp/a.$$$", ".$$$"},
      {"/tmp/dir.x/file", ""},     {"dir.x\\file", ""},         {"c:file", ""},
      {"noext", ""},               {"/a/b.c.d", ".d"},
  };
  // A dot counts just in the last path part, and slash, backslash and drive colon all end a folder
  // part.
  for (const auto& [path, extension] : extensions) EXPECT_EQ(FileExtension(path), extension) << path;

  EXPECT_EQ(PerChannelFileName("/t/scan.spm", "Topography"), "/t/scan.spm_Topography.spm");
  EXPECT_EQ(PerChannelFileName("/t/scan", "Phase(bw)"), "/t/scan_Phase(bw).spm");
  // A name ending in .$$$ is used as it stands, without the channel name. The next two cases show
  // that the ending must match exactly and must belong to the file, not to a folder.
  EXPECT_EQ(PerChannelFileName("/t/a1b2.$$$", "Topography"), "/t/a1b2.$$$");
  EXPECT_EQ(PerChannelFileName("/t/a.$$$x", "Topography"), "/t/a.$$$x_Topography.spm");
  EXPECT_EQ(PerChannelFileName("/t/x.$$$/scan", "Topography"), "/t/x.$$$/scan_Topography.spm");
}

TEST_F(DataTest, RoundTripLosesTheOffset) {
  // Set before the channel is made, so that the zero pattern expected after loading cannot simply
  // be the calibration's default.
  Calibration.ScanPattern = 3;
  TSPMData saved(2, 2, "Phase", 2);
  SetValues(saved, {40000, 100, -5, 0});
  ASSERT_TRUE(saved.SaveToFile(PathOf("rt.$$$")));

  TSPMData loaded(PathOf("rt.$$$"), 7, "Loaded");
  EXPECT_EQ(loaded.Width(), 2);
  EXPECT_EQ(loaded.Height(), 2);
  EXPECT_FLOAT_EQ(loaded.XStep, 1.5f);
  EXPECT_FLOAT_EQ(loaded.YStep, 2.5f);
  EXPECT_FLOAT_EQ(loaded.ZScale, 0.125f);
  EXPECT_EQ(loaded.ZUnit, "°");
  EXPECT_EQ(loaded.XYUnit, "nm");
  EXPECT_EQ(loaded.Index, 7);
  EXPECT_EQ(loaded.Name, "Loaded");
  EXPECT_EQ(loaded.Pattern, 0);
  // The maximum 40000 gives an offset of 7233, which the file does not record. The loaded values
  // therefore stay shifted: 0 comes back as -7233, and the minimum -5 as -7238.
  EXPECT_EQ(ValuesOf(loaded), (std::vector<int32_t>{32767, 100 - 7233, -5 - 7233, -7233}));
  EXPECT_EQ(loaded.Min, -7238);
  EXPECT_EQ(loaded.Max, 32767);
  EXPECT_DOUBLE_EQ(loaded.Mean(), (32767 - 7133 - 7238 - 7233) * 0.125 / 4);
  EXPECT_GT(loaded.Rq(), 0);
  EXPECT_FALSE(loaded.Locked());

  // Small values go through unchanged, negative ones included.
  TSPMData small(2, 1, "Topography", 0);
  SetValues(small, {-32768, 32767});
  ASSERT_TRUE(small.SaveToFile(PathOf("small.$$$")));
  ASSERT_TRUE(small.LoadFromFile(PathOf("small.$$$")));
  EXPECT_EQ(ValuesOf(small), (std::vector<int32_t>{-32768, 32767}));
  EXPECT_TRUE(Boxes.empty());
}

// A load gives the same Min, Max and statistics as computing them over the
// loaded matrix, for samples of both signs at the ends of the 16-bit range,
// whether the channel gets a new matrix or reads into one of the same size.
TEST_F(DataTest, LoadedSummaryMatchesTheMatrix) {
  Calibration.Scale[0] = 0.37;
  TSPMData saved(37, 23, "Topography", 0);
  std::vector<int32_t> values(saved.PointCount());
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>((i * 7919) % 65536) - 32768;
  // Both ends of the range are planted, so the expected minimum and maximum do not depend on what
  // the formula happens to reach in 851 points.
  values[5] = -32768;
  values[6] = 32767;
  SetValues(saved, values);
  ASSERT_TRUE(saved.SaveToFile(PathOf("summary.$$$")));

  TSPMData fresh(PathOf("summary.$$$"), 0, "Topography");
  TSPMData reused(37, 23, "Topography", 0);
  // Filled with another value first, so that old contents or an old summary left behind by the
  // load would show.
  SetValues(reused, std::vector<int32_t>(reused.PointCount(), 5));
  ASSERT_TRUE(reused.LoadFromFile(PathOf("summary.$$$")));
  for (TSPMData* loaded : {&fresh, &reused}) {
    ASSERT_EQ(ValuesOf(*loaded), values);
    TSPMData expected(37, 23, "Topography", 0);
    // The scale passed through a four-byte float in the file, so the reference takes the loaded
    // one instead of 0.37 from the calibration.
    expected.ZScale = loaded->ZScale;
    SetValues(expected, values);
    expected.UpdateMinMax();
    expected.CalcStatistics();
    EXPECT_EQ(loaded->Min, -32768);
    EXPECT_EQ(loaded->Max, 32767);
    for (auto [got, want] : {std::pair{loaded->Mean(), expected.Mean()}, {loaded->Ra(), expected.Ra()}, {loaded->Rq(), expected.Rq()},
                             {loaded->Rsk(), expected.Rsk()}, {loaded->Rku(), expected.Rku()}})
      EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)));
  }
}

// A matrix of several read blocks, large enough to be mapped on its own: the
// widening and its min/max carry over from block to block.
TEST_F(DataTest, LargeLoadMatchesTheMatrixAcrossBlocks) {
  TSPMData saved(1100, 700, "Topography", 0);
  std::vector<int32_t> values(saved.PointCount());
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>((i * 40503) % 60001) - 30000;
  // The formula stays within -30000 and 30000, so the two extremes come from these planted points
  // alone: one deep inside the matrix and one at its very last sample.
  values[300001] = 32767;
  values.back() = -32768;
  SetValues(saved, values);
  ASSERT_TRUE(saved.SaveToFile(PathOf("large.$$$")));
  TSPMData loaded(PathOf("large.$$$"), 0, "Topography");
  EXPECT_EQ(ValuesOf(loaded), values);
  EXPECT_EQ(loaded.Min, -32768);
  EXPECT_EQ(loaded.Max, 32767);
}

// What is remembered of a matrix (its statistics, its largest value for the
// file offset) follows every change made under a lock, a change of ZScale
// and a load, also while another holder keeps the channel locked.
TEST_F(DataTest, SummariesFollowChangesOfTheMatrix) {
  TSPMData channel(3, 1, "Topography", 0);  // ZScale 0.25
  SetValues(channel, {1, 2, 3});
  EXPECT_DOUBLE_EQ(channel.Mean(), 0.5);
  ASSERT_TRUE(channel.SaveToFile(PathOf("a.$$$")));
  EXPECT_EQ(Sample(ReadFile(PathOf("a.$$$")), 512), 1);

  SetValues(channel, {1, 2, 40000});
  EXPECT_DOUBLE_EQ(channel.Mean(), 40003 * 0.25 / 3);
  ASSERT_TRUE(channel.SaveToFile(PathOf("a.$$$")));
  // The first save had a maximum of 3 and no offset. Had that maximum been kept, 1 would be
  // written unchanged; the new maximum 40000 shifts it to -7232.
  EXPECT_EQ(Sample(ReadFile(PathOf("a.$$$")), 512), 1 - 7233);

  // The scale changes without a lock, so the statistics must notice the new scale by themselves
  // and not wait for a lock to mark the matrix as changed.
  channel.ZScale = 1;
  EXPECT_DOUBLE_EQ(channel.Mean(), 40003.0 / 3);

  // A holder writing while it keeps its lock, as a scan does.
  channel.Lock();
  EXPECT_DOUBLE_EQ(channel.Mean(), 40003.0 / 3);
  // Written through the pointer while the lock is held, after the mean was already asked for. No
  // new lock announces the change, so results computed during a lock cannot be reused: the mean
  // must drop to (1 + 2 + 3) / 3 = 2.
  channel.Values()[2] = 3;
  EXPECT_DOUBLE_EQ(channel.Mean(), 2);
  ASSERT_TRUE(channel.SaveToFile(PathOf("a.$$$")));
  EXPECT_EQ(Sample(ReadFile(PathOf("a.$$$")), 512), 1);
  channel.Unlock();

  // A loaded matrix knows its largest value until it is changed.
  TSPMData big(2, 1, "Topography", 0);
  SetValues(big, {5, 30000});
  ASSERT_TRUE(big.SaveToFile(PathOf("b.$$$")));
  ASSERT_TRUE(channel.LoadFromFile(PathOf("b.$$$")));
  // The load also brings back the scale 0.25 from the file, replacing the 1 set above.
  EXPECT_DOUBLE_EQ(channel.Mean(), 30005 * 0.25 / 2);
  SetValues(channel, {5, 40000});
  ASSERT_TRUE(channel.SaveToFile(PathOf("b.$$$")));
  EXPECT_EQ(Sample(ReadFile(PathOf("b.$$$")), 512), 5 - 7233);
  // The mean of 5 and 40000 is 20002.5, so both points lie 19997.5 away from it.
  EXPECT_DOUBLE_EQ(channel.Rq(), 19997.5 * 0.25);
}

// Viewers ask for the statistics from the main thread and from workers while
// others take and release locks.
TEST_F(DataTest, StatisticsFromSeveralThreads) {
  TSPMData channel(64, 64, "Topography", 0);
  std::vector<int32_t> values(channel.PointCount());
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i % 97);
  SetValues(channel, values);
  // Computed before the threads start. The matrix does not change afterwards, so the readers can
  // compare for exact equality.
  const double mean = channel.Mean(), rku = channel.Rku();
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (channel.Mean() != mean || channel.Rku() != rku) ++wrong;
    });
  // Takes and releases the lock without writing, which may make the channel drop its remembered
  // statistics while the readers ask for them.
  for (int i = 0; i < 200; ++i) TChannelLock lock(channel);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(DataTest, BrokenFilesLeaveAnEmptyChannel) {
  auto header = [](uint16_t width, uint16_t height) {
    Bytes b(512, 0);
    Put16(b, 2, width);
    Put16(b, 6, height);
    PutFloat(b, 16, 9.0f);
    return b;
  };
  // The header promises 100 * 100 samples, or 20000 bytes, and 20 follow.
  Bytes truncated = header(100, 100);
  AppendSamples(truncated, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // The largest size that the 16-bit fields can hold, about 8.6 GB of samples, with 4 bytes behind
  // it.
  Bytes lying = header(65535, 65535);
  AppendSamples(lying, {1, 2});
  // Needs 6 bytes and has 5, so a check that rounds to whole samples or allows a short last read
  // would be caught.
  Bytes oneShort = header(3, 1);
  AppendSamples(oneShort, {1, 2});
  oneShort.push_back(7);  // half a sample
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}}, {"short header", Bytes(511, 0)}, {"truncated", truncated},
      {"lying", lying}, {"one byte short", oneShort},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    WriteFile(PathOf("broken.$$$"), content);
    TSPMData channel(2, 2, "Topography", 0);
    // The channel starts with a full matrix and statistics, so a failed load has to clear them,
    // not just leave a new channel empty.
    SetValues(channel, {1, 2, 3, 4});
    channel.UpdateMinMax();
    channel.CalcStatistics();
    EXPECT_FALSE(channel.LoadFromFile(PathOf("broken.$$$")));
    EXPECT_EQ(channel.Width(), 0);
    EXPECT_EQ(channel.Height(), 0);
    // 65535 and 0 are the values of a channel without data, with the minimum above the maximum.
    EXPECT_EQ(channel.Min, 65535);
    EXPECT_EQ(channel.Max, 0);
    EXPECT_EQ(channel.Mean(), 0);
    EXPECT_FLOAT_EQ(channel.ZScale, 0.25f);  // not taken from the broken header
    EXPECT_TRUE(ValuesOf(channel).empty());
  }
  TSPMData missing(PathOf("none.$$$"), 0, "Topography");
  EXPECT_EQ(missing.Width(), 0);
  // A channel constructed from a file has no calibration scale to fall back on, so its scale stays
  // 0 when the file is missing.
  EXPECT_EQ(missing.ZScale, 0);
  EXPECT_EQ(missing.Min, 65535);
  EXPECT_TRUE(Boxes.empty());

  // Bytes after the matrix are left alone.
  Bytes longer = header(2, 1);
  AppendSamples(longer, {-4, 5, 99});
  WriteFile(PathOf("longer.$$$"), longer);
  TSPMData channel(PathOf("longer.$$$"), 0, "Topography");
  EXPECT_EQ(ValuesOf(channel), (std::vector<int32_t>{-4, 5}));
  EXPECT_FLOAT_EQ(channel.ZScale, 9.0f);
}

TEST_F(DataTest, FailedSavesKeepTheEarlierFile) {
  TAFMData good(2, 1);
  SetValues(*good.NewChannel(0, "Topography"), {1, 2});
  TSPMData& goodChannel = *good.Channel(0);
  ASSERT_TRUE(goodChannel.SaveToFile(PathOf("keep.$$$")));
  ASSERT_TRUE(good.SaveToFile(PathOf("keep.spm")));
  const Bytes earlierChannel = ReadFile(PathOf("keep.$$$"));
  const Bytes earlierSet = ReadFile(PathOf("keep.spm"));

  TAFMData big(200, 200);
  // Left unfilled, since its size is what matters: 200 * 200 samples take 80000 bytes, far over
  // the limit of 4096 set below.
  big.NewChannel(0, "Topography");
  {
    TFileSizeLimit limit(4096);
    EXPECT_FALSE(big.Channel(0)->SaveToFile(PathOf("keep.$$$")));
    EXPECT_FALSE(big.SaveToFile(PathOf("keep.spm")));
    std::array<TSpm2001ChannelHeader, 8> headers;
    headers[0].Width = 200;
    headers[0].Height = 200;
    TChannelLock lock(*big.Channel(0));
    // Calls the writer directly to see its result code, which SaveToFile reduces to false. The
    // lock above keeps the matrix in place while its pointer is in use.
    EXPECT_EQ(WriteSpm2001(PathOf("keep.spm"), {}, headers, {big.Channel(0)->Values()}, 1), kSpmWriteFailed);
  }
  EXPECT_EQ(ReadFile(PathOf("keep.$$$")), earlierChannel);
  EXPECT_EQ(ReadFile(PathOf("keep.spm")), earlierSet);

  // A folder that does not exist, and a target that is a folder.
  EXPECT_FALSE(goodChannel.SaveToFile(PathOf("no/such.$$$")));
  EXPECT_EQ(WriteSpm2001(PathOf("no/such.spm"), {}, {}, {}, 0), kSpmCannotCreate);
  std::filesystem::create_directory(Folder / "taken.spm");
  EXPECT_FALSE(good.SaveToFile(PathOf("taken.spm")));
  // The list also proves that no partly written temporary file stays behind after the failures.
  EXPECT_EQ(FolderContents(), (std::vector<std::string>{"keep.$$$", "keep.spm", "taken.spm"}));
}

TEST_F(DataTest, MultiChannelWriterWithoutChannelsOrWithUnequalSizes) {
  TAFMData empty(10, 10);
  ASSERT_TRUE(empty.SaveToFile(PathOf("empty.spm")));
  Bytes expected(kGeneral, 0);
  // Without channels the file is the general header alone, and its size fields stay zero although
  // the data was made 10 by 10.
  expected[0] = 1;
  EXPECT_EQ(ReadFile(PathOf("empty.spm")), expected);

  // Channel 0 is the smallest: the others still go out whole.
  TAFMData mixed(1, 1);
  SetValues(*mixed.NewChannel(0, "Topography"), {5});
  TSPMData* wide = mixed.NewChannel(300, 200, "Amplitude", 1);
  std::vector<int32_t> values(300 * 200);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i % 30000);
  SetValues(*wide, values);
  ASSERT_TRUE(mixed.SaveToFile(PathOf("mixed.spm")));
  const Bytes file = ReadFile(PathOf("mixed.spm"));
  ASSERT_EQ(file.size(), kGeneral + 2 * kChannel + 2 + values.size() * 2);
  // Reads the 16-bit width and height in one go: 1 and 1 give 65537. They describe the small
  // channel, not the 300 by 200 one.
  EXPECT_EQ(Get32(file, 50), 1 | (1 << 16));
  EXPECT_EQ(Sample(file, kGeneral + 2 * kChannel), 5);
  // The last sample is 59999 % 30000 = 29999; finding it at the very end shows that the wide
  // channel was not cut to the size of channel 0.
  EXPECT_EQ(Sample(file, file.size() - 2), values.back());
}
