/*
 * Derives from the test framework's fixture so that a test starts with known scales and units, its
 * own empty folder and an empty list of boxes. SetUp passes the address of the fixture's own
 * calibration to the data code, so a test can change a field of it later in its body. TearDown
 * takes the calibration and the box handler out again before the fixture is destroyed.
 */
#pragma once
// A calibration that tests fill in, installed for one test, and a recorder
// of message boxes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/data/DataCalibration.h"
#include "platform/MessageBox.h"

struct TTestCalibration : IDataCalibration {
  double Step[2] = {1, 1};
  std::array<double, 5> Scale = {1, 1, 1, 1, 1};
  std::array<std::string, 5> Unit;
  int32_t Points[2] = {0, 0};
  int32_t ScanPattern = 0;

  double XStep() const override { return Step[0]; }
  double YStep() const override { return Step[1]; }
  // An index outside 0 to 4 throws from at(); a negative one becomes a huge size_t and throws too.
  double ChannelScale(int index) const override { return Scale.at(static_cast<size_t>(index)); }
  std::string ChannelUnit(int index) const override { return Unit.at(static_cast<size_t>(index)); }
  int32_t NumPointX() const override { return Points[0]; }
  int32_t NumPointY() const override { return Points[1]; }
  int32_t Pattern() const override { return ScanPattern; }
};

// Kelvin mode: five channels, degrees on the two phases.
inline TTestCalibration KelvinCalibration() {
  TTestCalibration calibration;
  calibration.Step[0] = 1.5;
  calibration.Step[1] = 2.5;
  calibration.Scale = {0.25, 0.5, 0.125, 2, 4};
  calibration.Unit = {"nm", "", "°", "°", ""};
  return calibration;
}

class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDataCalibration(&Calibration);
    // The handler answers OK at once, so no test waits for a user. It captures this and must not
    // outlive the fixture.
    PreviousHandler = platform::SetBoxHandler([this](const platform::BoxRequest& request) {
      Boxes.push_back(request);
      return static_cast<int>(platform::IDOK);
    });
    // Test name and process id keep tests that run at the same time in separate folders.
    Folder = std::filesystem::temp_directory_path() /
             ("tarndata-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(::getpid()));
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
  }
  void TearDown() override {
    SetDataCalibration(nullptr);
    platform::SetBoxHandler(PreviousHandler);
    std::filesystem::remove_all(Folder);
  }
  std::string PathOf(const std::string& name) const { return (Folder / name).string(); }
  // Names of the files in the test folder, so that leftovers show.
  std::vector<std::string> FolderContents() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order; sorting lets tests compare against a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  TTestCalibration Calibration = KelvinCalibration();
  std::vector<platform::BoxRequest> Boxes;
  platform::BoxHandler PreviousHandler;
  std::filesystem::path Folder;
};
