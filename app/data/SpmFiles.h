#pragma once
// The two binary ".spm" layouts. Per-channel: a 512-byte header, then
// Width x Height signed 16-bit values. Multi-channel ("SPM files 2001"): a
// 224-byte general header, a 336-byte header for each present slot, then the
// present slots' values as signed 16-bit numbers. Little-endian throughout;
// texts are Windows-1251.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/data/BinaryIO.h"

namespace tarndata {

constexpr std::size_t kSpmHeaderSize = 512;
constexpr std::size_t kSpm2001GeneralSize = 224;
constexpr std::size_t kSpm2001ChannelSize = 336;
constexpr int kSpm2001Slots = 8;

// Channel index held by each slot: every index is paired with the one four
// above it. Indexes 8 and 9 have no slot.
constexpr std::array<int32_t, kSpm2001Slots> kSpm2001SlotIndex = {0, 4, 2, 6, 1, 5, 3, 7};

struct TSpmFileHeader {
  uint16_t Width = 0;
  uint16_t Height = 0;
  float XStep = 0;
  float YStep = 0;
  float ZScale = 0;
  std::string ZUnit;
  std::string XYUnit;

  Record<kSpmHeaderSize> Encode() const;
  static TSpmFileHeader Decode(const Record<kSpmHeaderSize>& record);
};

struct TSpm2001Header {
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint32_t SlotMask = 0;

  Record<kSpm2001GeneralSize> Encode() const;
};

struct TSpm2001ChannelHeader {
  std::string Name;
  uint16_t Width = 0;
  uint16_t Height = 0;
  float XStep = 0;
  float YStep = 0;
  float ZScale = 0;
  int32_t Min = 0;
  int32_t Max = 0;
  std::string XYUnit;
  std::string ZUnit;

  std::size_t PointCount() const { return static_cast<std::size_t>(Width) * Height; }
  Record<kSpm2001ChannelSize> Encode() const;
};

// Results of WriteSpm2001.
constexpr int kSpmWritten = 0;
constexpr int kSpmCannotCreate = -2;
constexpr int kSpmWriteFailed = -5;
constexpr int kSpmNoMemory = -7;

// Writes the slots whose bit is set in `presentSlots`, each with PointCount()
// values from `values`. The general header's mask is set from `presentSlots`;
// a slot whose largest value is above 32767 is stored halved, with its ZScale
// doubled. The file replaces an earlier one only when it is complete.
int WriteSpm2001(const std::string& fileName, TSpm2001Header general,
                 std::array<TSpm2001ChannelHeader, kSpm2001Slots> channels,
                 const std::array<const int32_t*, kSpm2001Slots>& values, uint8_t presentSlots);

// The text from the last "." after the last folder separator ("/", "\" or
// ":"), or empty.
std::string FileExtension(const std::string& path);
// Name of the per-channel file that a channel named `channelName` is saved
// under when the user chose `fileName`.
std::string PerChannelFileName(const std::string& fileName, const std::string& channelName);

}  // namespace tarndata
