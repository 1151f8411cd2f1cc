// A driver library that lacks an entry is never called.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "device/KelvoInterfaces.h"
#include "device/KelvoRef.h"
#include "platform/MessageBox.h"
#include "platform/Module.h"
#include "platform/Process.h"

namespace {

TEST(MissingEntry, OpenReportsTheDriverLibrary) {
  const std::string exeDir = platform::ExeDir();
  // Set before kelvo is loaded, because kelvo loads its driver library during its own load and
  // would otherwise resolve the plain name.
  platform::SetModuleOverride("bulk.dll", exeDir + "libbulk_recording_partial.so");
  platform::ModuleHandle module = platform::LoadLibrary("kelvo.dll");
  ASSERT_NE(module, nullptr) << platform::LastModuleError();
  auto create = reinterpret_cast<TCreateConnectAFM>(platform::GetProcAddress(module, CreateConnectAFMName));
  ASSERT_NE(create, nullptr);
  // The partial recorder's entries answer but must never be reached.
  platform::ModuleHandle partial = platform::LoadLibrary("bulk.dll");
  // Taken from the module that bulk.dll now resolves to, so the count covers calls made by kelvo
  // and not those of another recorder.
  auto callCount = reinterpret_cast<int (*)()>(platform::GetProcAddress(partial, "RecCallCount"));
  ASSERT_NE(callCount, nullptr);

  char pattern[] = "/tmp/kelvo-missing-XXXXXX";
  const std::string folder = std::string(mkdtemp(pattern)) + "/";
  std::ofstream(folder + "kelvo.ini") << "[ConnectAFM]\n";
  platform::SetExeDirOverride(folder);

  std::vector<std::string> boxes;
  platform::SetBoxHandler([&](const platform::BoxRequest& request) {
    boxes.push_back(request.text);
    return static_cast<int>(platform::IDOK);
  });
  {
    // The inner scope releases the connection while the box handler is still set and the boxes it
    // captures by reference still exist.
    auto connection = KelvoRef<IConnectAFM>::Take(create(nullptr));
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->Init());
    EXPECT_EQ(boxes, std::vector<std::string>{"Error of load DLL: bulk.dll"});
    uint8_t status[32] = {};
    // Not bound: commands send nothing and report success.
    EXPECT_TRUE(connection->GetBasicCommand()->WritePort(1, 1));
    EXPECT_TRUE(connection->GetBasicCommand()->ReadStatus(status));
    // Zero calls show that the two successes above came without entering the driver, not even to
    // open it or read the status.
    EXPECT_EQ(callCount(), 0);
  }
  platform::SetBoxHandler(nullptr);
  platform::SetExeDirOverride("");
}

}  // namespace
