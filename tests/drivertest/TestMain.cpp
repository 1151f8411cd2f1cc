/*
 * Runs the tests with a Qt application and the platform's Qt binding in place, and gathers message
 * box texts in one list shared by all tests.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/MessageBox.h"
#include "platform/qt/QtBinding.h"
#include "tests/drivertest/TestSupport.h"

namespace fennick_test {

std::vector<std::string>& Boxes() {
  static std::vector<std::string> boxes;
  return boxes;
}

}  // namespace fennick_test

int main(int argc, char* argv[]) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery runs without the offscreen platform and needs no GUI.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication application(argc, argv);
  platform::qt::Install();
  // Answering at once keeps a box from blocking the run.
  platform::SetBoxHandler([](const platform::BoxRequest& request) {
    fennick_test::Boxes().push_back(request.text);
    return static_cast<int>(platform::IDOK);
  });
  return RUN_ALL_TESTS();
}
