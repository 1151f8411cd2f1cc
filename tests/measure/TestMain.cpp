// The controls are widgets, so one application object lives for the run.
// Listing the tests (CTest's discovery, which runs without the offscreen
// platform) needs no application, and could not create one without a display.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
