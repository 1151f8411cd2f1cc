#include <gtest/gtest.h>

#include <QAbstractButton>
#include <string>
#include <vector>

#include "tests/drivertest/ScriptedDriverTest.h"
#include "tools/drivertest/FennickDlg.h"

namespace fennick_test {
namespace {

const std::string kOut = "Not enough memory to allocate OUT-buffer";
const std::string kIn = "Not enough memory to allocate In-buffer";

class FennickRawBuffers : public ScriptedDriverTest {};

// The byte numbers reach 4000000000, and a system that overcommits grants
// such buffers and then kills the tool while it writes the pattern into
// them. Beyond the bound the transfer is refused as an allocation failure
// and nothing goes to the driver.
TEST_F(FennickRawBuffers, RawTransfersBeyondTheBufferBoundAreRefused) {
  struct Case {
    const char* button;
    uint32_t write;
    uint32_t read;
    std::string box;  // empty: the transfer goes out
  };
  const uint32_t beyond = fennick::kMaxRawBuffer + 1;
  const Case cases[] = {
      {"IDC_WRITE", beyond, 0, kOut},
      {"IDC_WRITE_READ", beyond, 4, kOut},
      {"IDC_WRITE_READ", 4, beyond, kIn},
      {"IDC_READ", 0, beyond, kIn},
      {"IDC_WRITE", 1u << 20, 0, ""},
  };
  fennick::CFennickDlg dialog;
  Click(dialog, "IDC_OPEN_USB");
  for (const Case& c : cases) {
    scripted::Reset();
    Boxes().clear();
    SetText(dialog, "IDC_WRITE_COUNT", QString::number(c.write));
    SetText(dialog, "IDC_READ_COUNT", QString::number(c.read));
    Click(dialog, c.button);
    const std::string what = std::string(c.button) + " " + std::to_string(c.write) + "/" + std::to_string(c.read);
    if (c.box.empty()) {
      EXPECT_TRUE(Boxes().empty()) << what;
      ASSERT_EQ(scripted::Writes().size(), 1u) << what;
      EXPECT_EQ(scripted::Writes()[0].size(), c.write) << what;
      EXPECT_EQ(Text(dialog, "IDC_BYTES_WRITTEN"), std::to_string(c.write)) << what;
      continue;
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box}) << what;
    EXPECT_TRUE(scripted::Writes().empty()) << what;
    EXPECT_TRUE(scripted::IoControls().empty()) << what;
    EXPECT_EQ(scripted::ReadCalls(), 0) << what;
    EXPECT_EQ(Text(dialog, "IDC_BYTES_WRITTEN"), "0") << what;
  }
}

}  // namespace
}  // namespace fennick_test
