// The main of every test that builds the program's forms: one application
// object for the run, with the platform's messages pumped from its loop.
// Listing the tests (CTest's discovery, which runs without the offscreen
// platform) needs no application, and could not create one without a display.
#include <QApplication>

#include <gtest/gtest.h>

#include "platform/qt/QtBinding.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  platform::qt::Install();
  return RUN_ALL_TESTS();
}
