// The channel tables of the operating modes.
#include <gtest/gtest.h>

#include "app/main/Channels.h"

namespace {

// Looks up names and units by mode and index, then the channel count of each mode. Modes 3 and -1
// count 0 channels, and an index past either end of a mode's table reads Unknown with an empty
// unit.
TEST(ChannelTables, NamesUnitsAndCountsOfEachMode) {
  struct Case {
    int mode, index;
    const char* name;
    const char* unit;
  };
  // Mode 2 has five channels, so index 4 is its last name and 5 already reads Unknown.
  const Case cases[] = {
      {0, 0, "Topography", "nm"},  {0, 1, "Deflection", ""},       {0, 2, "Torsion", ""},
      {0, 3, "Unknown", ""},       {1, 1, "Amplitude", ""},        {1, 2, "Phase", "\u00B0"},
      {2, 1, "Amplitude LOCK IN", ""}, {2, 3, "Phase LOCK IN", "\u00B0"}, {2, 4, "Charge", ""},
      {2, 5, "Unknown", ""},       {3, 0, "Unknown", ""},          {-1, 0, "Unknown", ""},
      {1, -1, "Unknown", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " index " << c.index);
    EXPECT_EQ(ChannelName(c.mode, c.index), c.name);
    EXPECT_EQ(ChannelUnit(c.mode, c.index), c.unit);
  }
  EXPECT_EQ(ChannelCount(0), 3);
  EXPECT_EQ(ChannelCount(1), 3);
  EXPECT_EQ(ChannelCount(2), 5);
  EXPECT_EQ(ChannelCount(3), 0);
  EXPECT_EQ(ChannelCount(-1), 0);
}

}  // namespace
