// The drives panel inside the whole program: a continuous move on the
// simulated controller, and what the panel sends and shows on the recording
// device library.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/control/DriveThread.h"
#include "app/control/Drives.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "platform/IniFile.h"
#include "tests/support/ProgramFixture.h"

namespace {

class DrivesProgram : public testkit::ProgramFixture {
 protected:
  void SetVelocities() {
    SetIni("Calibrate", "VelocityDriveXY0", "Slow");
    SetIni("Calibrate", "VelocityDriveXY1", "Middle");
    SetIni("Calibrate", "VelocityDriveXY2", "Fast");
  }
  // What the main window's drive actions do.
  static void Press(QToolButton* button, bool autoMove) { FDrives->PressDirection(button, autoMove); }
  static QString StatusText() { return FDrives->StatusBar->currentMessage(); }
};

TEST_F(DrivesProgram, AContinuousMoveOnTheControllerEndsWhenStopIsPressed) {
  SetVelocities();
  SetIni("Drives", "VelocityDriveXY", "1");
  // Motors step at their real rate here: a burst of 100 steps lasts.
  platform::IniFile(Folder() + "bulk.ini").WriteString("Simulation", "TimeScale", "1");
  Start();
  ASSERT_TRUE(FDrives && HwDrives);
  EXPECT_EQ(FDrives->CBDriveVelocity->count(), 3);
  EXPECT_EQ(FDrives->CBDriveVelocity->currentText(), "Middle");
  EXPECT_EQ(HwDrives->GetDriveDelay(), 1);

  Press(FDrives->SBRight, true);
  EXPECT_TRUE(FDrives->AutoMoving());
  EXPECT_EQ(StatusText(), "Drive moving");
  EXPECT_FALSE(FDrives->ProgressBar->isVisible());
  ASSERT_TRUE(testkit::WaitUntil([] { return HwDrives->GetStepCount() > 0; }));
  EXPECT_EQ(HwDrives->GetMotor(), 5);
  testkit::SaveScreenshot(FDrives, "drives-panel");
  // As the operator finds it: a page of the control panel.
  if (FScanProperties && FScanProperties->HostsPage(FDrives)) {
    FScanProperties->pcPropertyPages->setCurrentWidget(FDrives);
    testkit::SaveScreenshot(FScanProperties, "drives-panel-docked");
  }

  // The main window's Stop while the move runs.
  FDrives->SBStopXYClick();
  EXPECT_FALSE(FDrives->AutoMoving());
  EXPECT_EQ(FDrives->DriveThread(), nullptr);
  EXPECT_FALSE(FDrives->SBRight->isChecked());
  EXPECT_EQ(StatusText(), "Drives stopped");
  // The motor stands, and no burst is left to start it again.
  EXPECT_EQ(HwDrives->GetStepCount(), 0);
  EXPECT_TRUE(testkit::WaitUntil([] { return kelvo::LoadField(HwStatus->CountStep) == 0; }));
  EXPECT_EQ(HwDrives->GetStepCount(), 0);
}

TEST_F(DrivesProgram, EscStopsTheMoveAndAnotherDirectionOnlyChangesTheMotor) {
  SetVelocities();
  UseRecordingLibrary();
  Start();
  ASSERT_TRUE(FDrives);
  Press(FDrives->SBLeft, true);
  TDriveThread* thread = FDrives->DriveThread();
  ASSERT_NE(thread, nullptr);
  Press(FDrives->SBUp, true);
  EXPECT_EQ(FDrives->DriveThread(), thread);
  EXPECT_FALSE(FDrives->SBLeft->isChecked());
  EXPECT_TRUE(FDrives->SBUp->isChecked());

  QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(FDrives->EDNumberStepsXY, &esc);
  EXPECT_FALSE(FDrives->AutoMoving());
  EXPECT_FALSE(FDrives->SBUp->isChecked());
  const auto calls = DeviceCalls("IDrives.");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "IDrives.Stop");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "IDrives.SetMotor 6"), 1);
  // No velocity chosen: none goes out, not -1 as 65535, the fastest stepping.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.rfind("IDrives.SetDriveDelay", 0) == 0; }),
            0);
}

TEST_F(DrivesProgram, AManualMoveShowsItsProgressUntilTheCountReachesZero) {
  UseRecordingLibrary();
  SetIni("Drives", "MotorOnward", "9");
  SetIni("Drives", "NumberStepsXY", "400");
  SetIni("Drives", "MotorStepXY", "0.5");
  Start();
  ASSERT_TRUE(FDrives && HwStatus);
  EXPECT_EQ(FDrives->NumberSteps, 400);
  EXPECT_EQ(FDrives->EDLengthXY->text(), "200");
  ClearDeviceCalls();

  Press(FDrives->SBUp, false);
  EXPECT_EQ(DeviceCalls("IDrives."), (std::vector<std::string>{"IDrives.SetMotor 9", "IDrives.SetStepCount 400"}));
  EXPECT_EQ(kelvo::LoadField(HwStatus->CountStep), 1);
  EXPECT_EQ(FDrives->ProgressBar->maximum(), 400);

  // The main window's status refresh: enabled, then the remaining steps.
  FDrives->SetDrivesEnabled(true);
  FDrives->StepCountChanged(100);
  EXPECT_EQ(FDrives->ProgressBar->value(), 300);
  EXPECT_EQ(StatusText(), "Drive moving");
  EXPECT_TRUE(FDrives->SBUp->isChecked());
  testkit::SaveScreenshot(FDrives, "drives-panel-manual");
  FDrives->SetDrivesEnabled(true);
  FDrives->StepCountChanged(0);
  EXPECT_EQ(FDrives->ProgressBar->value(), 0);
  EXPECT_EQ(StatusText(), "Drives stopped");
  EXPECT_FALSE(FDrives->SBUp->isChecked());

  // Clicking the pressed button again stops.
  Press(FDrives->SBDown, false);
  ClearDeviceCalls();
  FDrives->SBDown->click();
  EXPECT_EQ(DeviceCalls("IDrives."), (std::vector<std::string>{"IDrives.Stop"}));

  // Z not withdrawn: locked, and it says so on every refresh.
  FDrives->SetDrivesEnabled(false);
  FDrives->StepCountChanged(0);
  EXPECT_FALSE(FDrives->GBPositioning->isEnabled());
  EXPECT_EQ(StatusText(), "Drives disabled");
}

// A burst the library refuses with an exception ends the move as Stop does:
// the operator reads why, the motor is stopped and the panel is free again.
TEST_F(DrivesProgram, AContinuousMoveEndedByAnErrorStopsTheDrivesAndSaysWhy) {
  UseRecordingLibrary();
  Start();
  ASSERT_TRUE(FMain && FDrives);
  ClearBoxes();
  ClearDeviceCalls();
  SetRecorder("Throws", "IDrives.SetStepCount", "Burst refused");
  Press(FDrives->SBRight, true);
  ASSERT_TRUE(testkit::WaitUntil([] { return !FDrives->AutoMoving(); }, 10000));
  EXPECT_EQ(FDrives->DriveThread(), nullptr);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Burst refused"});
  // Ticking Auto stops once before the move; the failed burst stops again.
  const auto calls = DeviceCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "IDrives.Stop");
  EXPECT_EQ(CountCalls("IDrives.Stop"), 2);
  EXPECT_FALSE(FDrives->SBRight->isChecked());
  EXPECT_EQ(StatusText(), "Drives stopped");

  // The next direction starts a new move.
  SetRecorder("Throws", "IDrives.SetStepCount", "");
  Press(FDrives->SBUp, true);
  EXPECT_TRUE(FDrives->AutoMoving());
  ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("IDrives.SetStepCount 100") >= 2; }));
  FDrives->SBStopXYClick();
}

// A count beyond the controller's 16 bits is refused as a text that is no
// number is: the last count comes back, and a move goes that far, not the
// far side of 65536 steps.
TEST_F(DrivesProgram, NumberStepsBeyondTheFieldAndInvalidEntriesRevert) {
  UseRecordingLibrary();
  Start();
  ASSERT_TRUE(FDrives);
  QLineEdit* edit = FDrives->EDNumberStepsXY;
  edit->setText("4464");
  edit->setText("70000");
  EXPECT_EQ(edit->text(), "4464");
  EXPECT_EQ(FDrives->NumberSteps, 4464);
  EXPECT_EQ(FDrives->EDLengthXY->text(), "11160");
  ClearDeviceCalls();
  Press(FDrives->SBRight, false);
  EXPECT_EQ(DeviceCalls("IDrives.SetStepCount"), std::vector<std::string>{"IDrives.SetStepCount 4464"});
  FDrives->SBStopXYClick();
  edit->setText("-1");
  EXPECT_EQ(edit->text(), "4464");
  edit->setText("65535");
  EXPECT_EQ(FDrives->NumberSteps, 65535);
  edit->setText("4464");
  edit->setText("12x");
  EXPECT_EQ(edit->text(), "4464");
  edit->setText("");
  EXPECT_EQ(FDrives->NumberSteps, 0);
  EXPECT_EQ(FDrives->EDLengthXY->text(), "0");

  // Auto hides the manual controls and stops.
  ClearDeviceCalls();
  FDrives->CBAutoMove->setChecked(true);
  EXPECT_FALSE(FDrives->EDNumberStepsXY->isEnabled());
  EXPECT_TRUE(FDrives->ProgressBar->isHidden());
  EXPECT_EQ(DeviceCalls("IDrives."), (std::vector<std::string>{"IDrives.Stop"}));
}

TEST_F(DrivesProgram, SettingsKeepTheMotorCodesUnwritten) {
  SetVelocities();
  UseRecordingLibrary();
  SetIni("Drives", "MotorLeft", "14");
  // Beyond the 16-bit control word: the default, not its low 16 bits.
  SetIni("Drives", "MotorRight", "65540");
  SetIni("Drives", "VelocityDriveXY", "2");
  Start();
  ASSERT_TRUE(FDrives);
  EXPECT_EQ(FDrives->SBLeft->property("Tag").toInt(), 14);
  EXPECT_EQ(FDrives->SBRight->property("Tag").toInt(), 5);
  EXPECT_EQ(FDrives->Velocity, 2);
  FDrives->EDNumberStepsXY->setText("123");
  FDrives->CBDriveVelocity->setCurrentIndex(0);
  FDrives->CBDriveVelocityChange();
  Stop();

  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_EQ(file.ReadString("Drives", "NumberStepsXY", ""), "123");
  EXPECT_EQ(file.ReadInteger("Drives", "VelocityDriveXY", -5), 0);
  EXPECT_TRUE(file.ValueExists("Drives", "MotorStepXY"));
  EXPECT_TRUE(file.ReadBool("Drives", "Show", false));
  EXPECT_EQ(file.ReadInteger("Drives", "MotorLeft", 0), 14);
  EXPECT_EQ(file.ReadString("Drives", "MotorRight", ""), "65540");
  for (const char* key : {"MotorOnward", "MotorBack"}) EXPECT_FALSE(file.ValueExists("Drives", key));
}

TEST_F(DrivesProgram, WithoutADrivesObjectThePanelStaysClosedAndSendsNothing) {
  SetVelocities();
  UseRecordingLibrary();
  SetRecorder("Recorder", "Missing", "Drives");
  SetIni("Drives", "VelocityDriveXY", "1");
  Start();
  ASSERT_TRUE(FDrives);
  EXPECT_FALSE(FDrives->isVisible());
  EXPECT_TRUE(DeviceCalls("IDrives.").empty());
}

TEST_F(DrivesProgram, ClosingTheProgramDuringAMoveReturns) {
  UseRecordingLibrary();
  Start();
  Press(FDrives->SBDown, true);
  ASSERT_TRUE(FDrives->AutoMoving());
  Stop();
  EXPECT_FALSE(Running());
}

}  // namespace

namespace {

class DrivesFromTheMainWindow : public testkit::ProgramFixture {};

TEST_F(DrivesFromTheMainWindow, KeysMoveTheMotorsStopEndsTheMoveAndTheStatusLocksThePanel) {
  UseRecordingLibrary();
  Start();
  ASSERT_TRUE(FMain && FDrives && HwStatus);
  kelvo::StoreField(HwStatus->Z, uint16_t{0xFFFF});
  FMain->StatusChanged();
  ASSERT_TRUE(FDrives->GBPositioning->isEnabled());

  FMain->AAutoDriveLeft->trigger();
  EXPECT_TRUE(FDrives->CBAutoMove->isChecked());
  EXPECT_TRUE(FDrives->SBLeft->isChecked());
  ASSERT_TRUE(FDrives->AutoMoving());
  // A status refresh while the move runs leaves it running and says so.
  FMain->StatusChanged();
  EXPECT_EQ(FDrives->StatusBar->currentMessage(), "Drive moving");

  // Nothing measures: Stop ends the XY move, not the Z motor.
  FMain->AStop->trigger();
  EXPECT_FALSE(FDrives->AutoMoving());
  EXPECT_FALSE(FDrives->SBLeft->isChecked());

  FMain->ADriveRight->trigger();
  EXPECT_FALSE(FDrives->CBAutoMove->isChecked());
  EXPECT_TRUE(FDrives->SBRight->isChecked());
  const auto calls = DeviceCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "IDrives.SetMotor 5"), calls.end());

  // Z leaves the top: the panel locks, and its keys do nothing.
  kelvo::StoreField(HwStatus->Z, uint16_t{0x8000});
  FMain->StatusChanged();
  EXPECT_FALSE(FDrives->GBPositioning->isEnabled());
  EXPECT_EQ(FDrives->StatusBar->currentMessage(), "Drives disabled");
  ClearDeviceCalls();
  FMain->AAutoDriveUp->trigger();
  EXPECT_FALSE(FDrives->AutoMoving());
  EXPECT_TRUE(DeviceCalls().empty());

  // A measurement keeps the panel locked even when Z reads withdrawn.
  FMain->Task = taskScanMatrix;
  kelvo::StoreField(HwStatus->Z, uint16_t{0xFFFF});
  FMain->StatusChanged();
  EXPECT_FALSE(FDrives->GBPositioning->isEnabled());
  FMain->Task = taskNone;
  FMain->StatusChanged();
  EXPECT_TRUE(FDrives->GBPositioning->isEnabled());
}

}  // namespace

namespace {

TEST_F(DrivesFromTheMainWindow, LeavingThePanelEndsTheContinuousMove) {
  UseRecordingLibrary();
  Start();
  ASSERT_TRUE(FMain && FDrives);
  FDrives->window()->activateWindow();
  ASSERT_TRUE(testkit::WaitUntil([] { return FDrives->isActiveWindow(); }));
  FDrives->PressDirection(FDrives->SBDown, true);
  FDrives->CBAutoMove->setFocus();
  ASSERT_TRUE(testkit::WaitUntil([] { return FDrives->CBAutoMove->hasFocus(); }));
  ASSERT_TRUE(FDrives->AutoMoving());
  ClearDeviceCalls();

  FMain->MdiArea()->activateWindow();
  FMain->MdiArea()->setFocus();
  // The bursts cease without a stop; the end of the thread says so.
  ASSERT_TRUE(testkit::WaitUntil([] { return !FDrives->AutoMoving(); }));
  EXPECT_EQ(FDrives->StatusBar->currentMessage(), "Drives stopped");
  const auto calls = DeviceCalls();
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "IDrives.Stop"), calls.end());

  // A new direction starts a new thread.
  FDrives->PressDirection(FDrives->SBUp, true);
  EXPECT_TRUE(FDrives->AutoMoving());
}

}  // namespace
