// The service program with a driver library that lacks an entry. The
// program binds its driver library once per process, so this test has an
// executable of its own.
#include <gtest/gtest.h>

#include <QPushButton>

#include "platform/Module.h"
#include "platform/Process.h"
#include "tests/service/ServiceTestSupport.h"
#include "tools/service/ServiceLink.h"
#include "tools/service/ServiceMain.h"

namespace {

using namespace pindrel_test;

TEST(ServiceWithoutDriver, WindowOpensWithEveryButtonDisabledAndNothingShown) {
  platform::SetModuleOverride("bulk.dll", platform::ExeDir() + "libbulk_recording_partial.so");
  Boxes boxes;
  pindrel::TFMain window;
  window.show();
  for (const char* name : {"BBOpen", "BBClose", "BBWrite", "BBRead", "BBTestCmd1", "BBTestCommands"})
    EXPECT_FALSE(Find<QPushButton>(window, name)->isEnabled()) << name;
  EXPECT_TRUE(boxes.texts.empty());
  // Even when called, Open cannot bind the library and reports why.
  EXPECT_FALSE(pindrel::BasicCommand().Open());
  EXPECT_EQ(pindrel::BasicCommand().ErrorText(), "Error of load DLL: bulk.dll");
  window.BBOpenClick();
  EXPECT_FALSE(window.LinkOpen);
  EXPECT_TRUE(Lines(window, "MMProtocol").isEmpty());
  platform::SetModuleOverride("bulk.dll", "");
}

}  // namespace
