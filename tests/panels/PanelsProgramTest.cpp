// The four panels in the whole program on the simulated controller.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/control/Calibration.h"
#include "app/control/FeedBack.h"
#include "app/control/Gain.h"
#include "app/control/Generator.h"
#include "app/control/Indicator.h"
#include "app/control/Laser.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "app/measure/ViewAFMData.h"
#include "components/KvEdit.h"
#include "components/KvTrackBar.h"
#include "platform/Convert.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/SimRegisterLog.h"

namespace {

class PanelsProgram : public testkit::ProgramFixture {};

// The set points the controller took, each with the mode it was in then (-1
// while the log shows none).
std::vector<std::pair<int, uint16_t>> SetPointsByMode(const testkit::SimRegisterLog& log) {
  constexpr uint16_t kModeParameter = 1;
  constexpr uint16_t kSetPointPort = 22;
  std::vector<std::pair<int, uint16_t>> sent;
  int mode = -1;
  for (const auto& command : log.Commands()) {
    if (command.Parameter && command.Target == kModeParameter) mode = command.Value;
    if (!command.Parameter && command.Target == kSetPointPort) sent.emplace_back(mode, command.Value);
  }
  return sent;
}

TEST_F(PanelsProgram, AFrequencyChangeInTheDynamicModeMovesAlongTheResonance) {
  Start();
  ASSERT_TRUE(HwConnect && HwGenerator && FGenerator);
  HwConnect->SetDynamicMode();
  CalibrationMirror().PublishMode(mdDynamic);
  FGenerator->RestoreOutput();
  FGenerator->SetAmplitudePosition(20);
  // The amplitude is read through the detector: the laser must shine.
  ASSERT_TRUE(FLaser);
  FLaser->SBLaser->click();
  // A set point above any swing the drive gives: the loop pulls the tip
  // away and the cantilever swings freely.
  ASSERT_TRUE(FFeedBack);
  FFeedBack->ApplyMode();
  FFeedBack->SetReferenceLevelPosition(65535);

  FGenerator->SetFrequency(120000);
  EXPECT_EQ(HwGenerator->GetFrequency(), 120000);
  const int away = HwGenerator->GetAmplitude();
  FGenerator->SetFrequency(150000);
  EXPECT_EQ(HwGenerator->GetFrequency(), 150000);
  const int atResonance = HwGenerator->GetAmplitude();
  FGenerator->SetFrequency(180000);
  const int above = HwGenerator->GetAmplitude();
  EXPECT_GT(atResonance, away + 1000);
  EXPECT_GT(atResonance, above + 1000);

  // The static mode leaves the controller's frequency alone.
  CalibrationMirror().PublishMode(mdStatic);
  FGenerator->SetFrequency(100000);
  EXPECT_EQ(HwGenerator->GetFrequency(), 180000);
}

// "Temp. static" puts the controller into the static mode: while it is down
// the controller gets, and the panels show, the static group's set point,
// range and reference load, and "Reset Rsp to 100%" stores a deflection as
// the static group's reference. Released, the dynamic group's set point and
// reference come back as they were. The ranges of the two groups do not
// overlap here, so that a set point of the other group shows.
TEST_F(PanelsProgram, TheTemporaryStaticModeWorksWithTheStaticGroupsSetPoint) {
  SetIni("Feedback", "MaxSSP", "30000");
  SetIni("Feedback", "MinDSP", "40000");
  SetIni("Feedback", "StaticReferenceLevel", "20000");
  SetIni("Feedback", "DynamicReferenceLevel", "50000");
  Start();
  ASSERT_TRUE(FScanProperties && FFeedBack && FIndicator && FLaser && HwStatus);
  FScanProperties->SetMode(mdDynamic);
  FLaser->SBLaser->click();
  ASSERT_TRUE(testkit::WaitUntil([] { return FIndicator->SetPoint == 50000; }));
  const uint16_t dynamicReference = 12345;
  FIndicator->DynamicRefValue = dynamicReference;
  auto label = [](const char* name) { return FIndicator->findChild<QLabel*>(name)->text(); };
  auto decimal = [](const char* whole, const char* tenth) {
    return QString::fromStdString(whole + std::string(1, platform::DecimalSeparator()) + tenth);
  };

  testkit::SimRegisterLog log;
  log.Clear();
  FLaser->SBTemp->click();
  std::vector<std::pair<int, uint16_t>> sent = SetPointsByMode(log);
  ASSERT_FALSE(sent.empty());
  for (const auto& [mode, level] : sent) {
    EXPECT_EQ(mode, mdStatic) << level;
    EXPECT_LE(level, 30000) << "a set point beyond the static range reached the static controller";
  }
  EXPECT_EQ(sent.back().second, 20000);
  // The controller's own status reports it, and the panels agree.
  EXPECT_TRUE(testkit::WaitUntil([] { return FIndicator->SetPoint == 20000; })) << FIndicator->SetPoint;
  EXPECT_EQ(FFeedBack->ReferenceLevel, 20000);
  EXPECT_EQ(FFeedBack->TBReferenceLevel->minimum(), 0);
  EXPECT_EQ(FFeedBack->TBReferenceLevel->maximum(), 30000);
  // 20000 against the static group's reference, not yet reset.
  EXPECT_EQ(FFeedBack->EDReferenceLevel->text(), decimal("69", "5"));
  EXPECT_EQ(label("LBN3"), "Tor");
  // A reset now takes the deflection as the static group's reference.
  FScanProperties->BBStoreRefValClick();
  EXPECT_EQ(FIndicator->StaticRefValue, FIndicator->Load);
  EXPECT_EQ(FIndicator->DynamicRefValue, dynamicReference);
  EXPECT_EQ(label("LBRefLevel"), "0%");
  if (FScanProperties->HostsPage(FFeedBack)) FScanProperties->pcPropertyPages->setCurrentWidget(FFeedBack);
  testkit::SaveScreenshot(FFeedBack, "feedback-temp-static");
  testkit::SaveScreenshot(FIndicator, "indicator-temp-static");

  log.Clear();
  FLaser->SBTemp->click();
  sent = SetPointsByMode(log);
  ASSERT_FALSE(sent.empty());
  for (const auto& [mode, level] : sent) {
    EXPECT_EQ(mode, mdDynamic) << level;
    EXPECT_GE(level, 40000) << "a set point below the dynamic range reached the dynamic controller";
  }
  EXPECT_EQ(sent.back().second, 50000);
  EXPECT_TRUE(testkit::WaitUntil([] { return FIndicator->SetPoint == 50000; })) << FIndicator->SetPoint;
  EXPECT_EQ(FFeedBack->ReferenceLevel, 50000);
  EXPECT_EQ(FFeedBack->StaticReferenceLevel, 20000);
  EXPECT_EQ(FFeedBack->TBReferenceLevel->minimum(), 40000);
  EXPECT_EQ(FIndicator->DynamicRefValue, dynamicReference);
  EXPECT_EQ(label("LBN3"), "Ph");
}

TEST_F(PanelsProgram, ScreenshotsOfThePanels) {
  Start();
  ASSERT_TRUE(FFeedBack && FGenerator && FLaser && FGain && HwLaser && HwStatus);
  HwConnect->SetDynamicMode();
  CalibrationMirror().PublishMode(mdDynamic);
  FFeedBack->ApplyMode();
  FGenerator->RestoreOutput();
  FGenerator->SetFrequency(150000);
  FLaser->SBLaser->click();
  ASSERT_TRUE(testkit::WaitUntil([] { return kelvo::LoadField(HwStatus->LaserIntensity) != 0; }));
  // In the static mode the spot is live.
  CalibrationMirror().PublishMode(mdStatic);
  FLaser->ModeChanged();
  const TDeviceStatus status = kelvo::Snapshot(*HwStatus);
  FLaser->SetValues(status.Tor, status.Defl, status.LaserIntensity);
  EXPECT_NE(FLaser->LBI->text(), "I=0");
  CalibrationMirror().PublishMode(mdDynamic);
  FLaser->ModeChanged();
  FGain->TBGainDef->setValue(4);

  // A docked panel is seen with its page in front; only that page shows.
  ASSERT_NE(FScanProperties, nullptr);
  auto bringUp = [](QWidget* panel) {
    if (FScanProperties->HostsPage(panel))
      FScanProperties->pcPropertyPages->setCurrentWidget(panel);
    else
      panel->show();
  };
  bringUp(FFeedBack);
  testkit::SaveScreenshot(FFeedBack, "feedback-panel");
  bringUp(FGenerator);
  testkit::SaveScreenshot(FGenerator, "oscillator-panel");
  bringUp(FLaser);
  testkit::SaveScreenshot(FLaser, "laser-panel");
  bringUp(FGain);
  testkit::SaveScreenshot(FGain, "gain-panel");

  // As pages of the control panel.
  ASSERT_TRUE(FScanProperties && FScanProperties->HostsPage(FFeedBack) && FScanProperties->HostsPage(FLaser));
  FScanProperties->pcPropertyPages->setCurrentWidget(FFeedBack);
  testkit::SaveScreenshot(FScanProperties, "control-panel-feedback-page");
  FScanProperties->pcPropertyPages->setCurrentWidget(FLaser);
  testkit::SaveScreenshot(FScanProperties, "control-panel-laser-page");
}

}  // namespace

namespace {

class LoadControl : public testkit::ProgramFixture {};

TEST_F(LoadControl, TheScansSetPointRampStartsAtTheModesLowestSetPoint) {
  SetIni("Feedback", "MinSSP", "1000");
  SetIni("Feedback", "MinDSP", "30000");
  UseRecordingLibrary();
  Start();
  ASSERT_TRUE(FScanProperties && FIndicator && FFeedBack);
  FScanProperties->EDRsp1->setText("75");
  FScanProperties->EDRsp2->setText("50");
  FIndicator->StaticRefValue = 40000;
  FIndicator->DynamicRefValue = 30000;
  const struct {
    TModeAFM mode;
    int32_t start, end;
  } table[] = {{mdStatic, 11000, 21000}, {mdDynamic, 37500, 45000}, {mdKelvin, 37500, 45000}};
  for (const auto& row : table) {
    FScanProperties->SetMode(row.mode);
    const TScanSetup setup = TakeScanSetup();
    EXPECT_EQ(setup.LoadStart, row.start) << row.mode;
    EXPECT_EQ(setup.LoadEnd, row.end) << row.mode;
  }
}

// The control panel's typed figures reach the scan as the codes nearest to
// them: 70 % of a reference load of 40000 is 12000 above the lowest set
// point, 500 nm of Z are 13107 codes of 2500/65535 nm, each although the
// product falls a hair short of it.
TEST_F(LoadControl, TypedRspAndLiftHeightsGoOutAsTheNearestCodes) {
  UseRecordingLibrary();
  Start();
  ASSERT_TRUE(FScanProperties && FIndicator && FFeedBack);
  FIndicator->StaticRefValue = 40000;
  FScanProperties->SetMode(mdStatic);
  const struct {
    const char* rsp;
    int32_t load;
    const char* lift;
    int32_t code;
  } table[] = {{"70", 12000, "500", 13107}, {"30", 28000, "-1000", -26214}, {"45", 22000, "12", 315}};
  for (const auto& row : table) {
    FScanProperties->EDRsp1->setText(row.rsp);
    FScanProperties->kveLIFTDelta->setText(row.lift);
    const TScanSetup setup = TakeScanSetup();
    EXPECT_EQ(setup.LoadStart, row.load) << row.rsp;
    EXPECT_EQ(setup.LiftStartCode, row.code) << row.lift;
  }
}

// Every level of the ramp must lie in the mode's set-point range: a Start
// or End beyond it is refused before anything starts, and each mode's ramp
// counts from the reference of its own group.
TEST_F(LoadControl, ARampOutsideTheModesRangeStartsNothing) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  SetIni("Movement", "NumPointX", "16");
  SetIni("Movement", "Run-in region", "0");
  Start();
  ASSERT_TRUE(FScanProperties && FIndicator && FFeedBack);
  FScanProperties->CBUseRspControl->setChecked(true);
  auto scan = [&](TModeAFM mode, const char* start, const char* end) {
    FScanProperties->SetMode(mode);
    FScanProperties->EDRsp1->setText(start);
    FScanProperties->EDRsp2->setText(end);
    ClearBoxes();
    ClearDeviceCalls();
    FMain->AScanMatrix->trigger();
    auto* viewer = qobject_cast<TFViewAFMData*>(FMain->ViewAFMData);
    if (viewer) EXPECT_TRUE(testkit::WaitUntil([&] { return viewer->Finished && FMain->Task == taskNone; }));
    const std::vector<std::string> calls = DeviceCalls("IScanning.SetLoadControl");
    return calls.empty() ? std::string() : calls.back();
  };

  // No reset yet: 0 % of the reference 65535 lies 65535 above MinDSP. The
  // box is shown as the program shows it, for a look.
  const std::string refusal =
      "The load control would set 98302 at the start and 32767 at the end, outside this mode's set-point range of "
      "32767 to 65535. Press \"Reset Rsp to 100%\" in this mode, or choose a Start and End inside the range.";
  ShowBox(refusal);
  testkit::OnNextModal([](QDialog* box) {
    testkit::SaveScreenshot(box, "load-control-refused");
    box->accept();
  });
  EXPECT_EQ(scan(mdDynamic, "0", "100"), "");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{refusal});
  EXPECT_EQ(CountCalls("IScanning.ScanMatrix"), 0);
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_EQ(scan(mdDynamic, "25", "75"), "");
  // A ramp that fits goes out as computed: 32767.5 above MinDSP, half up.
  EXPECT_EQ(scan(mdDynamic, "50", "100"), "IScanning.SetLoadControl 1 65535 32767");
  EXPECT_EQ(CountCalls("IScanning.ScanMatrix"), 1);

  // A static reference of 60000 and a dynamic one of 17233 above MinDSP.
  FScanProperties->SetMode(mdStatic);
  FIndicator->SetValues(0, 0, 60000, 0);
  FIndicator->ResetRefValue();
  FScanProperties->SetMode(mdDynamic);
  FIndicator->SetValues(0, 0, 50000, 0);
  FIndicator->ResetRefValue();
  EXPECT_EQ(scan(mdDynamic, "0", "100"), "IScanning.SetLoadControl 1 50000 32767");
  EXPECT_EQ(scan(mdKelvin, "25", "75"), "IScanning.SetLoadControl 1 45692 37075");
  EXPECT_EQ(scan(mdStatic, "0", "100"), "IScanning.SetLoadControl 1 60000 0");
  // Beyond a MaxSSP of 50000 in the static mode.
  FFeedBack->MaxSSP = 50000;
  EXPECT_EQ(scan(mdStatic, "10", "100"), "");
  EXPECT_NE(BoxTexts().at(0).find("54000 at the start"), std::string::npos) << BoxTexts()[0];
  EXPECT_EQ(scan(mdStatic, "20", "90"), "IScanning.SetLoadControl 1 48000 6000");
}

}  // namespace
