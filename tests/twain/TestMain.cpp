// One application object for the run, with the platform's messages pumped
// from its loop. SANE reads its configuration from a folder of this run only,
// so no device of the machine is seen and the tests choose what the test
// backend delivers.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/qt/QtBinding.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  std::string folder = (std::filesystem::temp_directory_path() / "tarnwell-sane-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  setenv("SANE_CONFIG_DIR", folder.c_str(), 1);
  QApplication app(argc, argv);
  platform::qt::Install();
  const int result = RUN_ALL_TESTS();
  std::filesystem::remove_all(folder);
  return result;
}
