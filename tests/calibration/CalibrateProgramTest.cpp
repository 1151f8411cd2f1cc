// The calibration dialog inside the whole program on the simulated
// controller.
#include <QDialog>
#include <gtest/gtest.h>

#include "app/control/Calibrate.h"
#include "app/control/Indicator.h"
#include "app/main/Main.h"
#include "platform/IniFile.h"
#include "tests/support/ProgramFixture.h"

namespace {

class CalibrateProgram : public testkit::ProgramFixture {};

TEST_F(CalibrateProgram, ServesTheScanningObjectAndTheDataModel) {
  SetIni("Calibrate", "Z range, nm", "3000");
  Start();
  ASSERT_NE(FCalibrate, nullptr);
  ASSERT_NE(HwScanning, nullptr);
  CorrectionCallback callback = nullptr;
  void* data = nullptr;
  HwScanning->GetCorrectionCallback(&callback, &data);
  EXPECT_EQ(callback, &TFCalibrate::CorrectCoordinates);
  EXPECT_EQ(data, FCalibrate);
  EXPECT_DOUBLE_EQ(DataCalibration().ChannelScale(0), 3000 / 65535.0);

  // A status refresh reaches the indicator, then the operator opens the
  // dialog over the running program.
  HwFeedBack->SetReferenceLevel(20000);
  ASSERT_NE(FIndicator->SetPoint, 20000);
  EXPECT_TRUE(testkit::WaitUntil([] { return FIndicator->SetPoint == 20000; }));
  bool shown = false;
  testkit::OnNextModal([&shown](QDialog* dialog) {
    shown = true;
    testkit::SaveScreenshot(dialog, "calibrate");
    dialog->reject();
  });
  FCalibrate->exec();
  EXPECT_TRUE(shown);

  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_EQ(file.ReadString("Calibrate", "Z range, nm", ""), "3000");
  EXPECT_EQ(file.ReadString("Calibrate", "X range, nm", ""), "20000");
}

}  // namespace
