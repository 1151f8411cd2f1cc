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
  QApplication application(argc, argv);
  platform::qt::Install();
  platform::SetBoxHandler([](const platform::BoxRequest& request) {
    fennick_test::Boxes().push_back(request.text);
    return static_cast<int>(platform::IDOK);
  });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
