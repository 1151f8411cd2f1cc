#include "app/data/SpmFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "app/data/AFMData.h"
#include "platform/AtomicFile.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarndata {

namespace {

// Samples are converted and written, and read and widened, this many at a
// time: few enough that a block is still in the cache for its second step,
// and enough that a large file takes few calls into the system, each of
// which costs about as much as copying a hundred kilobytes.
constexpr std::size_t kSampleBlock = 131072;

// A buffer for a block of samples, or nullptr when it cannot be had. It is
// as large as a matrix that is mapped on its own and kept for the next one
// when it goes: a loop over files of any size takes the same memory again
// for each file, without fresh pages. The stack has no room for it.
TBlock SampleBuffer() { return NewBlock(kSampleBlock / 2, false); }

// Sixteen running maxima: with a single one each comparison waits for the
// one before.
int32_t Largest(const int32_t* values, std::size_t count) {
  constexpr std::size_t kLanes = 16;
  int32_t lanes[kLanes];
  std::fill(std::begin(lanes), std::end(lanes), std::numeric_limits<int32_t>::min());
  const std::size_t whole = count - count % kLanes;
  for (std::size_t i = 0; i < whole; i += kLanes)
    for (std::size_t k = 0; k < kLanes; ++k) lanes[k] = values[i + k] > lanes[k] ? values[i + k] : lanes[k];
  for (std::size_t i = whole; i < count; ++i) lanes[0] = values[i] > lanes[0] ? values[i] : lanes[0];
  return *std::max_element(std::begin(lanes), std::end(lanes));
}

// Samples are converted into 16-bit numbers a block at a time; on a
// little-endian host those are already the file's bytes.
template <typename Convert>
bool WriteSamples(platform::AtomicFile& file, int16_t* buffer, const int32_t* values, std::size_t count,
                  Convert convert) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kSampleBlock, count - done);
    int16_t* out = buffer;
    for (std::size_t i = 0; i < n; ++i) out[i] = convert(values[done + i]);
    if constexpr (std::endian::native != std::endian::little)
      for (std::size_t i = 0; i < n; ++i) StoreLE<int16_t>(reinterpret_cast<uint8_t*>(out + i), out[i]);
    if (!file.Write(out, 2 * n)) return false;
    done += n;
  }
  return true;
}

// Widens `count` samples into the matrix and widens [low, high] over them.
// The matrix is far larger than the caches and is not read back before it is
// shown, so the widened values go straight to memory rather than first
// fetching the lines they overwrite.
void WidenSamples(const int16_t* samples, int32_t* values, std::size_t count, int16_t& low, int16_t& high) {
  std::size_t i = 0;
  int16_t lo = low, hi = high;
#if defined(__SSE2__)
  for (; i < count && reinterpret_cast<std::uintptr_t>(values + i) % 16 != 0; ++i) {
    values[i] = samples[i];
    lo = std::min(lo, samples[i]);
    hi = std::max(hi, samples[i]);
  }
  __m128i vlo = _mm_set1_epi16(lo), vhi = _mm_set1_epi16(hi);
  for (; i + 8 <= count; i += 8) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
    vlo = _mm_min_epi16(vlo, s);
    vhi = _mm_max_epi16(vhi, s);
    // Each sample into the upper half of a 32-bit lane, then shifted down with its sign.
    _mm_stream_si128(reinterpret_cast<__m128i*>(values + i), _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16));
    _mm_stream_si128(reinterpret_cast<__m128i*>(values + i + 4), _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16));
  }
  _mm_sfence();
  alignas(16) int16_t lanes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), vlo);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), vhi);
  lo = *std::min_element(lanes, lanes + 8);
  hi = *std::max_element(lanes + 8, lanes + 16);
#endif
  for (; i < count; ++i) {
    values[i] = samples[i];
    lo = std::min(lo, samples[i]);
    hi = std::max(hi, samples[i]);
  }
  low = lo;
  high = hi;
}

struct TDescriptor {
  int Handle = -1;
  ~TDescriptor() {
    if (Handle >= 0) close(Handle);
  }
};

// False on an error or at the end of the file before `size` bytes.
bool ReadFully(int handle, void* to, std::size_t size) {
  auto* at = static_cast<uint8_t*>(to);
  while (size > 0) {
    const ssize_t got = read(handle, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

Record<kSpmHeaderSize> TSpmFileHeader::Encode() const {
  Record<kSpmHeaderSize> record{};
  PutLE<0, int16_t>(record, 0);
  PutLE<2>(record, Width);
  PutLE<4, int16_t>(record, 0);
  PutLE<6>(record, Height);
  PutLE<8>(record, XStep);
  PutLE<12>(record, YStep);
  PutLE<16>(record, ZScale);
  PutText<20, 4>(record, ZUnit);
  PutText<24, 4>(record, XYUnit);
  return record;
}

TSpmFileHeader TSpmFileHeader::Decode(const Record<kSpmHeaderSize>& record) {
  TSpmFileHeader header;
  header.Width = GetLE<uint16_t, 2>(record);
  header.Height = GetLE<uint16_t, 6>(record);
  header.XStep = GetLE<float, 8>(record);
  header.YStep = GetLE<float, 12>(record);
  header.ZScale = GetLE<float, 16>(record);
  header.ZUnit = GetText<20, 4>(record);
  header.XYUnit = GetText<24, 4>(record);
  return header;
}

Record<kSpm2001GeneralSize> TSpm2001Header::Encode() const {
  Record<kSpm2001GeneralSize> record{};
  PutLE<0, uint16_t>(record, 1);
  PutLE<50>(record, Width);
  PutLE<52>(record, Height);
  PutLE<60>(record, SlotMask);
  return record;
}

Record<kSpm2001ChannelSize> TSpm2001ChannelHeader::Encode() const {
  Record<kSpm2001ChannelSize> record{};
  PutText<0, 34>(record, Name, 33);
  PutLE<34>(record, Width);
  PutLE<36>(record, Height);
  PutLE<40>(record, XStep);
  PutLE<44>(record, YStep);
  PutLE<48>(record, ZScale);
  PutLE<56>(record, Min);
  PutLE<60>(record, Max);
  PutText<68, 6>(record, XYUnit, 4);
  PutText<74, 6>(record, ZUnit, 4);
  return record;
}

int WriteSpm2001(const std::string& fileName, TSpm2001Header general,
                 std::array<TSpm2001ChannelHeader, kSpm2001Slots> channels,
                 const std::array<const int32_t*, kSpm2001Slots>& values, uint8_t presentSlots) {
  auto present = [&](int slot) { return (presentSlots >> slot) & 1u; };
  for (int slot = 0; slot < kSpm2001Slots; ++slot)
    if (present(slot) && channels[slot].PointCount() != 0 && values[slot] == nullptr) return kSpmWriteFailed;

  general.SlotMask = presentSlots;
  platform::AtomicFile file;
  if (!file.Open(fileName)) return kSpmCannotCreate;
  try {
    const auto generalRecord = general.Encode();
    if (!file.Write(generalRecord.data(), generalRecord.size())) return kSpmWriteFailed;

    const TBlock buffer = SampleBuffer();
    if (!buffer) return kSpmNoMemory;
    int16_t* const samples = reinterpret_cast<int16_t*>(buffer.get());

    std::array<int32_t, kSpm2001Slots> divisor{};
    for (int slot = 0; slot < kSpm2001Slots; ++slot) {
      if (!present(slot)) continue;
      TSpm2001ChannelHeader& header = channels[slot];
      divisor[slot] = Largest(values[slot], header.PointCount()) > 32767 ? 2 : 1;
      header.ZScale *= static_cast<float>(divisor[slot]);
      const auto record = header.Encode();
      if (!file.Write(record.data(), record.size())) return kSpmWriteFailed;
    }
    for (int slot = 0; slot < kSpm2001Slots; ++slot) {
      if (!present(slot)) continue;
      // Integer division truncates toward zero: -3 / 2 is stored as -1. The
      // divisor is spelled out so that the division is not one per value.
      const bool written =
          divisor[slot] == 2
              ? WriteSamples(file, samples, values[slot], channels[slot].PointCount(),
                             [](int32_t v) { return Cut16(v / 2); })
              : WriteSamples(file, samples, values[slot], channels[slot].PointCount(),
                             [](int32_t v) { return Cut16(v); });
      if (!written) return kSpmWriteFailed;
    }
    return file.Commit() ? kSpmWritten : kSpmWriteFailed;
  } catch (...) {
    return kSpmWriteFailed;
  }
}

std::string FileExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t separator = path.find_last_of("/\\:");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
  return path.substr(dot);
}

std::string PerChannelFileName(const std::string& fileName, const std::string& channelName) {
  // The result container's temporary files keep their own names.
  if (FileExtension(fileName) == ".$$$") return fileName;
  return fileName + "_" + channelName + ".spm";
}

}  // namespace tarndata

using namespace tarndata;

int32_t TSPMData::Largest(const TReadLock& held) const {
  std::lock_guard<std::mutex> guard(StatisticsMutex);
  const uint64_t generation = Generation.load();
  if (KnownLargestGeneration == generation) return KnownLargest;
  const int32_t largest = tarndata::Largest(Block.get(), Block ? PointCount() : 0);
  if (held.Alone && Generation.load() == generation) {
    KnownLargest = largest;
    KnownLargestGeneration = generation;
  }
  return largest;
}

bool TSPMData::SaveToFile(const std::string& fileName, platform::Durability durability) {
  TReadLock lock(*this);
  const int32_t* values = Values();
  const std::size_t count = values != nullptr ? PointCount() : 0;

  TSpmFileHeader header;
  header.Width = FWidth;
  header.Height = FHeight;
  header.XStep = XStep;
  header.YStep = YStep;
  header.ZScale = ZScale;
  header.ZUnit = ZUnit;
  header.XYUnit = XYUnit;

  platform::AtomicFile file;
  if (!file.Open(PerChannelFileName(fileName, Name), durability)) return false;
  const auto record = header.Encode();
  if (!file.Write(record.data(), record.size())) return false;

  // The largest value is stored as 32767; the offset is not kept in the file.
  const int32_t largest = Largest(lock);
  const int64_t offset = largest > 32767 ? static_cast<int64_t>(largest) - 32767 : 0;
  const TBlock buffer = SampleBuffer();
  if (!buffer) return false;
  if (!WriteSamples(file, reinterpret_cast<int16_t*>(buffer.get()), values, count,
                    [offset](int32_t v) { return Cut16(v - offset); }))
    return false;
  return file.Commit();
}

bool TSPMData::LoadFromFile(const std::string& fileName) {
  auto fail = [this] {
    SetMatrix(nullptr, 0, 0);
    return false;
  };

  TDescriptor file{open(fileName.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.Handle < 0) return fail();
  // Nothing in the header is believed before the file's length confirms it.
  struct stat info {};
  if (fstat(file.Handle, &info) != 0) return fail();
  const off_t length = info.st_size;
  if (length < static_cast<off_t>(kSpmHeaderSize)) return fail();

  Record<kSpmHeaderSize> record;
  if (!ReadFully(file.Handle, record.data(), record.size())) return fail();
  const TSpmFileHeader header = TSpmFileHeader::Decode(record);
  const std::size_t count = static_cast<std::size_t>(header.Width) * header.Height;
  if (static_cast<uint64_t>(length - static_cast<off_t>(kSpmHeaderSize)) / 2 < count) return fail();

  // A failed load empties the channel anyway: the matrix goes first, so that
  // the new one, whose every value is overwritten, may take its memory.
  if (LockCount.load() == 0) SetMatrix(nullptr, 0, 0);
  BlockPtr block = Allocate(count, false);
  if (count != 0 && !block) return fail();
  // Read a cache-sized block at a time, so that the samples are still in the
  // cache when they are widened.
  const TBlock samples = SampleBuffer();
  if (!samples) return fail();
  int16_t* const buffer = reinterpret_cast<int16_t*>(samples.get());
  int16_t low = std::numeric_limits<int16_t>::max();
  int16_t high = std::numeric_limits<int16_t>::min();
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kSampleBlock, count - done);
    if (!ReadFully(file.Handle, buffer, 2 * n)) return fail();
    if constexpr (std::endian::native != std::endian::little)
      for (std::size_t i = 0; i < n; ++i) buffer[i] = LoadLE<int16_t>(reinterpret_cast<const uint8_t*>(buffer + i));
    WidenSamples(buffer, block.get() + done, n, low, high);
    done += n;
  }

  XStep = header.XStep;
  YStep = header.YStep;
  ZScale = header.ZScale;
  ZUnit = header.ZUnit;
  XYUnit = header.XYUnit;
  SetMatrix(std::move(block), header.Width, header.Height);
  // The statistics are worked out when first asked for.
  if (count != 0) {
    Min = low;
    Max = high;
    std::lock_guard<std::mutex> guard(StatisticsMutex);
    KnownLargest = high;
    KnownLargestGeneration = Generation.load();
  }
  return true;
}

bool TAFMData::SaveToFile(const std::string& fileName) {
  TSpm2001Header general;
  if (const TSPMData* first = Channel(0)) {
    general.Width = first->Width();
    general.Height = first->Height();
  }

  std::array<TSpm2001ChannelHeader, kSpm2001Slots> headers;
  std::array<const int32_t*, kSpm2001Slots> values{};
  std::vector<std::unique_ptr<TChannelLock>> locks;
  uint8_t present = 0;
  for (int slot = 0; slot < kSpm2001Slots; ++slot) {
    TSPMData* channel = FindByIndex(kSpm2001SlotIndex[slot]);
    if (channel == nullptr) continue;
    locks.push_back(std::make_unique<TChannelLock>(*channel));
    values[slot] = channel->Values();
    TSpm2001ChannelHeader& header = headers[slot];
    header.Name = channel->Name;
    header.Width = channel->Width();
    header.Height = channel->Height();
    header.XStep = channel->XStep;
    header.YStep = channel->YStep;
    header.ZScale = channel->ZScale;
    header.Min = channel->Min;
    header.Max = channel->Max;
    header.XYUnit = channel->XYUnit;
    header.ZUnit = channel->ZUnit;
    present |= static_cast<uint8_t>(1u << slot);
  }
  return WriteSpm2001(fileName, general, headers, values, present) == kSpmWritten;
}
