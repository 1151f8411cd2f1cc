// One application object for the run, with the platform's messages pumped
// from its loop. SANE reads its configuration from a folder of this run only,
// so no device of the machine is seen and the tests choose what the test
// backend delivers.
#include <dlfcn.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/qt/QtBinding.h"

#if defined(__SANITIZE_ADDRESS__)
// Now and then, under load only, SANE's test backend leaks a buffer of its
// frame reader when a frame read to its end is then cancelled, as the SANE
// standard asks a frontend to. The leak is the backend's, not ours. The
// backend is kept loaded (below) so that the report can name it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  std::string folder = (std::filesystem::temp_directory_path() / "tarnwell-sane-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  setenv("SANE_CONFIG_DIR", folder.c_str(), 1);
  // Never unloaded, whatever sane_exit does, so that its frames keep a name.
  dlopen(SANE_TEST_BACKEND_FILE, RTLD_LAZY | RTLD_NODELETE);
  QApplication app(argc, argv);
  platform::qt::Install();
  const int result = RUN_ALL_TESTS();
  std::filesystem::remove_all(folder);
  return result;
}
