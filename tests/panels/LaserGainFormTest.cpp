// The laser and gain panels on the recording device library.
#include <QLabel>
#include <QAction>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/control/Calibration.h"
#include "app/control/FeedBack.h"
#include "app/control/Gain.h"
#include "app/control/Generator.h"
#include "app/control/Laser.h"
#include "app/control/PanelCodes.h"
#include "app/control/ScanProperties.h"
#include "platform/Convert.h"
#include "app/control/Indicator.h"
#include "app/main/Main.h"
#include "app/measure/FrequencySweep.h"
#include "app/measure/SpecSet.h"
#include "components/KvBufferedImage.h"
#include "components/KvTrackBar.h"
#include "platform/IniFile.h"
#include "tests/panels/PanelsTest.h"

namespace {

using Lines = std::vector<std::string>;

// Starts the whole program on a library that records device calls, works the panels through their
// buttons, sliders and status values, and compares the recorded calls, labels and pixels with the
// expected ones. Ini values are set before the start, and a test that reads the ini back stops the
// program first. ClearDeviceCalls goes before a step so that the list compared after it holds that
// step's calls alone. Much of the file turns on the temporary static mode, which borrows the
// controller from the dynamic or Kelvin mode and must hand it back with that mode's own values.
class LaserForm : public panels::RecordingProgram {
 protected:
  void StartRecording() {
    UseRecordingLibrary();
    Start();
    ASSERT_NE(FLaser, nullptr);
  }
  // Reads the picture behind IMSpot directly instead of grabbing the screen; x and y are pixels of
  // that image.
  QColor SpotPixel(int x, int y) const { return FLaser->IMSpot->Background()->Image().pixelColor(x, y); }
};

TEST_F(LaserForm, ReadoutsAndSpotFollowTheDetector) {
  // Only the low byte is kept: 356 - 256 = 100, which is the top intensity for the rows below.
  SetIni("Laser", "TopIntensity", "356");  // one byte: 100
  SetIni("Laser", "BottomIntensity", "50");
  SetIni("Laser", "kI", "0.5");
  SetIni("Laser", "IntensityPrecision", "1");
  SetIni("Laser", "IntensityUnit", "mW");
  StartRecording();
  EXPECT_EQ(FLaser->TopIntensity, 100);
  const std::string sep(1, platform::DecimalSeparator());
  // The label shows the intensity times kI, capped at the top intensity: 200 counts as 100 and
  // gives 50.0, 75 gives 37.5 and 40 gives 20.0. The spot pales from full red at the top (100)
  // towards the bottom (50), so 75, halfway, leaves green and blue at 127. An invalid QColor marks
  // the row without a red spot.
  const struct {
    uint16_t x, y;
    uint8_t intensity;
    const char *lbx, *lby;
    std::string lbi;
    QColor spot;
  } table[] = {
      {32767, 32767, 200, "X=100%", "Y=100%", "I=50" + sep + "0mW", QColor(255, 0, 0)},
      {0, 0, 75, "X=0%", "Y=0%", "I=37" + sep + "5mW", QColor(255, 127, 127)},
      {16383, 49151, 40, "X=50%", "Y=50%", "I=20" + sep + "0mW", QColor()},
  };
  for (const auto& row : table) {
    FLaser->SetValues(row.x, row.y, row.intensity);
    EXPECT_EQ(FLaser->LBX->text().toStdString(), row.lbx);
    EXPECT_EQ(FLaser->LBY->text().toStdString(), row.lby);
    EXPECT_EQ(FLaser->LBI->text().toStdString(), row.lbi);
    // The bar takes the intensity uncapped: the first row shows 200 here, although its label stops
    // at the top.
    EXPECT_EQ(FLaser->PBIntensity->value(), row.intensity);
    const PanelCodes::TSpotPlace place = PanelCodes::SpotPlace(row.x, row.y, 201, 201);
    // A point inside the spot, off the cross lines.
    const int px = place.X < 100 ? place.X + 12 : place.X - 12;
    // The offset points towards the middle, so the pixel stays in the picture when the spot sits
    // on an edge: codes 0, 0 place it at 0, 201, and the pixel read is 12, 189.
    const int py = place.Y < 100 ? place.Y + 12 : place.Y - 12;
    if (row.spot.isValid())
      EXPECT_EQ(SpotPixel(px, py), row.spot) << row.lbx;
    else
      EXPECT_NE(SpotPixel(px, py).green(), 0) << "no red spot at or below the bottom intensity";
  }
}

TEST_F(LaserForm, OutsideTheStaticModeTheSpotStaysWhereItWasSeenLast) {
  StartRecording();
  // The program is still in the static mode, so this is the position that must survive the mode
  // change below.
  FLaser->SetValues(40000, 20000, 255);
  EXPECT_FALSE(FLaser->SBTemp->isEnabled());
  EXPECT_EQ(FLaser->Label3->palette().color(QPalette::WindowText), QColor(Qt::gray));

  // The mode is published before ModeChanged, which brings the panel in line with it.
  CalibrationMirror().PublishMode(mdDynamic);
  FLaser->ModeChanged();
  EXPECT_TRUE(FLaser->SBTemp->isEnabled());
  EXPECT_EQ(FLaser->LBSwitch->text(), "DYNAMIC mode");
  // The intensity still reaches the bar, but the position 0, 0 is ignored and StaticX keeps 40000.
  FLaser->SetValues(0, 0, 128);
  EXPECT_EQ(FLaser->PBIntensity->value(), 128);
  EXPECT_EQ(FLaser->StaticX, 40000);
  EXPECT_EQ(FLaser->LBX->text(), QString("X=%1%").arg(PanelCodes::SpotPercent(40000)));
  // Hatched, not red.
  const PanelCodes::TSpotPlace place = PanelCodes::SpotPlace(40000, 20000, 201, 201);
  EXPECT_NE(SpotPixel(place.X - 3, place.Y - 12), QColor(255, 0, 0));
}

TEST_F(LaserForm, TemporaryStaticModeInKelvinReturnsToKelvin) {
  StartRecording();
  CalibrationMirror().PublishMode(mdKelvin);
  FLaser->ModeChanged();
  ClearDeviceCalls();
  FLaser->SBTemp->click();
  EXPECT_EQ(FLaser->SavedMode, mdKelvin);
  EXPECT_TRUE(FMain->windowTitle().endsWith("     <STATIC>"));
  EXPECT_EQ(DeviceCalls("IConnectAFM.Set"), (Lines{"IConnectAFM.SetStaticMode"}));
  // Zeros silence the oscillator. The list is exact, so any further oscillator call during the
  // switch would fail here.
  EXPECT_EQ(DeviceCalls("IGenerator."), (Lines{"IGenerator.SetFrequency 0", "IGenerator.SetAmplitude 0"}));
  // The static controller gets the static set point, last.
  EXPECT_EQ(LastCall("IFeedBack."), "IFeedBack.SetReferenceLevel " + std::to_string(FFeedBack->StaticReferenceLevel));
  // The dynamic set point must not go out at any moment of the switch, not merely not last.
  EXPECT_FALSE(Called("IFeedBack.SetReferenceLevel " + std::to_string(FFeedBack->DynamicReferenceLevel)));
  EXPECT_EQ(FLaser->LBSwitch->text(), "STATIC mode");
  // The detector's spot is live again.
  FLaser->SetValues(1000, 2000, 255);
  EXPECT_EQ(FLaser->StaticX, 1000);

  ClearDeviceCalls();
  // The second click releases the button. The Kelvin mode comes back with the dynamic set point,
  // which it shares with the dynamic mode.
  FLaser->SBTemp->click();
  EXPECT_TRUE(FMain->windowTitle().endsWith("     <KELVIN>"));
  EXPECT_EQ(DeviceCalls("IConnectAFM.Set"), (Lines{"IConnectAFM.SetKelvinMode"}));
  EXPECT_EQ(LastCall("IFeedBack."), "IFeedBack.SetReferenceLevel " + std::to_string(FFeedBack->DynamicReferenceLevel));
  EXPECT_EQ(FLaser->LBSwitch->text(), "KELVIN mode");

  // Leaving the window applies the saved mode again, every time, until the
  // next mode change.
  ClearDeviceCalls();
  FLaser->FormDeactivate();
  EXPECT_EQ(DeviceCalls("IConnectAFM.Set"), (Lines{"IConnectAFM.SetKelvinMode"}));
  FLaser->ModeChanged();
  ClearDeviceCalls();
  FLaser->FormDeactivate();
  EXPECT_TRUE(DeviceCalls("IConnectAFM.Set").empty());
}

TEST_F(LaserForm, DeactivationEndsTheTemporaryStaticMode) {
  StartRecording();
  CalibrationMirror().PublishMode(mdDynamic);
  FLaser->ModeChanged();
  FLaser->SBTemp->click();
  ASSERT_TRUE(FLaser->SBTemp->isChecked());
  ClearDeviceCalls();
  // The button is still down here, so leaving the window has to release it as well as restore the
  // mode.
  FLaser->FormDeactivate();
  EXPECT_FALSE(FLaser->SBTemp->isChecked());
  EXPECT_TRUE(FMain->windowTitle().endsWith("     <DYNAMIC>"));
  EXPECT_EQ(DeviceCalls("IConnectAFM.Set"), (Lines{"IConnectAFM.SetDynamicMode"}));
  // The return runs AutoPhase, just as an ordinary change to the dynamic mode does.
  EXPECT_TRUE(Called("IGenerator.AutoPhase"));
}

TEST_F(LaserForm, LaserAndCameraLightExcludeEachOtherAndSwitchOff) {
  StartRecording();
  ClearDeviceCalls();
  FLaser->SBLaser->click();
  EXPECT_EQ(DeviceCalls("ILaser."), (Lines{"ILaser.LaserOn"}));
  ClearDeviceCalls();
  FLaser->SBCameraLight->click();
  // The laser's button popped up: the laser goes off with it.
  EXPECT_FALSE(FLaser->SBLaser->isChecked());
  // The order counts: the laser goes off before the camera light comes on.
  EXPECT_EQ(DeviceCalls("ILaser."), (Lines{"ILaser.LaserOff", "ILaser.CameraLightOn"}));
  ClearDeviceCalls();
  // A click on the pressed button releases it, so both lights can be off at once.
  FLaser->SBCameraLight->click();
  EXPECT_EQ(DeviceCalls("ILaser."), (Lines{"ILaser.CameraLightOff"}));
  ClearDeviceCalls();
  // With both buttons up this sends a single LaserOff and nothing for the camera light.
  FLaser->SendLaserState();
  EXPECT_EQ(DeviceCalls("ILaser."), (Lines{"ILaser.LaserOff"}));
}

class GainForm : public panels::RecordingProgram {};

TEST_F(GainForm, GainsAreSentAtStartAndWhenAMoveEnds) {
  SetIni("Gain", "GainTor", "9");
  UseRecordingLibrary();
  Start();
  ASSERT_NE(FGain, nullptr);
  // The arguments are the Def, Tor and Amp gains in that order; compare the call after the key
  // press below.
  EXPECT_EQ(DeviceCalls("IScanning.SetGain"), (Lines{"IScanning.SetGain 0 9 0"}));
  EXPECT_EQ(FGain->STGainTor->text(), "9");

  ClearDeviceCalls();
  // A value set from code changes the text beside the slider but sends nothing, since no move has
  // ended.
  FGain->TBGainAmp->setValue(5);
  EXPECT_EQ(FGain->STGainAmp->text(), "5");
  FGain->TBGainDef->setValue(7);
  EXPECT_TRUE(DeviceCalls("IScanning.SetGain").empty());
  // A key click is a press and a release, which ends a move. The one call then carries all three
  // gains, including the 5 for Amp that had not been sent yet. The Def gain is read back from the
  // slider because its page step decides the value.
  QTest::keyClick(FGain->TBGainDef, Qt::Key_PageDown);
  EXPECT_EQ(DeviceCalls("IScanning.SetGain"), (Lines{"IScanning.SetGain " + std::to_string(FGain->TBGainDef->value()) + " 9 5"}));

  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_EQ(file.ReadInteger("Gain", "GainAmp", 0), 5);
  EXPECT_EQ(file.ReadInteger("Gain", "GainTor", 0), 9);
  EXPECT_TRUE(file.ValueExists("Gain", "Docked"));
}

TEST_F(GainForm, GainsOfZeroAreSentOnceAtStart) {
  UseRecordingLibrary();
  Start();
  // The exact list fails on a missing call as well as on a repeated one: zeros must be sent too,
  // though no slider has moved.
  EXPECT_EQ(DeviceCalls("IScanning.SetGain"), (Lines{"IScanning.SetGain 0 0 0"}));
}

}  // namespace

namespace {

using Lines = std::vector<std::string>;
// While "Temp. static" holds the controller static, what belongs to the
// saved dynamic mode waits: the oscillator sends neither frequency nor
// amplitude and keeps its sweep closed, a quick curve of amplitudes is no
// longer offered for picking the set point, and the spectroscopy settings,
// which measure in the dynamic mode, keep its set point. Reset hardware ends
// the temporary mode first and brings the dynamic mode back with its own set
// point and the oscillator's values as they stand now. Meanwhile the end of
// an approach sends the static set point, the one of the controller's mode.
TEST_F(LaserForm, TheSavedModesValuesWaitWhileTheTemporaryStaticModeIsDown) {
  StartRecording();
  ASSERT_TRUE(FScanProperties && FFeedBack && FGenerator && FIndicator && FSpecSet && FFrequencySweep);
  // SetMode on the control panel takes the other panels along, which this test needs; publishing
  // the mode and calling the laser panel's ModeChanged would not show that.
  FScanProperties->SetMode(mdDynamic);
  const QImage picture(200, 100, QImage::Format_RGB32);
  // The curve brings up TBSelectRefLevel in the dynamic mode; the assertion after it makes sure
  // there is something to hide later.
  FFeedBack->SetRefLevelCurve(&picture, {45000, 50000, 55000}, 3, 10, 0.001, 3);
  ASSERT_FALSE(FFeedBack->TBSelectRefLevel->isHidden());
  // The second argument is the set point reported by the controller, which FSpecSet takes over as
  // its Load in the dynamic mode.
  FIndicator->SetValues(0x7FFF, FFeedBack->DynamicReferenceLevel, 50000, 0);
  ASSERT_EQ(FSpecSet->Load, FFeedBack->DynamicReferenceLevel);

  FLaser->SBTemp->click();
  EXPECT_TRUE(FFeedBack->TBSelectRefLevel->isHidden());
  // The report now carries the static set point, and Load must not follow it.
  FIndicator->SetValues(0x7FFF, FFeedBack->StaticReferenceLevel, 30000, 0);
  EXPECT_EQ(FSpecSet->Load, FFeedBack->DynamicReferenceLevel);
  ClearDeviceCalls();
  // The panel keeps both values although nothing is sent; the reset below delivers 120000 and 30.
  FGenerator->SetAmplitudePosition(30);
  FGenerator->SetFrequency(120000);
  FGenerator->BBGetFreqSweepClick();
  EXPECT_EQ(DeviceCalls("IGenerator."), Lines{});
  EXPECT_FALSE(FFrequencySweep->isVisible());
  // The end of an approach sends the panel's set point again: the static one.
  FScanProperties->ApproachStateChanged(2);
  EXPECT_EQ(LastCall("IFeedBack.SetReferenceLevel"),
            "IFeedBack.SetReferenceLevel " + std::to_string(FFeedBack->StaticReferenceLevel));

  ClearDeviceCalls();
  FMain->AInitExecute();
  EXPECT_FALSE(FLaser->SBTemp->isChecked());
  // Once as the temporary mode ends, once as the reset sends the panels' state.
  EXPECT_EQ(DeviceCalls("IConnectAFM.Set"), (Lines{"IConnectAFM.SetDynamicMode", "IConnectAFM.SetDynamicMode"}));
  EXPECT_EQ(LastCall("IFeedBack.SetReferenceLevel"),
            "IFeedBack.SetReferenceLevel " + std::to_string(FFeedBack->DynamicReferenceLevel));
  EXPECT_EQ(LastCall("IGenerator.SetFrequency"), "IGenerator.SetFrequency 120000");
  EXPECT_EQ(LastCall("IGenerator.SetAmplitude"), "IGenerator.SetAmplitude 30");
}

class PanelsInTheProgram : public panels::RecordingProgram {};

TEST_F(PanelsInTheProgram, TheControlPanelsModeChangeDrivesThePanelsInTurn) {
  UseRecordingLibrary();
  Start();
  ASSERT_TRUE(FScanProperties && FFeedBack && FGenerator && FLaser);
  // Shown by hand, so that finding it hidden below proves that the mode change hid it.
  FFeedBack->TBSelectRefLevel->show();
  ClearDeviceCalls();
  FScanProperties->SetMode(mdDynamic);
  // Without a prefix the list covers all interfaces, which pins the order across the panels: the
  // controller's mode first, then the oscillator, the set point and last the laser.
  EXPECT_EQ(DeviceCalls(), (Lines{"IConnectAFM.SetDynamicMode", "IGenerator.SetFrequency 0",
                                  "IGenerator.SetAmplitude 51", "IGenerator.AutoPhase",
                                  "IFeedBack.SetReferenceLevel 49151", "IFeedBack.SetReferenceLevel 49151",
                                  "ILaser.LaserOff"}));
  EXPECT_TRUE(FFeedBack->TBSelectRefLevel->isHidden());
  EXPECT_TRUE(FLaser->SBTemp->isEnabled());
  EXPECT_TRUE(FMain->AGenerator->isChecked());
}

TEST_F(PanelsInTheProgram, DockedPanelsArePagesOfTheControlPanel) {
  SetIni("Gain", "Docked", "0");
  SetIni("Gain", "Show", "0");
  UseRecordingLibrary();
  Start();
  ASSERT_TRUE(FScanProperties && FFeedBack && FLaser && FGain);
  EXPECT_TRUE(FScanProperties->HostsPage(FFeedBack));
  EXPECT_TRUE(FScanProperties->HostsPage(FLaser));
  EXPECT_FALSE(FScanProperties->HostsPage(FGain));
  EXPECT_FALSE(FGain->isVisible());
  EXPECT_FALSE(FMain->AGain->isChecked());
  EXPECT_TRUE(FMain->AFeedBack->isChecked());
  FMain->AGain->trigger();
  EXPECT_TRUE(FGain->isVisible());

  // Leaving the laser's page ends its temporary static mode.
  FScanProperties->SetMode(mdKelvin);
  QTabWidget* pages = FScanProperties->pcPropertyPages;
  // The laser's page must be in front before the click: QTabWidget signals a change only when the
  // current page really changes, as it does on the later move to page 0.
  pages->setCurrentWidget(FLaser);
  FLaser->SBTemp->click();
  ASSERT_TRUE(FLaser->SBTemp->isChecked());
  ClearDeviceCalls();
  pages->setCurrentIndex(0);
  EXPECT_FALSE(FLaser->SBTemp->isChecked());
  EXPECT_EQ(DeviceCalls("IConnectAFM.Set"), (Lines{"IConnectAFM.SetKelvinMode"}));

  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  // Each default is the opposite of the expected value, so a missing key fails instead of passing
  // by chance. Show began as 0 and is true now because AGain opened the panel.
  EXPECT_TRUE(file.ReadBool("Feedback", "Docked", false));
  EXPECT_FALSE(file.ReadBool("Gain", "Docked", true));
  EXPECT_TRUE(file.ReadBool("Gain", "Show", false));
}

}  // namespace
