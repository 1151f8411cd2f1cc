// The indicator inside the whole program on the simulated controller.
#include <QLabel>
#include <gtest/gtest.h>

#include "app/control/Indicator.h"
#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "platform/IniFile.h"
#include "tests/support/ProgramFixture.h"

namespace {

class IndicatorProgram : public testkit::ProgramFixture {};

TEST_F(IndicatorProgram, ShowsTheStartValues) {
  // A controller whose status never arrives: the simulated one may report
  // before the first look, and its record replaces the start values.
  UseRecordingLibrary();
  Start();
  ASSERT_NE(FIndicator, nullptr);
  EXPECT_TRUE(FIndicator->isVisible());
  // The main window's first showing sets the start values.
  EXPECT_EQ(FIndicator->Z, 0x7FFF);
  EXPECT_EQ(FIndicator->SetPoint, 0x7FFF);
  EXPECT_EQ(FIndicator->Load, 0xBFFF);
  EXPECT_EQ(FIndicator->findChild<QLabel*>("LBZProbe")->text(), "50%");
}

TEST_F(IndicatorProgram, ShowsTheControllersStatus) {
  Start();
  ASSERT_NE(FIndicator, nullptr);
  EXPECT_TRUE(FIndicator->isVisible());

  ASSERT_TRUE(HwStatus && HwLaser && HwFeedBack);
  HwLaser->LaserOn();
  HwFeedBack->SetReferenceLevel(30000);
  // Only the status thread's record and the main window's dispatch of it
  // bring the new set point to the bars: nothing here hands it over.
  ASSERT_TRUE(testkit::WaitUntil([] {
    return FIndicator->SetPoint == 30000 && FIndicator->Load != 0;
  })) << "set point " << FIndicator->SetPoint << ", load " << FIndicator->Load;
  // The labels follow: Z in percent of the full range.
  const int z = FIndicator->Z;
  EXPECT_EQ(FIndicator->findChild<QLabel*>("LBZProbe")->text(),
            QString::number(int(z * 100 / 65535.0 + 0.5)) + "%");
  testkit::SaveScreenshot(FIndicator, "indicator");

  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_TRUE(file.ValueExists("Indicator", "Docked"));
  EXPECT_TRUE(file.ReadBool("Indicator", "Show", false));
}

TEST_F(IndicatorProgram, TakesItsColoursFromTheProgramOptions) {
  Start();
  ASSERT_TRUE(FIndicator && ProgramOptions);
  ProgramOptions->IndicatorColors[icBar1Value] = 255;  // red
  ProgramOptions->IndicatorColors[icBackground] = 16777215;
  FIndicator->ApplyModeAndColors();
  FIndicator->SetValues(0xFFFF, 0x7FFF, 0x7FFF, 0);
  const QImage& bar = FIndicator->BarBitmap(1);
  EXPECT_EQ(bar.pixelColor(bar.width() / 2, bar.height() / 2), QColor(255, 0, 0));
  EXPECT_EQ(FIndicator->palette().color(QPalette::Window), QColor(255, 255, 255));
}

}  // namespace
