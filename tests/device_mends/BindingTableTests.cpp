// A caller that knows the binding only by its table finds the bind
// operation in slot 0.
#include <gtest/gtest.h>

#include "device/BulknDLL.h"
#include "platform/Process.h"

namespace {

TEST(BindingTable, SlotZeroBindsTheEntries) {
  TBulknDLL dll(platform::ExeDir() + "libbulk_recording.so");
  ASSERT_TRUE(dll.Module());
  ASSERT_FALSE(dll.IsBound()) << "construction binds nothing of the derived class";
  using BindSlot = void (*)(TCustomDLL*);
  void** table = *reinterpret_cast<void***>(static_cast<TCustomDLL*>(&dll));
  reinterpret_cast<BindSlot>(table[0])(&dll);
  EXPECT_TRUE(dll.IsBound());
  EXPECT_TRUE(dll.Module()) << "the module is still loaded";
}

}  // namespace
