#pragma once
// The measurement data model: a channel is a matrix of 32-bit controller codes
// (TSPMData), a measurement a list of channels (TAFMData), a curve a run of
// 16-bit samples (TLineData), a profile one row or column cut from a channel
// (TProfileData). Nothing here knows windows; new channels take steps, scales,
// units and pattern from the installed IDataCalibration.
//
// Channel index: 0..4 are the forward channels of the mode in the order of
// its channel list; index + 5 holds the same channel's backward or
// second-pass data, with the scale and unit of index % 5.
//
// Matrix layout: row by row, Width values a row; the value of row r, column c
// lies at c + r * Width. A row is a line of an even scan pattern, a column a
// line of an odd one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"

namespace tarndata {
// Matrices of a quarter megabyte and more are mapped on their own, the rest
// come from the heap. A mapped one that is freed is kept for a moment for
// the next matrix of about its size, and goes back to the system when
// nothing took it.
struct TFreeBlock {
  std::size_t MappedBytes = 0;
  void operator()(int32_t* block) const;
};
using TBlock = std::unique_ptr<int32_t[], TFreeBlock>;
// Room for `count` values, zero-filled when `zeroed`; nullptr when the memory
// cannot be had.
TBlock NewBlock(std::size_t count, bool zeroed);
// The bytes of freed matrices kept for the next ones now; 0 once the program
// has been at rest for a second.
std::size_t SpareBytes();
}  // namespace tarndata

class TSPMData {
 public:
  // Takes steps, scale, unit and pattern from the calibration; allocates the
  // zero-filled matrix. When it cannot be allocated the box "No enough memory!"
  // is shown and the channel is 0 x 0.
  TSPMData(int width, int height, const std::string& name, int32_t index);
  // Reads a per-channel file; a file that cannot be read leaves a 0 x 0 channel.
  TSPMData(const std::string& fileName, int32_t index, const std::string& name);
  ~TSPMData();
  TSPMData(const TSPMData&) = delete;
  TSPMData& operator=(const TSPMData&) = delete;

  // The size is fixed with the matrix: a channel without a matrix is 0 x 0.
  uint16_t Width() const { return FWidth; }
  uint16_t Height() const { return FHeight; }
  std::size_t PointCount() const { return static_cast<std::size_t>(FWidth) * FHeight; }

  // Locks nest and may be taken and released by the scan worker and the main
  // thread alike. A channel without a matrix counts its locks but is never
  // Locked.
  void Lock();
  void Unlock();
  bool Locked() const { return LockCount.load() > 0 && Block != nullptr; }
  // The matrix while Locked, else nullptr. The scan library writes through
  // this pointer from its worker thread while the main thread reads lines.
  int32_t* Values() const { return Locked() ? Block.get() : nullptr; }
  // As Values, but a caller that holds no lock gets the box "Lock data".
  int32_t* Data() const;
  // The value of row `row`, column `col`: 0 outside the matrix; without a
  // lock the box "Lock data" and 0.
  int32_t Value(int row, int col) const;

  // Min and Max over the whole matrix; the empty range (65535, 0) for no points.
  void UpdateMinMax();
  // Wraps like the 32-bit arithmetic of the files rather than overflowing.
  int32_t Range() const { return static_cast<int32_t>(static_cast<uint32_t>(Max) - static_cast<uint32_t>(Min)); }
  // Mean, Ra, Rq, Rsk, Rku in physical units; all 0 for no points, Rsk and
  // Rku 0 when Rq is 0. They describe the matrix as it is when asked: they
  // are worked out on the first request after the matrix may have changed
  // (a lock, a load) or ZScale did, and kept until then. Any thread may ask.
  void CalcStatistics();
  double Mean() const { return Statistics().Mean; }
  double Ra() const { return Statistics().Ra; }
  double Rq() const { return Statistics().Rq; }
  double Rsk() const { return Statistics().Rsk; }
  double Rku() const { return Statistics().Rku; }

  // Per-channel ".spm" file. A name whose extension is ".$$$" is used as it
  // is; any other gets "_", the channel name and ".spm" appended. False when
  // the file could not be written; an earlier file of that name then stays.
  // The result container's temporary files are Scratch.
  bool SaveToFile(const std::string& fileName, platform::Durability durability = platform::Durability::Synced);
  // False when the file cannot be read or is not a whole per-channel file;
  // the channel is then 0 x 0 and keeps its other settings. The matrix is
  // replaced, so nobody may hold a lock on the channel meanwhile.
  bool LoadFromFile(const std::string& fileName);

  float XStep = 0;   // nm per point along X
  float YStep = 0;   // nm per point along Y
  float ZScale = 0;  // physical units per code
  int32_t Min = 65535;
  int32_t Max = 0;
  std::string XYUnit;  // UTF-8; 4 bytes of Windows-1251 in the files
  std::string ZUnit;
  int32_t Pattern = 0;  // TScanDirection when the channel was created
  int32_t Index = 0;
  std::string Name;

 private:
  struct TStatistics {
    double Mean = 0;
    double Ra = 0;
    double Rq = 0;
    double Rsk = 0;
    double Rku = 0;
  };
  using BlockPtr = tarndata::TBlock;
  // Zero-filled unless the caller overwrites every value anyway; shows
  // "No enough memory!" and answers nullptr on failure.
  static BlockPtr Allocate(std::size_t count, bool zeroed = true);
  void SetMatrix(BlockPtr block, uint16_t width, uint16_t height);
  TStatistics Statistics() const;
  // A lock taken only to read, which does not count as a change of the matrix.
  class TReadLock {
   public:
    explicit TReadLock(const TSPMData& channel) : Channel(channel), Alone(channel.LockCount.fetch_add(1) == 0) {}
    ~TReadLock() { Channel.LockCount.fetch_sub(1); }
    TReadLock(const TReadLock&) = delete;
    TReadLock& operator=(const TReadLock&) = delete;
    const TSPMData& Channel;
    // No other holder was writing when it was taken.
    const bool Alone;
  };
  // The largest value, kept as the statistics are; a load finds it anyway.
  int32_t Largest(const TReadLock& held) const;

  uint16_t FWidth = 0;
  uint16_t FHeight = 0;
  BlockPtr Block;
  mutable std::atomic<int> LockCount{0};
  // Bumped whenever the matrix may change: every lock may write through
  // Values, and a load replaces the matrix.
  std::atomic<uint64_t> Generation{1};
  mutable std::mutex StatisticsMutex;
  mutable TStatistics Known;
  mutable uint64_t KnownGeneration = 0;  // 0: nothing known
  mutable float KnownScale = 0;
  mutable int32_t KnownLargest = 0;
  mutable uint64_t KnownLargestGeneration = 0;
};

// Holds one lock of a channel for a scope.
class TChannelLock {
 public:
  explicit TChannelLock(TSPMData& channel) : Channel(channel) { Channel.Lock(); }
  ~TChannelLock() { Channel.Unlock(); }
  TChannelLock(const TChannelLock&) = delete;
  TChannelLock& operator=(const TChannelLock&) = delete;

 private:
  TSPMData& Channel;
};

class TAFMData {
 public:
  // Size and pattern of the scan area.
  TAFMData();
  TAFMData(int32_t width, int32_t height);
  ~TAFMData() = default;
  TAFMData(const TAFMData&) = delete;
  TAFMData& operator=(const TAFMData&) = delete;

  TSPMData* NewChannel(int width, int height, const std::string& name, int32_t index);
  TSPMData* NewChannel(int32_t index, const std::string& name);
  TSPMData* Add(std::unique_ptr<TSPMData> channel);
  // Exact comparison, letter case included; nullptr when none matches.
  TSPMData* FindByName(const std::string& name) const;
  TSPMData* FindByIndex(int32_t index) const;
  // nullptr outside 0 .. Count - 1.
  TSPMData* Channel(int position) const;
  // Removes the channel at `position` from the list and hands it over;
  // nullptr outside 0 .. Count - 1.
  std::unique_ptr<TSPMData> Take(int position);
  int Count() const { return static_cast<int>(Channels.size()); }
  void Clear() { Channels.clear(); }

  // Multi-channel "SPM files 2001" file; false when it could not be written,
  // and an earlier file of that name then stays.
  bool SaveToFile(const std::string& fileName);

  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Pattern = 0;

 private:
  std::vector<std::unique_ptr<TSPMData>> Channels;
};

class TLineData {
 public:
  TLineData(int32_t size, bool fillFromStart);

  // Widens Min and Max over the acquired samples (Count of them, at the start
  // or at the end of the buffer); they accumulate over every call.
  void UpdateRange();

  int32_t Size = 0;
  std::vector<uint16_t> Samples;  // Size samples, written by the library
  uint16_t Min = 65535;
  uint16_t Max = 0;
  uint16_t Range = 0;
  int32_t Count = 0;  // samples acquired so far, set by the owner
  bool FillFromStart = true;
};

class TProfileData {
 public:
  explicit TProfileData(int32_t count);

  // Row `line` of the channel when its pattern is even, column `line` when
  // odd; points outside the channel are 0.
  void Fill(TSPMData& channel, int32_t line);
  // Range, scales and the first Count values of another profile.
  void Assign(const TProfileData& other);

  int32_t Count = 0;
  std::vector<int32_t> Values;
  int32_t Max = 0;
  int32_t Min = 0;
  int32_t Range = 0;
  double XStep = 0;
  double ZScale = 0;
};
