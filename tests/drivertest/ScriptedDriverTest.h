#pragma once
#include "platform/Module.h"
#include "tests/drivertest/ScriptedBulk.h"
#include "tests/drivertest/TestSupport.h"
#include "tools/drivertest/FennickApp.h"

namespace fennick_test {

// The tool bound to the scripted driver library, with a clean script.
class ScriptedDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetModuleOverride("bulk.dll", SCRIPTED_BULK_PATH);
    ASSERT_TRUE(app_.InitInstance());
    scripted::Reset();
    Boxes().clear();
  }
  void TearDown() override { platform::SetModuleOverride("bulk.dll", ""); }

  fennick::CFennickApp app_;
};

}  // namespace fennick_test
