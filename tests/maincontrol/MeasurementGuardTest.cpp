// A measurement runs on an instrument that stands still in the program's own
// mode: no coarse motor runs under it, no temporary static mode carries into
// it, no sweep retunes the oscillator and no mode is sent during it, and the
// values it reads from the control panel were checked when it started. On
// the recording device library, with the scan viewer stood in for.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include "app/control/Calibrate.h"
#include "app/control/Drives.h"
#include "app/control/Laser.h"
#include "app/control/Movement.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "app/measure/FrequencySweep.h"
#include "app/measure/SpecSet.h"
#include "components/KvEdit.h"
#include "platform/Messages.h"
#include "tests/support/ProgramFixture.h"

namespace {

using Lines = std::vector<std::string>;

Lines Starting(const Lines& lines, const std::string& prefix) {
  Lines found;
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

// Every way a measurement starts, each with what it runs on.
struct MeasurementStart {
  const char* what;
  std::function<void()> start;
  std::function<void()> end;
};

class MeasurementGuard : public testkit::ProgramFixture {
 protected:
  void StartProgram() {
    UseRecordingLibrary();
    Start();
    ASSERT_TRUE(FMain && FDrives && FScanProperties && FLaser && FFrequencySweep && HwStatus);
    // The stand-in notes how the instrument is at the moment the scan would
    // start.
    FMain->ScanViewer.Start = [this](QWidget*) -> QWidget* {
      ++starts;
      motorsRanAtStart = FDrives->AutoMoving() || FScanProperties->DriveThread;
      tempStaticAtStart = FLaser->SBTemp->isChecked();
      callsAtStart = DeviceCalls();
      auto* viewer = new QWidget();
      FMain->MdiArea()->addSubWindow(viewer)->show();
      QObject::connect(viewer, &QObject::destroyed, [viewer] {
        if (FMain) FMain->ViewerDestroyed(viewer);
      });
      return viewer;
    };
    FMain->ScanViewer.Stop = [](QWidget*) {};
    // Z fully withdrawn: the drives panel is open.
    kelvo::StoreField(HwStatus->Z, uint16_t{0xFFFF});
    FMain->StatusChanged();
    ASSERT_TRUE(FDrives->GBPositioning->isEnabled());
    ClearBoxes();
    ClearDeviceCalls();
  }

  void EndScan() { FMain->TaskEnded(FMain->ViewAFMData); }

  // In the dynamic mode, with a quick curve that runs until Stop (a Z step of
  // 0 never arrives) and a short sweep.
  void StartProgramForEveryRun() {
    SetIni("SpecSet", "StepMove", "0");
    SetIni("SpecSet", "NumberPoints", "8");
    StartProgram();
    FScanProperties->SetMode(mdDynamic);
    FFrequencySweep->SetDelay(0);
    FFrequencySweep->SetNumPoints(10);
  }

  // The scan stands in for every task a viewer runs; the sweep and the quick
  // curve run on the recording library.
  std::vector<MeasurementStart> Runs() {
    return {
        {"Scanning Matrix", [] { FMain->AScanMatrix->trigger(); }, [this] { EndScan(); }},
        {"control panel START", [] { FScanProperties->BBStart->click(); }, [this] { EndScan(); }},
        {"sweep", [] { FFrequencySweep->BBStartClick(); },
         [] {
           FFrequencySweep->BBStopClick();
           ASSERT_TRUE(testkit::WaitUntil([] { return !FFrequencySweep->Sweeping(); }, 20000));
         }},
        {"quick curve", [] { FSpecSet->SBGetCurveClick(); },
         [] {
           FSpecSet->SBStopClick();
           ASSERT_TRUE(testkit::WaitUntil([] { return !FSpecSet->CurveRunning(); }, 20000));
         }},
    };
  }

  int starts = 0;
  bool motorsRanAtStart = false;
  bool tempStaticAtStart = false;
  Lines callsAtStart;
};

TEST_F(MeasurementGuard, LockingTheDrivesEndsTheirMoveAndNoScanOrApproachStartsUnderOne) {
  StartProgram();
  struct Case {
    const char* what;
    QAction* move;
    std::function<void()> lock;
  };
  const Case locks[] = {
      {"a measurement locks the panel", FMain->AAutoDriveLeft, [] { FMain->EnableTaskControls(false); }},
      {"Z leaves the top", FMain->AAutoDriveUp,
       [] {
         kelvo::StoreField(HwStatus->Z, uint16_t{0x8000});
         FMain->StatusChanged();
       }},
  };
  for (const Case& c : locks) {
    SCOPED_TRACE(c.what);
    c.move->trigger();
    ASSERT_TRUE(FDrives->AutoMoving());
    ClearDeviceCalls();
    c.lock();
    EXPECT_FALSE(FDrives->AutoMoving());
    EXPECT_EQ(FDrives->DriveThread(), nullptr);
    EXPECT_EQ(CountCalls("IDrives.Stop"), 1);
    EXPECT_EQ(FDrives->StatusBar->currentMessage(), "Drives disabled");
    FMain->EnableTaskControls(true);
    kelvo::StoreField(HwStatus->Z, uint16_t{0xFFFF});
    FMain->StatusChanged();
  }

  // A scan started from the main window while the motors run.
  FMain->AAutoDriveRight->trigger();
  ASSERT_TRUE(FDrives->AutoMoving());
  ClearDeviceCalls();
  FMain->AScanMatrix->trigger();
  ASSERT_EQ(starts, 1);
  EXPECT_FALSE(motorsRanAtStart);
  EXPECT_EQ(Starting(callsAtStart, "IDrives.Stop").size(), 1u);
  EndScan();

  // The automatic approach (with light, or it is refused) and a manual Z
  // move.
  FLaser->SBLaser->click();
  for (const char* button : {"SBAutoApproachTo", "SBApproachTo"}) {
    SCOPED_TRACE(button);
    FScanProperties->SBAutoStopClick();
    FMain->AAutoDriveDown->trigger();
    ASSERT_TRUE(FDrives->AutoMoving());
    ClearDeviceCalls();
    ASSERT_TRUE(FScanProperties->PressButton(FScanProperties->findChild<QToolButton*>(button)));
    EXPECT_FALSE(FDrives->AutoMoving());
    const Lines calls = Starting(DeviceCalls(), "IDrives.");
    const auto stop = std::find(calls.begin(), calls.end(), "IDrives.Stop");
    const auto z = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
      return line.rfind("IDrives.AutoMove 1", 0) == 0 || line == "IDrives.SetMotor 3";
    });
    ASSERT_NE(z, calls.end());
    EXPECT_LT(stop, z) << "the XY move is stopped before Z moves";
  }
}

TEST_F(MeasurementGuard, AnXYMoveEndsAnyZMoveFirst) {
  StartProgram();
  FLaser->SBLaser->click();
  // All run on the one drives object: the XY motor would take over the
  // withdraw's bursts and a manual Z move's count. During the approach Z may
  // read withdrawn (static mode), which opens the drives: the approach would
  // step Z beside them.
  const struct {
    QToolButton* button;
    const char* zStop;
    std::function<bool()> running;
  } autoMoves[] = {
      {FScanProperties->SBAutoApproachFrom, "IDrives.Stop", [] { return FScanProperties->DriveThread != nullptr; }},
      {FScanProperties->SBAutoApproachTo, "IDrives.AutoMove 0 65535",
       [] { return FScanProperties->AutoApproachRunning; }},
      {FScanProperties->SBApproachFrom, "IDrives.Stop", [] { return FScanProperties->SBApproachFrom->isChecked(); }},
  };
  for (const auto& z : autoMoves) {
    for (QAction* move : {FMain->AAutoDriveLeft, FMain->ADriveRight}) {
      SCOPED_TRACE(z.button->objectName().toStdString() + " " + move->objectName().toStdString());
      ASSERT_TRUE(FScanProperties->PressButton(z.button));
      ASSERT_TRUE(z.running());
      ClearDeviceCalls();
      move->trigger();
      EXPECT_FALSE(z.running());
      EXPECT_FALSE(z.button->isChecked());
      const Lines calls = Starting(DeviceCalls(), "IDrives.");
      const auto stop = std::find(calls.begin(), calls.end(), z.zStop);
      const auto xy = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
        return line == "IDrives.SetMotor 4" || line == "IDrives.SetMotor 5";
      });
      ASSERT_NE(xy, calls.end());
      EXPECT_LT(stop, xy);
      FDrives->SBStopXYClick();
    }
  }
}

TEST_F(MeasurementGuard, NoMotorOrScannerMovesUnderAnyMeasurement) {
  StartProgramForEveryRun();
  auto* setPosition = testkit::Find<QPushButton>("BBSetPosition");
  for (const MeasurementStart& m : Runs()) {
    SCOPED_TRACE(m.what);
    // A long manual withdraw runs when the measurement starts.
    FScanProperties->EDNumberStepsZ->setText("5000");
    ASSERT_TRUE(FScanProperties->PressButton(FScanProperties->SBApproachFrom));
    ClearDeviceCalls();
    m.start();
    ASSERT_TRUE(FMain->Measuring());
    const Lines calls = DeviceCalls();
    const auto stop = std::find(calls.begin(), calls.end(), "IDrives.Stop");
    const auto work = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
      return line.rfind("IGenerator.", 0) == 0 || line.rfind("IFeedBack.FeedbackOff", 0) == 0 ||
             line.rfind("IDrives.SetZProbe", 0) == 0;
    });
    EXPECT_NE(stop, calls.end()) << "the Z motor runs on under the measurement";
    EXPECT_LT(stop, work);
    EXPECT_FALSE(FScanProperties->SBApproachFrom->isChecked());

    // The scanner stays where the measurement has put the probe.
    EXPECT_FALSE(setPosition->isEnabled());
    FMovement->BBSetPositionClick();
    EXPECT_TRUE(DeviceCalls("IScanning.SetXPos").empty());
    EXPECT_TRUE(DeviceCalls("IScanning.SetYPos").empty());

    // A status record with Z withdrawn keeps the drives locked.
    kelvo::StoreField(HwStatus->Z, uint16_t{0xFFFF});
    FMain->StatusChanged();
    EXPECT_FALSE(FDrives->GBPositioning->isEnabled());
    EXPECT_EQ(FDrives->StatusBar->currentMessage(), "Drives disabled");
    FMain->AAutoDriveLeft->trigger();
    EXPECT_FALSE(FDrives->AutoMoving());
    EXPECT_TRUE(DeviceCalls("IDrives.SetMotor 4").empty());

    // It ends with the tip at the surface: the drives stay shut, also
    // before the next status record.
    kelvo::StoreField(HwStatus->Z, uint16_t{0x8000});
    m.end();
    ASSERT_FALSE(FMain->Measuring());
    EXPECT_FALSE(FDrives->GBPositioning->isEnabled());
    kelvo::StoreField(HwStatus->Z, uint16_t{0xFFFF});
    FMain->StatusChanged();
    ASSERT_TRUE(FDrives->GBPositioning->isEnabled());
    EXPECT_TRUE(setPosition->isEnabled());
  }
  // Nothing measures: the probe goes to the point.
  ClearDeviceCalls();
  FMovement->BBSetPositionClick();
  EXPECT_EQ(CountCalls("IScanning.SetXPos"), 1);
}

TEST_F(MeasurementGuard, NoResetEscapeOrApproachRecordReachesTheInstrumentUnderARun) {
  StartProgramForEveryRun();
  // What the run's own worker never sends, and these would.
  auto reached = [this] {
    Lines found;
    for (const char* prefix : {"IConnectAFM.", "ILaser.", "IFeedBack.FeedbackOn", "IFeedBack.SetReferenceLevel",
                               "IFeedBack.SetSpeed", "IGenerator.Auto", "IScanning.SetGain", "IDrives.Stop",
                               "IDrives.AutoMove", "IDrives.SetMotor", "IDrives.SetStepCount"})
      for (const std::string& line : DeviceCalls(prefix)) found.push_back(line);
    return found;
  };
  for (const MeasurementStart& run : Runs()) {
    SCOPED_TRACE(run.what);
    run.start();
    ASSERT_TRUE(FMain->Measuring());
    ClearDeviceCalls();
    ClearBoxes();

    // Reset hardware would send every panel again under the run.
    FMain->AInit->trigger();
    EXPECT_EQ(BoxTexts(), Lines{"Process not stopped!"});
    // Esc on either motor panel, wherever the focus is there.
    for (QWidget* target : std::initializer_list<QWidget*>{FDrives, FDrives->EDNumberStepsXY, FScanProperties,
                                                           FScanProperties->EDNumberStepsZ}) {
      QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(target, &esc);
    }
    // A controller still reporting the end of the last approach.
    kelvo::StoreField(HwStatus->ApproachStat, uint8_t{2});
    FMain->StatusChanged();
    FMain->StatusChanged();
    EXPECT_EQ(reached(), Lines{});
    EXPECT_TRUE(FMain->Measuring());
    kelvo::StoreField(HwStatus->ApproachStat, uint8_t{0});
    run.end();
  }

  // Nothing measures: each reaches the instrument again.
  ClearDeviceCalls();
  ClearBoxes();
  FMain->AInit->trigger();
  EXPECT_EQ(BoxTexts(), Lines{"Device found"});
  EXPECT_EQ(CountCalls("IConnectAFM.Init"), 1);
  EXPECT_EQ(CountCalls("IFeedBack.FeedbackOn"), 1);
  ClearDeviceCalls();
  QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(FDrives, &esc);
  EXPECT_EQ(CountCalls("IDrives.Stop"), 1);
}

TEST_F(MeasurementGuard, NoCoarseMotorRunsOnWhenTheProgramEnds) {
  const struct {
    const char* what;
    std::function<void()> start;
    const char* stop;
  } moves[] = {
      {"manual Z move",
       [] {
         FScanProperties->EDNumberStepsZ->setText("5000");
         ASSERT_TRUE(FScanProperties->PressButton(FScanProperties->SBApproachTo));
       },
       "IDrives.Stop"},
      {"manual XY move",
       [] {
         FDrives->EDNumberStepsXY->setText("65535");
         FMain->ADriveLeft->trigger();
       },
       "IDrives.Stop"},
      {"automatic approach",
       [] {
         FLaser->SBLaser->click();
         ASSERT_TRUE(FScanProperties->PressButton(FScanProperties->SBAutoApproachTo));
       },
       "IDrives.AutoMove 0 65535"},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(move.what);
    StartProgram();
    move.start();
    ClearDeviceCalls();
    Stop();
    const Lines end = DeviceCalls();
    const auto release = std::find(end.begin(), end.end(), "IDrives.Release");
    ASSERT_NE(release, end.end());
    EXPECT_LT(std::find(end.begin(), end.end(), move.stop), release);
  }
}

TEST_F(MeasurementGuard, TemporaryStaticEndsBeforeAScanAndNoModeIsSentDuringIt) {
  StartProgram();
  FScanProperties->SetMode(mdDynamic);
  FLaser->SBTemp->click();
  ASSERT_TRUE(FLaser->SBTemp->isChecked());
  ClearDeviceCalls();

  FMain->AScanMatrix->trigger();
  ASSERT_EQ(starts, 1);
  EXPECT_FALSE(tempStaticAtStart);
  EXPECT_EQ(Starting(callsAtStart, "IConnectAFM.Set"), Lines{"IConnectAFM.SetDynamicMode"});
  EXPECT_TRUE(FMain->windowTitle().endsWith("     <DYNAMIC>"));

  // Mid-scan: the laser's page is left, and the main window's mode combo,
  // which no task locks, is used.
  ClearDeviceCalls();
  QTabWidget* pages = FScanProperties->pcPropertyPages;
  ASSERT_TRUE(FScanProperties->HostsPage(FLaser));
  pages->setCurrentWidget(FLaser);
  pages->setCurrentIndex(0);
  FLaser->FormDeactivate();
  FMain->CBPanelMode->setCurrentIndex(mdKelvin);
  FMain->CBPanelModeChange(mdKelvin);
  EXPECT_TRUE(DeviceCalls("IConnectAFM.").empty());
  EXPECT_TRUE(DeviceCalls("IGenerator.").empty());
  EXPECT_TRUE(DeviceCalls("IFeedBack.").empty());
  EXPECT_EQ(FScanProperties->Mode, mdDynamic);
  EXPECT_EQ(FMain->CBPanelMode->currentIndex(), mdDynamic);
  EXPECT_EQ(FScanProperties->CBMode->currentIndex(), mdDynamic);
  EXPECT_TRUE(FMain->windowTitle().endsWith("     <DYNAMIC>"));
  EndScan();

  // Afterwards the mode can be chosen again.
  FMain->CBPanelMode->setCurrentIndex(mdKelvin);
  FMain->CBPanelModeChange(mdKelvin);
  EXPECT_EQ(FScanProperties->Mode, mdKelvin);
}

TEST_F(MeasurementGuard, NoSweepDuringAScanNoScanDuringASweepAndItsEndKeepsATasksLock) {
  StartProgram();
  FScanProperties->SetMode(mdDynamic);
  FFrequencySweep->SetDelay(0);
  FFrequencySweep->SetNumPoints(10);

  FMain->AScanMatrix->trigger();
  ASSERT_EQ(FMain->Task, taskScanMatrix);
  ClearDeviceCalls();
  FFrequencySweep->BBStartClick();
  EXPECT_FALSE(FFrequencySweep->Sweeping());
  EXPECT_TRUE(DeviceCalls("IGenerator.").empty());
  EndScan();

  // The sweep holds its worker at its first synchronised call until the
  // events are pumped: it runs meanwhile.
  FFrequencySweep->BBStartClick();
  ASSERT_TRUE(FFrequencySweep->Sweeping());
  ASSERT_FALSE(FMain->AScanMatrix->isEnabled());
  FMain->AScanMatrixExecute(FMain->AScanMatrix);
  FMain->ASpecPointExecute();
  FScanProperties->BBStartClick();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(FMain->Task, taskNone);
  // Reset hardware keeps the sweep's lock.
  FMain->AInitExecute();
  EXPECT_FALSE(FMain->AScanMatrix->isEnabled());
  EXPECT_FALSE(FScanProperties->CBMode->isEnabled());

  // Should a task hold the controls when the sweep ends, they stay locked.
  FMain->Task = taskScanMatrix;
  ASSERT_TRUE(testkit::WaitUntil([] { return !FFrequencySweep->Sweeping(); }, 20000));
  EXPECT_FALSE(FMain->AScanMatrix->isEnabled());
  EXPECT_FALSE(FScanProperties->CBMode->isEnabled());
  EXPECT_FALSE(FDrives->GBPositioning->isEnabled());
  FMain->Task = taskNone;

  // A sweep alone unlocks what it locked.
  FFrequencySweep->BBStartClick();
  ASSERT_TRUE(testkit::WaitUntil([] { return !FFrequencySweep->Sweeping(); }, 20000));
  EXPECT_TRUE(FMain->AScanMatrix->isEnabled());
  EXPECT_TRUE(FScanProperties->CBMode->isEnabled());
}

TEST_F(MeasurementGuard, TheQuickCurveStartsOnAStillInstrumentInTheProgramsMode) {
  // A Z step of 0 never arrives: the walk waits for Stop.
  SetIni("SpecSet", "StepMove", "0");
  SetIni("SpecSet", "NumberPoints", "8");
  StartProgram();
  FScanProperties->SetMode(mdDynamic);
  FLaser->SBTemp->click();
  ASSERT_TRUE(FLaser->SBTemp->isChecked());
  FMain->AAutoDriveLeft->trigger();
  ASSERT_TRUE(FDrives->AutoMoving());
  ClearDeviceCalls();

  FSpecSet->SBGetCurveClick();
  ASSERT_TRUE(FSpecSet->CurveRunning());
  EXPECT_FALSE(FLaser->SBTemp->isChecked());
  EXPECT_FALSE(FDrives->AutoMoving());
  const Lines calls = DeviceCalls();
  const auto mode = std::find(calls.begin(), calls.end(), "IConnectAFM.SetDynamicMode");
  const auto walk = std::find_if(calls.begin(), calls.end(),
                                 [](const std::string& line) { return line.rfind("IDrives.SetZProbe", 0) == 0; });
  EXPECT_NE(mode, calls.end());
  EXPECT_LT(mode, walk) << "the mode comes back before the probe moves";
  FSpecSet->SBStopClick();
  ASSERT_TRUE(testkit::WaitUntil([] { return !FSpecSet->CurveRunning(); }));
}

TEST_F(MeasurementGuard, StepCountsTheControllerCannotTakeNeverReachIt) {
  StartProgram();
  // The end of an approach caps manual moves at 20 steps and sets 3.
  FScanProperties->ApproachStateChanged(2);
  QLineEdit* edit = FScanProperties->EDNumberStepsZ;
  ASSERT_EQ(edit->text(), "3");

  // Paste is refused, as in the program's other numeric edits.
  QGuiApplication::clipboard()->setText("-5");
  edit->setFocus();
  edit->selectAll();
  QTest::keySequence(edit, QKeySequence::Paste);
  EXPECT_EQ(edit->text(), "3");
  EXPECT_EQ(edit->contextMenuPolicy(), Qt::NoContextMenu);
  // However such a text arrives, the count stays.
  for (const char* text : {"-5", "65536", "-65531"}) {
    SCOPED_TRACE(text);
    edit->setText(text);
    EXPECT_EQ(edit->text(), "3");
    EXPECT_EQ(FScanProperties->NumberStepsZ, 3);
  }
  ClearDeviceCalls();
  ASSERT_TRUE(FScanProperties->PressButton(FScanProperties->SBApproachTo));
  EXPECT_EQ(DeviceCalls("IDrives.SetStepCount"), Lines{"IDrives.SetStepCount 3"});
}

TEST_F(MeasurementGuard, LiftAndLoadValuesAreCheckedWhenTheScanStarts) {
  StartProgram();
  const int range = FCalibrate->ZRange();
  ASSERT_GT(range, 10);
  // Typed, never left: the toolbar takes no focus.
  FScanProperties->kveLIFTEndDelta->setText(QString::number(-range - 5));
  FMain->ALiftScanning->trigger();
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(FMain->Task, taskNone);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], "Out of range!\nValue limit -" + std::to_string(range) + " - " + std::to_string(range));
  EXPECT_EQ(FScanProperties->kveLIFTEndDelta->text(), "0");

  // Load control percentages come into 0..100, and the scan runs.
  ClearBoxes();
  FScanProperties->EDRsp1->setText("150");
  FMain->AScanMatrix->trigger();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(FScanProperties->EDRsp1->text(), "100");
  EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
