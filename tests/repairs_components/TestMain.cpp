// Component tests draw with fonts and widgets, so one application object
// lives for the whole run. Listing the tests (CTest's discovery, which runs
// without the offscreen platform) needs no application.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
