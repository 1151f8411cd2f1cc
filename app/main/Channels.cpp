/*
 * Answers questions about a mode's channels from one constant table, with a row for each of the
 * modes 0 to 2. A mode or index outside it gives a default, not an error.
 */
#include "app/main/Channels.h"

#include <array>

namespace {

// Entries from `count` on are null pointers, and a std::string must not be built from those;
// Channels() therefore checks the index against `count`, not against the array's five.
struct TModeChannels {
  int count;
  std::array<const char*, 5> names;
  std::array<const char*, 5> units;
};

constexpr const char* kDegree = "\u00B0";

constexpr std::array<TModeChannels, 3> kModes = {{
    {3, {"Topography", "Deflection", "Torsion"}, {"nm", "", ""}},
    {3, {"Topography", "Amplitude", "Phase"}, {"nm", "", kDegree}},
    {5, {"Topography", "Amplitude LOCK IN", "Phase", "Phase LOCK IN", "Charge"}, {"nm", "", kDegree, kDegree, ""}},
}};

const TModeChannels* Channels(int mode, int index) {
  if (mode < 0 || mode >= static_cast<int>(kModes.size())) return nullptr;
  const TModeChannels& channels = kModes[mode];
  return index >= 0 && index < channels.count ? &channels : nullptr;
}

}  // namespace

int ChannelCount(int mode) {
  return mode >= 0 && mode < static_cast<int>(kModes.size()) ? kModes[mode].count : 0;
}

std::string ChannelName(int mode, int index) {
  const TModeChannels* channels = Channels(mode, index);
  return channels ? channels->names[index] : "Unknown";
}

std::string ChannelUnit(int mode, int index) {
  const TModeChannels* channels = Channels(mode, index);
  return channels ? channels->units[index] : "";
}
