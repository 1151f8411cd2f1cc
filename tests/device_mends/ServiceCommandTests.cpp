// The service program's own copy of the command layer has the same limits
// and the same table as the library's.
#include <gtest/gtest.h>

#include <type_traits>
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

TEST_F(ServiceCommandTest, PacketSizesAreTheFourValuesOfInformationBlock3) {
  uint16_t values[4] = {1, 1, 1, 1};
  ASSERT_TRUE(link.GetPacketSizes(&values[0], &values[1], &values[2], &values[3]));
  // The recorder answers index 3 with 48 + i in byte i.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], (48 + 2 * i) | (49 + 2 * i) << 8) << i;
  RecCall write;
  ASSERT_TRUE(RecGetCall(1, &write));  // after the command pipe's selection
  ASSERT_EQ(write.kind, recWrite);
  EXPECT_EQ(std::vector<uint8_t>(write.bytes, write.bytes + 7), (std::vector<uint8_t>{0, 0, 0, 10, 0, 3, 0}));
  // Any of the four may be left out.
  values[1] = 7;
  EXPECT_TRUE(link.GetPacketSizes(&values[0], nullptr, nullptr, nullptr));
  EXPECT_EQ(values[1], 7);
}

// The console and the main window call the service program's command layer
// directly; it carries no interface table of its own.
TEST(ServiceCommandLayer, IsAPlainClass) { EXPECT_FALSE(std::is_polymorphic_v<pindrel::TBasicCommand>); }

}  // namespace
