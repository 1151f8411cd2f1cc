// The service program's own copy of the command layer has the same limits
// and the same table as the library's.
#include <gtest/gtest.h>

#include <vector>

#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "tests/device/RecordingBulk.h"
#include "tools/service/ServiceLink.h"

namespace {

class ServiceCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecReset();
    platform::SetBoxHandler([](const platform::BoxRequest&) { return static_cast<int>(platform::IDOK); });
    ASSERT_TRUE(link.Open());
    RecReset();
  }
  void TearDown() override {
    link.Close();
    platform::SetBoxHandler(nullptr);
  }

  TBulknDLL dll{platform::ExeDir() + "libbulk_recording.so"};
  pindrel::TBasicCommand link{dll};
};

TEST_F(ServiceCommandTest, InformationCountsBeyondOneAnswerPacketAreRefused) {
  std::vector<uint8_t> out(65535, 0xEE);
  for (const uint16_t count : {1022, 65534, 65535}) {
    SCOPED_TRACE(count);
    RecReset();
    EXPECT_FALSE(link.GetDeviceInfo(count, out.data()));
    EXPECT_EQ(link.ErrorText(), pindrel::kParameterErrorText);
    EXPECT_EQ(RecCallCount(), 0);
  }
  EXPECT_TRUE(link.GetDeviceInfo(1021, out.data()));
  EXPECT_EQ(out[0], 0);  // the recorder answers index 0 with i in byte i
  EXPECT_EQ(out[1020], static_cast<uint8_t>(1020));
}

TEST_F(ServiceCommandTest, PacketSizesStandInTheSlotAfterReadStatus) {
  using PacketSizesSlot = bool (*)(IBasicCommand*, uint16_t*, uint16_t*, uint16_t*, uint16_t*);
  IBasicCommand* command = &link;
  void** table = *reinterpret_cast<void***>(command);
  uint16_t values[4] = {1, 1, 1, 1};
  EXPECT_TRUE(reinterpret_cast<PacketSizesSlot>(table[14])(command, &values[0], &values[1], &values[2], &values[3]));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], (48 + 2 * i) | (49 + 2 * i) << 8) << i;
}

}  // namespace
