// The control panel inside the whole program: its mode change, the lift and
// load control limits, the manual step count after an approach, the
// automatic withdraw's thread, the approach box, and how it looks docked.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include "app/control/Calibrate.h"
#include "app/control/DriveThread.h"
#include "app/control/Indicator.h"
#include "app/control/Laser.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "components/KvEdit.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "tests/support/ProgramFixture.h"

namespace {

// Works the control panel as an operator would and checks three results: the widgets' state, the
// message boxes, and the device calls a recording library keeps as text in the order they were
// made. Values set with SetIni are in place before Start, because the panel takes its settings
// from the file as the program starts. A test clears the recorded calls just before the action it
// examines, so it can compare the whole list. Controller states are imitated by recorder answers,
// by writing to HwStatus, or by calling the panel's and main window's handlers directly.
class ControlPanel : public testkit::ProgramFixture {
 protected:
  // The recording library is chosen before Start so that the program runs on it from the
  // beginning. Boxes and calls left by the start are dropped, and a test then sees only what it
  // caused itself.
  void StartRecorded() {
    UseRecordingLibrary();
    Start();
    ASSERT_NE(FScanProperties, nullptr);
    ClearBoxes();
    ClearDeviceCalls();
  }

  // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the signal
  // is emitted by hand after the index is set.
  static void ChooseMode(int index) {
    FScanProperties->CBMode->setCurrentIndex(index);
    emit FScanProperties->CBMode->activated(index);
  }

  // Setting a line edit's text from code clears its modified flag, so the flag is raised after
  // setText to make the text look typed. Return then commits it.
  static void Enter(KvC::TKvEdit* edit, const QString& text) {
    edit->setFocus();
    edit->setText(text);
    edit->setModified(true);
    QTest::keyClick(edit, Qt::Key_Return);
  }
};

TEST_F(ControlPanel, ModeChangeSendsTheModeAndSetsCaptionAndOscillatorAction) {
  // The stored mode 7 is outside the three modes 0 to 2 and has to be in the file before the
  // program starts.
  SetIni("Main", "ModeAFM", "7");
  UseRecordingLibrary();
  Start();
  // An unknown stored mode starts static, and the first mode is applied
  // although the combo already showed it.
  EXPECT_EQ(FScanProperties->Mode, mdStatic);
  EXPECT_EQ(CountCalls("IConnectAFM.SetStaticMode"), 1);
  EXPECT_TRUE(FMain->windowTitle().endsWith("     <STATIC>"));
  ClearDeviceCalls();

  struct Case {
    int mode;
    const char* suffix;
    const char* call;
    bool generatorEnabled, generatorChecked;
  };
  // Kelvin keeps the oscillator panel shown from the dynamic mode.
  const Case cases[] = {{1, "     <DYNAMIC>", "IConnectAFM.SetDynamicMode", true, true},
                        {2, "     <KELVIN>", "IConnectAFM.SetKelvinMode", false, true},
                        {0, "     <STATIC>", "IConnectAFM.SetStaticMode", false, false}};
  // The action is unchecked first, so that the checked state expected in the dynamic row can only
  // come from the mode change.
  FMain->AGenerator->setChecked(false);
  // The order of the rows matters. The program is in static mode here and choosing the current
  // mode sends nothing, so static cannot come first. The Kelvin row expects a checked action that
  // the dynamic row before it has left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ClearDeviceCalls();
    ChooseMode(c.mode);
    EXPECT_EQ(FScanProperties->Mode, c.mode);
    EXPECT_EQ(FMain->Mode(), c.mode);
    EXPECT_EQ(FMain->windowTitle().toStdString(), FMain->BaseCaption + c.suffix);
    // The mode goes out first; the panels follow with their own state.
    const std::vector<std::string> calls = DeviceCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), c.call);
    // Finding the prefix at position 0 means the call starts with it. One match shows that the
    // change sends a single mode command, however many calls the other panels add.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.rfind("IConnectAFM.", 0) == 0; }),
              1);
    EXPECT_EQ(FMain->CBPanelMode->currentIndex(), c.mode);
    EXPECT_EQ(FMain->AGenerator->isEnabled(), c.generatorEnabled);
    EXPECT_EQ(FMain->AGenerator->isChecked(), c.generatorChecked);
    EXPECT_EQ(CalibrationMirror().Mode(), c.mode);
  }
  // The same mode again sends nothing; the main window's combo sets it too.
  ClearDeviceCalls();
  ChooseMode(0);
  EXPECT_TRUE(DeviceCalls().empty());
  // Only the signal is sent here, without moving the main window's combo. The panel has to take
  // the mode from the signal's index and bring its own combo along.
  emit FMain->CBPanelMode->activated(1);
  EXPECT_EQ(FScanProperties->Mode, mdDynamic);
  EXPECT_EQ(FScanProperties->CBMode->currentIndex(), 1);
}

TEST_F(ControlPanel, LiftHeightsStayInsideTheZRangeAndLoadControlInsidePercent) {
  StartRecorded();
  // The limits are built from the calibrated range and not from fixed numbers, so the rows follow
  // whatever calibration the program has started with.
  const int range = FCalibrate->ZRange();
  ASSERT_GT(range, 1);
  struct Case {
    QString text;
    bool refused;
  };
  // Both ends of the range are themselves refused. With a range of 5000, for example, -5000 and
  // 5000 bring up the box, while -4999 is taken.
  const Case cases[] = {{QString::number(-range), true},
                        {QString::number(range), true},
                        {QString::number(-(range - 1)), false},
                        {"-5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    ClearBoxes();
    Enter(FScanProperties->kveLIFTEndDelta, c.text);
    if (c.refused) {
      // A refused height gives exactly one box naming both limits, and the field falls back to 0
      // rather than to its earlier text.
      const std::string limit = std::to_string(range);
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Out of range!\nValue limit -" + limit + " - " + limit});
      EXPECT_EQ(FScanProperties->kveLIFTEndDelta->text(), "0");
    } else {
      EXPECT_TRUE(BoxTexts().empty());
      EXPECT_EQ(FScanProperties->kveLIFTEndDelta->text(), c.text);
    }
  }
  // Load control values are cut to the limit instead of being reset: 150 becomes 100, and 40 stays
  // as entered.
  Enter(FScanProperties->EDRsp2, "150");
  EXPECT_EQ(FScanProperties->EDRsp2->text(), "100");
  Enter(FScanProperties->EDRsp1, "40");
  EXPECT_EQ(FScanProperties->EDRsp1->text(), "40");
}

TEST_F(ControlPanel, AnEndedApproachCapsManualMovesUntilAutoStopFindsZWithdrawn) {
  StartRecorded();
  QLineEdit* steps = FScanProperties->EDNumberStepsZ;
  steps->setText("50");
  EXPECT_EQ(steps->text(), "50");

  // An approach is refused while the laser is off, so the light comes first. Its own calls are
  // then cleared to leave only those of the approach in the list.
  FLaser->SBLaser->click();
  ClearDeviceCalls();
  QTest::mouseClick(FScanProperties->SBAutoApproachTo, Qt::LeftButton);
  EXPECT_TRUE(FScanProperties->AutoApproachRunning);
  // No Z velocity chosen: none goes out.
  EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"IFeedBack.SetSpeed 5", "IFeedBack.SetPropCoeff 5",
                                                     "IDrives.AutoMove 1 49151"}));
  EXPECT_FALSE(FScanProperties->GBManualApproach->isEnabled());

  // State 3 is handed to the panel directly, without a status record. It ends the approach, sets
  // the step count to 3 and blocks a new approach, while manual moves are allowed again.
  FScanProperties->ApproachStateChanged(3);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Laser beam in center!\r\nAuto-approach movement is completed!"});
  EXPECT_EQ(Boxes()[0].caption, "Approach");
  EXPECT_EQ(steps->text(), "3");
  EXPECT_FALSE(FScanProperties->SBAutoApproachTo->isEnabled());
  EXPECT_TRUE(FScanProperties->GBManualApproach->isEnabled());
  // The state stays: the commands repeat, the box does not.
  FScanProperties->ApproachStateChanged(3);
  EXPECT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(CountCalls("IDrives.AutoMove 0 65535"), 2);

  // With the cap in force 50 turns into 20 as soon as it is set, and LengthZ is worked out from
  // the 20 steps left and not from the 50 asked for.
  steps->setText("50");
  EXPECT_EQ(steps->text(), "20");
  EXPECT_DOUBLE_EQ(FScanProperties->LengthZ, 20 * FScanProperties->MotorStepZ);

  // Z not fully withdrawn: the approach stays disabled.
  FScanProperties->SBAutoStop->click();
  EXPECT_FALSE(FScanProperties->SBAutoApproachTo->isEnabled());
  // The recorder now answers 65535 for the Z probe, and the same click that changed nothing before
  // enables the approach and lifts the cap, so 50 stays 50.
  SetRecorder("Returns", "IDrives.GetZProbe", "65535");
  FScanProperties->SBAutoStop->click();
  EXPECT_TRUE(FScanProperties->SBAutoApproachTo->isEnabled());
  steps->setText("50");
  EXPECT_EQ(steps->text(), "50");
  // A text that is no number puts the last one back.
  steps->setText("5x");
  EXPECT_EQ(steps->text(), "50");
}

TEST_F(ControlPanel, AnApproachInTheDarkIsRefusedAndOneThatFindsNothingSaysSo) {
  StartRecorded();
  const std::string refused = "Laser is off!\r\nSwitch the laser on before the auto-approach.";
  // Laser off: by the mouse and by the key, also while the withdraw runs.
  QTest::mouseClick(FScanProperties->SBAutoApproachFrom, Qt::LeftButton);
  ASSERT_NE(FScanProperties->DriveThread, nullptr);
  QTest::mouseClick(FScanProperties->SBAutoApproachTo, Qt::LeftButton);
  EXPECT_NE(FScanProperties->DriveThread, nullptr);
  EXPECT_TRUE(FScanProperties->SBAutoApproachFrom->isChecked());
  FScanProperties->SBAutoStopClick();
  FMain->AAutoApproach->trigger();
  // One refusal for the mouse click and one for the action, which stands for the key. Neither try
  // may send the command that starts an approach.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{refused, refused}));
  EXPECT_EQ(Boxes()[0].caption, "Approach");
  EXPECT_TRUE(DeviceCalls("IDrives.AutoMove 1").empty());
  EXPECT_FALSE(FScanProperties->AutoApproachRunning);
  EXPECT_FALSE(FScanProperties->SBAutoApproachTo->isChecked());
  EXPECT_FALSE(FMain->AAutoApproach->isChecked());
  EXPECT_TRUE(FScanProperties->SBAutoApproachTo->isEnabled());

  // With light the approach runs; a record from before its start does not
  // end it, the controller gone idle without a find does.
  ClearBoxes();
  FLaser->SBLaser->click();
  FMain->AAutoApproach->trigger();
  ASSERT_TRUE(FScanProperties->AutoApproachRunning);
  // Starting the approach itself puts 1 into the shared status record. The next step writes 0 over
  // it to imitate a record taken before the start.
  EXPECT_EQ(HwStatus->ApproachStat, 1);
  // The record and the controller's register disagree here: the record says 0 while the register
  // still reads 1, so the approach has to go on.
  SetRecorder("Returns", "IDrives.GetAutoApproachStatus", "1");
  HwStatus->ApproachStat = 0;
  FMain->StatusChanged();
  EXPECT_TRUE(FScanProperties->AutoApproachRunning);
  EXPECT_TRUE(BoxTexts().empty());
  // The library closed the link before its lost-link message came: the
  // register read over it says nothing about the approach.
  SetRecorder("Returns", "IDrives.GetAutoApproachStatus", "0");
  SetRecorder("Returns", "ILinkState.IsLinkOpen", "0");
  FMain->StatusChanged();
  EXPECT_TRUE(FScanProperties->AutoApproachRunning);
  EXPECT_TRUE(BoxTexts().empty());
  SetRecorder("Returns", "ILinkState.IsLinkOpen", "1");
  // Two status changes follow with the link open and the register at 0. The approach may end only
  // once, so there is one box, one stop command and one switching on of the feedback in spite of
  // the second record.
  ClearDeviceCalls();
  FMain->StatusChanged();
  FMain->StatusChanged();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Surface is not found!\r\nAuto-approach movement is completed!"});
  EXPECT_EQ(Boxes()[0].caption, "Approach");
  EXPECT_FALSE(FScanProperties->AutoApproachRunning);
  EXPECT_EQ(CountCalls("IDrives.AutoMove 0 65535"), 1);
  EXPECT_EQ(CountCalls("IFeedBack.FeedbackOn"), 1);
  EXPECT_FALSE(FScanProperties->SBAutoApproachTo->isChecked());
  EXPECT_FALSE(FMain->AAutoApproach->isChecked());
  // Nothing was found: no step limit, and the approach may be tried again.
  EXPECT_TRUE(FScanProperties->SBAutoApproachTo->isEnabled());
  EXPECT_TRUE(FScanProperties->GBManualApproach->isEnabled());
}

TEST_F(ControlPanel, TheApproachBoxIsShownOnceWhateverArrivesMeanwhile) {
  StartRecorded();
  // The running flag and state 2 are set by hand, so no laser, button or controller is needed to
  // reach the moment when the box appears.
  FScanProperties->AutoApproachRunning = true;
  HwStatus->ApproachStat = 2;
  // Status records keep arriving while the box waits for the operator.
  int boxes = 0;
  // The handler runs while StatusChanged is still waiting for the answer, and it calls
  // StatusChanged three more times. If the panel opened a box for those as well, the handler would
  // be entered again from within itself and the count would pass 1.
  auto previous = platform::SetBoxHandler([&](const platform::BoxRequest&) {
    ++boxes;
    for (int i = 0; i < 3; ++i) FMain->StatusChanged();
    return platform::IDOK;
  });
  FMain->StatusChanged();
  // The lambda refers to the local counter, so the earlier handler has to be back in place before
  // this test returns.
  platform::SetBoxHandler(previous);
  EXPECT_EQ(boxes, 1);
  EXPECT_FALSE(FScanProperties->AutoApproachRunning);
}

TEST_F(ControlPanel, ManualMoveSendsTheButtonsMotorAndStopRaisesIt) {
  StartRecorded();
  FScanProperties->EDNumberStepsZ->setText("7");
  // The limit and the motor go out before the step count, as the count is the call that starts the
  // move.
  QTest::mouseClick(FScanProperties->SBApproachTo, Qt::LeftButton);
  EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"IDrives.SetZLimit 1", "IDrives.SetMotor 3",
                                                     "IDrives.SetStepCount 7"}));
  EXPECT_EQ(HwStatus->CountStep, 7);
  // The argument is the number of steps still to go, while the bar shows those done: 7 ordered
  // less 3 left gives 4.
  FScanProperties->ShowManualProgress(3);
  EXPECT_EQ(FScanProperties->ProgressBar->value(), 4);
  ClearDeviceCalls();
  // Pressing the opposite direction raises the first button, and the motor number changes from 3
  // to 2.
  QTest::mouseClick(FScanProperties->SBApproachFrom, Qt::LeftButton);
  EXPECT_FALSE(FScanProperties->SBApproachTo->isChecked());
  EXPECT_EQ(CountCalls("IDrives.SetMotor 2"), 1);
  FScanProperties->SBStopZ->click();
  EXPECT_EQ(CountCalls("IDrives.Stop"), 1);
  EXPECT_FALSE(FScanProperties->SBApproachFrom->isChecked());
}

TEST_F(ControlPanel, EveryZMoveStepsAtTheChosenVelocityAndWithNoneSendsNone) {
  // A settings file without VelocityDriveZ: -1 would go out as 65535, the
  // controller's fastest stepping.
  for (const char* key : {"VelocityDriveZ0", "VelocityDriveZ1", "VelocityDriveZ2"}) SetIni("Calibrate", key, key);
  StartRecorded();
  ASSERT_EQ(FScanProperties->VelocityZ(), -1);
  ASSERT_EQ(FScanProperties->CBDriveVelocity->count(), 3);
  FLaser->SBLaser->click();
  // Each button is paired with the call that sets its motion going. A chosen velocity has to be
  // sent before that call, or the move would begin without it.
  const struct {
    QToolButton* button;
    const char* start;
  } moves[] = {
      {FScanProperties->SBApproachTo, "IDrives.SetStepCount"},
      {FScanProperties->SBAutoApproachFrom, "IDrives.SetStepCount"},
      {FScanProperties->SBAutoApproachTo, "IDrives.AutoMove 1"},
  };
  // The pass without a velocity has to come first, because it relies on the state left by the
  // start. The second pass chooses entry 2, and nothing takes that choice back.
  for (int velocity : {-1, 2}) {
    if (velocity >= 0) FScanProperties->SetVelocityZ(velocity);
    for (const auto& move : moves) {
      SCOPED_TRACE(move.button->objectName().toStdString() + " at " + std::to_string(velocity));
      ClearDeviceCalls();
      ASSERT_TRUE(FScanProperties->PressButton(move.button));
      // The automatic withdraw sends its steps from a thread of its own, so the calls are waited
      // for rather than read straight after the press.
      ASSERT_TRUE(testkit::WaitUntil([&] { return !DeviceCalls(move.start).empty(); }));
      const auto calls = DeviceCalls("IDrives.");
      const auto delay = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
        return line.rfind("IDrives.SetDriveDelay", 0) == 0;
      });
      if (velocity < 0) {
        EXPECT_EQ(delay, calls.end());
      } else {
        ASSERT_NE(delay, calls.end());
        EXPECT_EQ(*delay, "IDrives.SetDriveDelay " + std::to_string(velocity));
        const auto start = std::find_if(calls.begin(), calls.end(), [&](const std::string& line) {
          return line.rfind(move.start, 0) == 0;
        });
        // Both iterators point into the same copied list, so the smaller one is the earlier call.
        // The wait above has already seen the starting call, so start is not the end of the list.
        EXPECT_LT(delay, start);
      }
      // Both stops are called whichever button was pressed, so that the next row does not begin
      // with a withdraw or a manual move still going.
      FScanProperties->SBAutoStopClick();
      FScanProperties->SBStopZClick();
    }
  }
}

TEST_F(ControlPanel, AutoStopJoinsTheWithdrawBeforeItStopsTheDrive) {
  StartRecorded();
  QTest::mouseClick(FScanProperties->SBAutoApproachFrom, Qt::LeftButton);
  ASSERT_NE(FScanProperties->DriveThread, nullptr);
  EXPECT_FALSE(FScanProperties->GBManualApproach->isEnabled());
  // Three bursts show that the thread is in the middle of its loop when the stop comes. Escape is
  // sent to the velocity list to show that the key works from a child control of the panel.
  ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("IDrives.SetStepCount 50") >= 3; }));
  QTest::keyClick(FScanProperties->CBDriveVelocity, Qt::Key_Escape);
  EXPECT_EQ(FScanProperties->DriveThread, nullptr);
  const auto calls = DeviceCalls();
  ASSERT_FALSE(calls.empty());
  // Nothing of the thread follows the drive's stop.
  EXPECT_EQ(calls.back(), "IDrives.Stop");
  EXPECT_EQ(calls.front(), "IDrives.SetMotor 2");
  EXPECT_TRUE(FScanProperties->GBManualApproach->isEnabled());
  EXPECT_FALSE(FScanProperties->SBAutoApproachFrom->isChecked());

  // A withdraw still running when the program ends is stopped with it.
  QTest::mouseClick(FScanProperties->SBAutoApproachFrom, Qt::LeftButton);
  ASSERT_NE(FScanProperties->DriveThread, nullptr);
  Stop();
  const auto end = DeviceCalls();
  // Release marks the point where the program lets go of the drive. A step command after it would
  // mean that the thread had outlived the object it was using.
  const auto release = std::find(end.begin(), end.end(), "IDrives.Release");
  ASSERT_NE(release, end.end());
  EXPECT_TRUE(std::none_of(release, end.end(), [](const std::string& line) {
    return line.rfind("IDrives.SetStepCount", 0) == 0;
  }));
}

TEST_F(ControlPanel, AWithdrawEndedByAnErrorStopsTheDriveAndSaysWhy) {
  StartRecorded();
  // The recorder makes the step command throw inside the withdraw's thread. The text given here
  // has to come out unchanged in the box.
  SetRecorder("Throws", "IDrives.SetStepCount", "Burst refused");
  QTest::mouseClick(FScanProperties->SBAutoApproachFrom, Qt::LeftButton);
  // No button is pressed to end the withdraw: the panel has to notice the failure, clear its
  // thread pointer, send the stop and raise the button by itself.
  ASSERT_TRUE(testkit::WaitUntil([] { return FScanProperties->DriveThread == nullptr; }, 10000));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Burst refused"});
  const auto calls = DeviceCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "IDrives.Stop");
  EXPECT_FALSE(FScanProperties->SBAutoApproachFrom->isChecked());
  EXPECT_TRUE(FScanProperties->GBManualApproach->isEnabled());
}

TEST_F(ControlPanel, SettingsComeBackAndBadOnesAreMended) {
  // There is no task 9, so the panel keeps -1 as its index and hides the scan matrix group. At the
  // end 0 is written, which replaces the bad number in the file.
  SetIni("Main", "Task", "9");
  SetIni("Drives", "NumberStepsZ", "12");
  SetIni("Drives", "MotorApproach", "5");
  SetIni("Drives", "ApproachFBSpeed", "8");
  UseRecordingLibrary();
  Start();
  EXPECT_EQ(FScanProperties->TaskIndex, -1);
  EXPECT_FALSE(FScanProperties->gbScanMatrixParam->isVisibleTo(FScanProperties));
  EXPECT_EQ(FScanProperties->NumberStepsZ, 12);
  EXPECT_EQ(FScanProperties->SBApproachTo->property("Tag").toInt(), 5);
  EXPECT_EQ(FScanProperties->VelocityZ(), -1);
  // The mode is changed just before the end, so that the 2 read back below can only have been
  // saved by this run.
  FScanProperties->SetMode(mdKelvin);
  Stop();
  // The file is opened after Stop, when the settings have been written. The fallback values differ
  // from the expected ones, so a missing key fails the check too.
  platform::IniFile ini(Folder() + "Tarnwell.ini");
  EXPECT_EQ(ini.ReadInteger("Main", "Task", -5), 0);
  EXPECT_EQ(ini.ReadInteger("Main", "ModeAFM", -5), 2);
  EXPECT_EQ(ini.ReadString("Drives", "NumberStepsZ", ""), "12");
  EXPECT_EQ(ini.ReadInteger("Drives", "ApproachFBSpeed", 0), 8);
  EXPECT_EQ(ini.ReadInteger("Drives", "VelocityDriveZ", 0), -1);
}

// Approach and withdraw settings go out in 16-bit fields: a stored value
// beyond them takes the default instead of going out as its low 16 bits
// (70000 as 4464, -1 as 65535).
TEST_F(ControlPanel, StoredApproachAndWithdrawSettingsBeyondTheirFieldsTakeTheDefaults) {
  SetIni("Drives", "ApproachFBSpeed", "70000");
  SetIni("Drives", "ApproachFBPropK", "-1");
  SetIni("Drives", "CountAutoSteps", "70000");
  SetIni("Drives", "MotorApproach", "65539");
  StartRecorded();
  EXPECT_EQ(FScanProperties->SBApproachTo->property("Tag").toInt(), 3);
  EXPECT_EQ(FScanProperties->SBAutoApproachTo->property("Tag").toInt(), 3);
  FLaser->SBLaser->click();
  ClearDeviceCalls();
  // Speed and proportional factor are both back at 5. A cut value would show in this list as 4464
  // or 65535.
  QTest::mouseClick(FScanProperties->SBAutoApproachTo, Qt::LeftButton);
  EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"IFeedBack.SetSpeed 5", "IFeedBack.SetPropCoeff 5",
                                                     "IDrives.AutoMove 1 49151"}));
  FScanProperties->SBAutoStop->click();
  ClearDeviceCalls();
  QTest::mouseClick(FScanProperties->SBAutoApproachFrom, Qt::LeftButton);
  // At least two bursts are awaited, so the loop below has something to check. Each has to carry
  // the default of 50 steps and not the 4464 left of 70000.
  ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("IDrives.SetStepCount") >= 2; }));
  FScanProperties->SBAutoStop->click();
  for (const std::string& call : DeviceCalls("IDrives.SetStepCount")) EXPECT_EQ(call, "IDrives.SetStepCount 50");
}

TEST_F(ControlPanel, VelocityListShowsOnlyAChosenVelocity) {
  // Nothing chosen is sent as "none": the list must not show its first item.
  for (const char* key : {"VelocityDriveZ0", "VelocityDriveZ1", "VelocityDriveZ2"}) SetIni("Calibrate", key, key);
  UseRecordingLibrary();
  Start();
  EXPECT_EQ(FScanProperties->CBDriveVelocity->count(), 3);
  EXPECT_EQ(FScanProperties->CBDriveVelocity->currentIndex(), -1);
  EXPECT_EQ(FScanProperties->VelocityZ(), -1);
  Stop();

  // The choice is written between the two runs, because a run saves its own velocity when it ends
  // and would overwrite a value set earlier.
  SetIni("Drives", "VelocityDriveZ", "2");
  Start();
  EXPECT_EQ(FScanProperties->CBDriveVelocity->currentIndex(), 2);
  EXPECT_EQ(FScanProperties->VelocityZ(), 2);
  Stop();
}

TEST_F(ControlPanel, DocksAtTheRightEdgeOfTheMainWindow) {
  Start();
  ASSERT_NE(FScanProperties, nullptr);
  FScanProperties->SetMode(mdDynamic);
  FScanProperties->show();
  testkit::SaveScreenshot(FScanProperties, "control-panel");

  QRect influence;
  EXPECT_FALSE(FMain->FormGetSiteInfo(FIndicator, influence));
  ASSERT_TRUE(FMain->FormGetSiteInfo(FScanProperties, influence));
  const QRect client(FMain->centralWidget()->mapToGlobal(QPoint(0, 0)), FMain->centralWidget()->size());
  // QRect counts its right edge as the last pixel inside, so a strip 50 wide that ends there
  // starts at right minus 49. For a client area from 0 to 799 it covers 750 to 799.
  EXPECT_EQ(influence, QRect(client.right() - 49, client.top(), 50, client.height()));
  QRect place;
  const int panelWidth = FScanProperties->widget()->width();
  // The panel docks once the pointer is no farther from the right edge than the panel is wide. In
  // an area 800 wide with a panel of 300, x = 499 is refused and 500 accepted.
  EXPECT_FALSE(FMain->FormDockOver(FScanProperties, QPoint(client.width() - panelWidth - 1, 5), place));
  ASSERT_TRUE(FMain->FormDockOver(FScanProperties, QPoint(client.width() - panelWidth, 5), place));
  EXPECT_EQ(place.top(), client.top());
  EXPECT_EQ(place.right(), client.right());
  EXPECT_EQ(place.height(), FScanProperties->widget()->height() + 10);
  // The indicator is refused even one pixel from the edge, so the answer depends on the window as
  // well as on the place.
  EXPECT_FALSE(FMain->FormDockOver(FIndicator, QPoint(client.width() - 1, 5), place));

  FScanProperties->setFloating(false);
  ASSERT_TRUE(testkit::WaitUntil([] { return !FScanProperties->isFloating(); }));
  EXPECT_EQ(FMain->dockWidgetArea(FScanProperties), Qt::RightDockWidgetArea);
  // Docked, the pages start 10 pixels down, which matches the 10 added to the panel's height in
  // the docking rectangle above.
  EXPECT_TRUE(testkit::WaitUntil([] { return FScanProperties->pcPropertyPages->geometry().top() == 10; }));
  // The page control hosts docked tool windows as pages.
  auto* page = new QWidget();
  page->setObjectName("HostedPage");
  FScanProperties->HostPage(page, "PAGE");
  EXPECT_TRUE(FScanProperties->HostsPage(page));
  // Releasing the page takes it out of the panel without deleting it, so the test still owns it
  // and deletes it itself.
  FScanProperties->ReleasePage(page);
  EXPECT_FALSE(FScanProperties->HostsPage(page));
  delete page;
  testkit::SaveScreenshot(FMain, "main-window-control-panel-docked");
}

}  // namespace
