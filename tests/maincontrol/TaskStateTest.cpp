// The main window's task state inside the whole program on the recording
// device library: starts, the locks they take, both Stop paths, Reset
// hardware, the close refusal, the library's two messages and the outside
// programs. The measurement viewers are stood in for by plain MDI children
// whose runs the tests end themselves, as a worker's end handler would.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/control/Commands.h"
#include "app/control/Indicator.h"
#include "app/control/Laser.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "components/KvEdit.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "tests/support/ProgramFixture.h"

namespace fs = std::filesystem;

namespace {

// A stand-in viewer kind: counts its starts and stops.
struct FakeViewers {
  int starts = 0;
  int stops = 0;
  QWidget* last = nullptr;
  bool running = true;

  TFMain::TTaskViewer Make() {
    TFMain::TTaskViewer kind;
    kind.Start = [this](QWidget* reuse) -> QWidget* {
      ++starts;
      if (reuse) return last = reuse;
      auto* viewer = new QWidget();
      viewer->setWindowTitle("viewer");
      FMain->MdiArea()->addSubWindow(viewer)->show();
      QObject::connect(viewer, &QObject::destroyed, [viewer] {
        if (FMain) FMain->ViewerDestroyed(viewer);
      });
      return last = viewer;
    };
    kind.Stop = [this](QWidget*) { ++stops; };
    kind.Running = [this](QWidget*) { return running; };
    return kind;
  }
};

class TaskState : public testkit::ProgramFixture {
 protected:
  void StartProgram() {
    UseRecordingLibrary();
    Start();
    ASSERT_NE(FScanProperties, nullptr);
    FMain->ScanViewer = scan.Make();
    FMain->SpecViewer = spectroscopy.Make();
    FMain->AFDViewer = afd.Make();
    FMain->TomographyViewer = tomography.Make();
    ClearBoxes();
    ClearDeviceCalls();
  }

  static bool Locked() {
    return !FScanProperties->BBStart->isEnabled() && !FMain->AScanMatrix->isEnabled();
  }

  FakeViewers scan, spectroscopy, afd, tomography;
};

TEST_F(TaskState, StartsRunOneAtATimeAndTheTwoPassLiftAsksFirst) {
  StartProgram();
  FMain->AScanMatrix->trigger();
  EXPECT_EQ(FMain->Task, taskScanMatrix);
  EXPECT_EQ(FMain->ViewAFMData, scan.last);
  // A second start of any kind does nothing while one runs, also through
  // handlers that are called directly.
  FMain->AScanMatrixExecute(FMain->AScanMatrix);
  FMain->ASpecPointExecute();
  FMain->AAFDExecute();
  FScanProperties->BBStartClick();
  EXPECT_EQ(scan.starts, 1);
  EXPECT_EQ(spectroscopy.starts + afd.starts, 0);
  FMain->TaskEnded(scan.last);
  EXPECT_EQ(FMain->Task, taskNone);

  struct Case {
    const char* start;
    const char* end;
    bool asked;
  };
  const Case cases[] = {{"-5", "10", true}, {"10", "-1", true}, {"0", "0", false}, {"10", "10", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " / " + c.end);
    FScanProperties->kveLIFTDelta->setText(c.start);
    FScanProperties->kveLIFTEndDelta->setText(c.end);
    ClearBoxes();
    QueueAnswer(platform::IDNO);
    const int before = scan.starts;
    FMain->ALiftScanning->trigger();
    EXPECT_TRUE(FScanProperties->IsTwoPass());
    if (c.asked) {
      ASSERT_EQ(BoxTexts(), std::vector<std::string>{"The tip can be damaged. Continue?"});
      EXPECT_EQ(Boxes()[0].buttons, platform::BoxButtons::YesNo);
      EXPECT_EQ(scan.starts, before);
      EXPECT_EQ(FMain->Task, taskNone);
      EXPECT_FALSE(Locked());
    } else {
      EXPECT_TRUE(BoxTexts().empty());
      EXPECT_EQ(scan.starts, before + 1);
      EXPECT_EQ(FMain->Task, taskScanMatrix);
      FMain->TaskEnded(FMain->ViewAFMData);
    }
  }
}

TEST_F(TaskState, StartFollowsTheControlPanelsTask) {
  StartProgram();
  FScanProperties->SetTask(3);
  FScanProperties->BBStart->click();
  EXPECT_EQ(FMain->Task, taskSpecPoint);
  EXPECT_EQ(spectroscopy.starts, 1);
  FMain->TaskEnded(spectroscopy.last);

  FScanProperties->kveLIFTDelta->setText("5");
  FScanProperties->kveLIFTEndDelta->setText("5");
  FScanProperties->SetTask(1);
  FScanProperties->BBStart->click();
  EXPECT_EQ(FMain->Task, taskScanMatrix);
  EXPECT_TRUE(FScanProperties->IsTwoPass());
  // The matrix action's tag brings the panel back to a single pass.
  FMain->TaskEnded(scan.last);
  FMain->AScanMatrix->trigger();
  EXPECT_EQ(FScanProperties->TaskIndex, 0);
}

TEST_F(TaskState, ARunningTaskLocksExactlyItsControls) {
  StartProgram();
  std::vector<QAction*> scanActions;
  for (QAction* action : FMain->Actions)
    if (action->property("Category").toString() == "Scan") scanActions.push_back(action);
  ASSERT_EQ(scanActions.size(), 9u);
  FMain->AScanMatrix->trigger();

  EXPECT_FALSE(FScanProperties->BBStart->isEnabled());
  for (QAction* action : scanActions) {
    SCOPED_TRACE(action->objectName().toStdString());
    const bool staysOpen = action == FMain->AStop || action == FMain->AInit;
    EXPECT_EQ(action->isEnabled(), staysOpen);
  }
  std::vector<std::string> locked;
  for (const QPointer<QWidget>& control : FMain->LockControls) {
    ASSERT_TRUE(control);
    EXPECT_FALSE(control->isEnabled());
    locked.push_back(control->objectName().toStdString());
  }
  EXPECT_EQ(locked,
            (std::vector<std::string>{"GBZApproach", "CBTask", "CBMode", "PanelStart", "PanelCursor", "PanelUndo",
                                      "FGenerator", "GBPositioning", "SBGetCurve", "SBStop", "FLaser", "BBSetPosition"}));
  EXPECT_TRUE(FScanProperties->BBStop->isEnabled());
  EXPECT_TRUE(FMain->AGeneralProperties->isEnabled());

  FMain->TaskEnded(scan.last);
  EXPECT_TRUE(FScanProperties->BBStart->isEnabled());
  for (QAction* action : scanActions) {
    if (action == FMain->AScanLine) continue;
    EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
  }
  EXPECT_TRUE(FScanProperties->GBZApproach->isEnabled());
}

TEST_F(TaskState, StopWithNothingRunningStopsTheZMotor) {
  StartProgram();
  FMain->AAutoApproach->setChecked(true);
  FMain->AStop->trigger();
  EXPECT_EQ(CountCalls("IDrives.Stop"), 1);
  EXPECT_FALSE(FMain->AAutoApproach->isChecked());
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_FALSE(Locked());
  // A Reset hardware that failed keeps its lock through Stop.
  SetRecorder("Returns", "IConnectAFM.Init", "0");
  FMain->AInit->trigger();
  FMain->AStop->trigger();
  EXPECT_TRUE(Locked());
}

TEST_F(TaskState, StopWithNothingMeasuringEndsTheAutomaticApproachAndWithdraw) {
  StartProgram();
  FLaser->SBLaser->click();
  FMain->AAutoApproach->trigger();
  ASSERT_TRUE(FScanProperties->AutoApproachRunning);
  ClearDeviceCalls();
  FMain->AStop->trigger();
  // The drives' Stop alone leaves the controller's approach running.
  EXPECT_EQ(CountCalls("IDrives.AutoMove 0 65535"), 1);
  EXPECT_FALSE(FScanProperties->AutoApproachRunning);
  EXPECT_FALSE(FScanProperties->SBAutoApproachTo->isChecked());
  EXPECT_FALSE(FMain->AAutoApproach->isChecked());
  EXPECT_TRUE(FScanProperties->GBManualApproach->isEnabled());
  // The controller's end of the approach then reports no completed one.
  kelvo::StoreField(HwStatus->ApproachStat, uint8_t{3});
  FMain->StatusChanged();
  kelvo::StoreField(HwStatus->ApproachStat, uint8_t{0});
  EXPECT_TRUE(BoxTexts().empty());

  FMain->AAutoWithdraw->trigger();
  ASSERT_NE(FScanProperties->DriveThread, nullptr);
  ASSERT_TRUE(FMain->AAutoWithdraw->isChecked());
  ClearDeviceCalls();
  FMain->AStop->trigger();
  EXPECT_EQ(FScanProperties->DriveThread, nullptr);
  EXPECT_FALSE(FScanProperties->SBAutoApproachFrom->isChecked());
  EXPECT_FALSE(FMain->AAutoWithdraw->isChecked());
  EXPECT_TRUE(FScanProperties->GBManualApproach->isEnabled());
  const auto calls = DeviceCalls("IDrives.");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "IDrives.Stop");

  // Reset hardware sends the feedback panel's own settings: an approach
  // ends first rather than run on with them.
  // (Auto STOP finds Z withdrawn: the approach may run again.)
  SetRecorder("Returns", "IDrives.GetZProbe", "65535");
  FScanProperties->SBAutoStopClick();
  FMain->AAutoApproach->trigger();
  ASSERT_TRUE(FScanProperties->AutoApproachRunning);
  ClearDeviceCalls();
  FMain->AInit->trigger();
  const auto reset = DeviceCalls();
  const auto end = std::find(reset.begin(), reset.end(), "IDrives.AutoMove 0 65535");
  EXPECT_LT(end, std::find(reset.begin(), reset.end(), "IConnectAFM.Init"));
  EXPECT_FALSE(FScanProperties->AutoApproachRunning);
  EXPECT_FALSE(FMain->AAutoApproach->isChecked());
}

TEST_F(TaskState, StopEndsTheApproachOnTheControllerAtItsRealPace) {
  // The drives' Stop alone left the approach running to "Laser beam in
  // center!" about two seconds later.
  platform::IniFile(Folder() + "bulk.ini").WriteString("Simulation", "TimeScale", "1");
  Start();
  ASSERT_TRUE(FLaser && HwDrives);
  FLaser->SBLaser->click();
  FMain->AAutoApproach->trigger();
  ASSERT_TRUE(FScanProperties->AutoApproachRunning);
  ASSERT_EQ(HwDrives->GetAutoApproachStatus(), 1);
  FMain->AStop->trigger();
  EXPECT_EQ(HwDrives->GetAutoApproachStatus(), 0);
  EXPECT_FALSE(FScanProperties->SBAutoApproachTo->isChecked());
  EXPECT_FALSE(FMain->AAutoApproach->isChecked());
}

TEST_F(TaskState, StopHoldsTheTaskUntilTheWorkerHasEnded) {
  StartProgram();
  FMain->AScanMatrix->trigger();
  QWidget* viewer = scan.last;
  FMain->AStop->trigger();
  // A repeated Stop asks the viewer again: a stop the library dropped must
  // not leave the run beyond reach.
  FScanProperties->BBStop->click();
  EXPECT_EQ(scan.stops, 2);
  EXPECT_TRUE(FMain->TaskStopping());
  EXPECT_TRUE(Locked());
  // Stopping still refuses the close and a new start.
  EXPECT_FALSE(FMain->close());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Process not stopped!"});
  FMain->ASpecPointExecute();
  EXPECT_EQ(spectroscopy.starts, 0);
  // The end of another viewer's run is not this task's.
  QWidget other;
  FMain->TaskEnded(&other);
  EXPECT_TRUE(Locked());
  FMain->TaskEnded(viewer);
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_FALSE(FMain->TaskStopping());
  EXPECT_FALSE(Locked());
  EXPECT_EQ(FMain->ViewAFMData, viewer);

  // The spectroscopy and AFD viewers stop their own runs (their workers
  // too); a viewer kind without a stop of its own leaves it to the library.
  FMain->ASpecPoint->trigger();
  FMain->AStop->trigger();
  EXPECT_EQ(spectroscopy.stops, 1);
  FMain->TaskEnded(spectroscopy.last);
  FMain->AAFD->trigger();
  FMain->AStop->trigger();
  EXPECT_EQ(afd.stops, 1);
  FMain->TaskEnded(afd.last);
  EXPECT_EQ(CountCalls("ISpectroscopy.Stop") + CountCalls("IAFDAnalysis.Stop"), 0);
  FMain->SpecViewer.Stop = nullptr;
  FMain->AFDViewer.Stop = nullptr;
  FMain->ASpecPoint->trigger();
  FMain->AStop->trigger();
  EXPECT_EQ(CountCalls("ISpectroscopy.Stop"), 1);
  FMain->TaskEnded(spectroscopy.last);
  FMain->AAFD->trigger();
  FMain->AStop->trigger();
  EXPECT_EQ(CountCalls("IAFDAnalysis.Stop"), 1);
  FMain->TaskEnded(afd.last);
  EXPECT_EQ(FMain->Task, taskNone);
}

TEST_F(TaskState, ViewersClearOnlyTheirOwnPointerAndAClosedViewerEndsItsTask) {
  StartProgram();
  FMain->AScanMatrix->trigger();
  QWidget* running = scan.last;
  QWidget stranger;
  FMain->ViewerDestroyed(&stranger);
  EXPECT_EQ(FMain->ViewAFMData, running);
  EXPECT_EQ(FMain->Task, taskScanMatrix);
  delete running->parentWidget();
  EXPECT_EQ(FMain->ViewAFMData, nullptr);
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_FALSE(Locked());
  // Stop finds no viewer: nothing to wait for.
  FMain->ScanViewer.Start = [](QWidget*) { return FMain->MdiArea(); };
  FMain->AScanMatrix->trigger();
  FMain->ViewAFMData = nullptr;
  FMain->AStop->trigger();
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_FALSE(Locked());
}

TEST_F(TaskState, CancelledAFDSetUpDeletesOnlyTheViewerItMade) {
  StartProgram();
  afd.running = false;
  FMain->AAFD->trigger();
  EXPECT_EQ(afd.starts, 1);
  EXPECT_EQ(FMain->ViewAFD, nullptr);
  EXPECT_TRUE(FMain->MdiArea()->subWindowList().isEmpty());
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_FALSE(Locked());

  // A run that went through, then a cancelled restart of the same viewer.
  afd.running = true;
  FMain->AAFD->trigger();
  QWidget* kept = FMain->ViewAFD;
  FMain->TaskEnded(kept);
  afd.running = false;
  ProgramOptions->SingleObjectData = true;
  FMain->AAFD->trigger();
  EXPECT_EQ(FMain->ViewAFD, kept);
  EXPECT_EQ(FMain->MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(FMain->Task, taskNone);
}

TEST_F(TaskState, MultilayerNeedsLayersAndFallingRatios) {
  StartProgram();
  struct Case {
    double start, end;
    int layers;
    bool valid;
  };
  const Case cases[] = {{0.9, 0.5, 1, false}, {0.5, 0.9, 4, false}, {0.9, 0.5, 4, true},
                        {0.7, 0.7, 2, true},  {90, 50, 4, false},   {0.9, -0.5, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layers);
    FMain->AskTomographyParams = [c](TFMain::TTomographyRequest& request) {
      request = {c.start, c.end, c.layers};
      return true;
    };
    ClearBoxes();
    FMain->ATomography->trigger();
    if (c.valid) {
      EXPECT_TRUE(BoxTexts().empty());
      EXPECT_EQ(FMain->Task, taskTomography);
      EXPECT_EQ(FMain->TomographyRequest.Layers, c.layers);
      FMain->TaskEnded(FMain->ViewTomography);
    } else {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Invalid parameters"});
      EXPECT_EQ(FMain->Task, taskNone);
    }
  }
  EXPECT_EQ(tomography.starts, 2);
}

TEST_F(TaskState, ResetHardwareResendsTheModeOrLocksWhenItFails) {
  SetIni("Main", "ModeAFM", "2");
  StartProgram();
  FMain->AInit->trigger();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Device found"});
  EXPECT_EQ(Boxes()[0].caption, "Microscope");
  // The mode, then the laser, feedback, oscillator and gain panels' state.
  EXPECT_EQ(DeviceCalls(),
            (std::vector<std::string>{"IConnectAFM.Init", "IConnectAFM.SetKelvinMode", "ILaser.LaserOff",
                                      "IFeedBack.SetSpeed 255", "IFeedBack.SetPropCoeff 63",
                                      "IFeedBack.SetReferenceLevel 49151", "IFeedBack.FeedbackOn",
                                      "IGenerator.SetFrequency 0", "IGenerator.SetAmplitude 51", "IGenerator.SetPhase 0",
                                      "IGenerator.SetLeftBound 0", "IGenerator.SetRightBound 0", "IGenerator.SetRele 0",
                                      "IGenerator.AutoPhase", "IScanning.SetGain 0 0 0"}));
  EXPECT_FALSE(Locked());

  SetRecorder("Returns", "IConnectAFM.Init", "0");
  ClearBoxes();
  FMain->AInit->trigger();
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(Locked());
  EXPECT_TRUE(FMain->AInit->isEnabled());

  // While a task runs the reset is refused: it would send every panel
  // under the run. The task and its lock stay.
  SetRecorder("Returns", "IConnectAFM.Init", "1");
  FMain->AInit->trigger();
  EXPECT_FALSE(Locked());
  FMain->AScanMatrix->trigger();
  ClearBoxes();
  ClearDeviceCalls();
  FMain->AInit->trigger();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Process not stopped!"});
  EXPECT_TRUE(DeviceCalls().empty());
  EXPECT_TRUE(Locked());
  EXPECT_EQ(FMain->Task, taskScanMatrix);
}

TEST_F(TaskState, LinkLossDuringATaskStopsItAndUnlocksWhenItEnds) {
  StartProgram();
  FMain->AScanMatrix->trigger();
  QWidget* viewer = scan.last;
  const uint64_t losses = FMain->LinkLosses();
  platform::PostMessage(FMain->Handle(), platform::WM_CONNECTION_INTERRUPT, 0, 0);
  platform::PostMessage(FMain->Handle(), platform::WM_CONNECTION_INTERRUPT, 0, 0);
  // Each message asks the viewer to stop; the viewer tells the lost link's
  // stop from the operator's by the count.
  ASSERT_TRUE(testkit::WaitUntil([&] { return scan.stops == 2 && FMain->TaskStopping(); }));
  EXPECT_EQ(FMain->LinkLosses(), losses + 2);
  // As the viewer's worker does when the failed run has ended.
  platform::QueueOnMainThread([viewer] { FMain->TaskEnded(viewer); });
  ASSERT_TRUE(testkit::WaitUntil([] { return FMain->Task == taskNone; }));
  EXPECT_EQ(scan.stops, 2);
  EXPECT_FALSE(Locked());
  EXPECT_TRUE(BoxTexts().empty());
  // The viewer and its result stay.
  EXPECT_EQ(FMain->ViewAFMData, viewer);
  EXPECT_EQ(FMain->MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(CountCalls("IDrives.Stop"), 0);
}

// The library's commands send nothing on a closed link and still report
// success: the console asks the main window, which knows the link from
// Init's result and the library's lost-link message.
TEST_F(TaskState, TheConsoleSendsNothingOnALinkTheLibraryReportedLost) {
  SetRecorder("Returns", "IBasicCommand.ReadPort", "4660");
  StartProgram();
  ASSERT_NE(FCommands, nullptr);
  auto* value = FCommands->findChild<QLineEdit*>("EDPortValue");
  auto* read = FCommands->findChild<QPushButton*>("BBReadSinglePort");
  ASSERT_TRUE(value && read);
  FCommands->findChild<QLineEdit*>("EDPort")->setText("30");
  EXPECT_TRUE(FMain->LinkOpen());
  read->click();
  EXPECT_EQ(value->text(), "1234");

  platform::PostMessage(FMain->Handle(), platform::WM_CONNECTION_INTERRUPT, 0, 0);
  ASSERT_TRUE(testkit::WaitUntil([] { return !FMain->LinkOpen(); }));
  SetRecorder("Returns", "IBasicCommand.ReadPort", "1");
  ClearBoxes();
  ClearDeviceCalls();
  read->click();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No link"});
  EXPECT_EQ(CountCalls("IBasicCommand.ReadPort"), 0);
  EXPECT_EQ(value->text(), "1234");

  // Reset hardware opens the link again; an Init that fails leaves it closed.
  FMain->AInit->trigger();
  EXPECT_TRUE(FMain->LinkOpen());
  read->click();
  EXPECT_EQ(value->text(), "0001");
  SetRecorder("Returns", "IConnectAFM.Init", "0");
  FMain->AInit->trigger();
  EXPECT_FALSE(FMain->LinkOpen());
}

// The library closes the link before its lost-link message reaches the
// main window (the status thread posts it after the close). A command in
// that gap sends nothing and reports success: the console asks the library
// itself, in its handlers and in its workers.
TEST_F(TaskState, TheConsoleShowsNothingInTheGapBeforeTheLostLinkMessage) {
  SetRecorder("Returns", "IBasicCommand.ReadPort", "4660");
  SetRecorder("Returns", "IBasicCommand.ReadMemory", "1");
  StartProgram();
  ASSERT_NE(FCommands, nullptr);
  const auto find = [](const char* name) { return FCommands->findChild<QWidget*>(name); };
  auto* value = static_cast<QLineEdit*>(find("EDPortValue"));
  static_cast<QLineEdit*>(find("EDPort"))->setText("30");
  static_cast<QPushButton*>(find("BBReadSinglePort"))->click();
  ASSERT_EQ(value->text(), "1234");
  static_cast<QLineEdit*>(find("EDInterval"))->setText("1");
  static_cast<QLineEdit*>(find("EDScanStatusInterval"))->setText("1");
  static_cast<QLineEdit*>(find("EDMemNumBytes"))->setText("3");
  auto* portScan = static_cast<QPushButton*>(find("BBStartStop"));
  auto* statusScan = static_cast<QPushButton*>(find("BBAutoScanStatus"));
  auto* memoryTest = static_cast<QPushButton*>(find("BBMemTest"));
  // The memory test's first write is under way when the link closes.
  SetRecorder("Hold", "IBasicCommand.WriteMemory", "1");
  for (QPushButton* start : {portScan, statusScan, memoryTest}) start->click();
  ASSERT_TRUE(testkit::WaitUntil([this] {
    return CountCalls("IBasicCommand.ReadSeveralPorts") > 2 && CountCalls("IBasicCommand.ReadStatus") > 2 &&
           CountCalls("IBasicCommand.WriteMemory") == 1;
  }));

  SetRecorder("Returns", "ILinkState.IsLinkOpen", "0");
  SetRecorder("Hold", "IBasicCommand.WriteMemory", "0");
  // The workers end at their next command, or as the one under way returns,
  // without a box.
  ASSERT_TRUE(testkit::WaitUntil([&] {
    return portScan->text() == "Start" && statusScan->text() == "Start" && memoryTest->text() == "Test";
  }));
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  const QStringList memo = FCommands->findChild<QPlainTextEdit*>("Memo1")->toPlainText().split('\n');
  EXPECT_EQ(memo.last(), "No link (num bytes = 1)");
  EXPECT_EQ(CountCalls("IBasicCommand.ReadMemory"), 0);

  ClearDeviceCalls();
  SetRecorder("Returns", "IBasicCommand.ReadPort", "1");
  static_cast<QPushButton*>(find("BBReadSinglePort"))->click();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No link"});
  EXPECT_EQ(CountCalls("IBasicCommand.ReadPort"), 0);
  EXPECT_EQ(value->text(), "1234");
  EXPECT_FALSE(FMain->LinkOpen());
}

TEST_F(TaskState, OneStatusRecordReachesEveryPanel) {
  StartProgram();
  HwStatus->Z = 0x1234;
  HwStatus->SP = 0x4000;
  HwStatus->Defl = 0x5000;
  HwStatus->Tor = 77;
  HwStatus->CountStep = 0;
  HwStatus->ApproachStat = 2;
  FScanProperties->AutoApproachRunning = true;
  platform::PostMessage(FMain->Handle(), platform::WM_STATUS_READY, 0, 0);
  ASSERT_TRUE(testkit::WaitUntil([] { return FIndicator->Z == 0x1234; }));
  EXPECT_EQ(FIndicator->SetPoint, 0x4000);
  EXPECT_EQ(FIndicator->Load, 0x5000);
  EXPECT_EQ(FIndicator->Third, 77);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Surface is near!\r\nAuto-approach movement is completed!"});
  EXPECT_EQ(CountCalls("IDrives.AutoMove 0 65535"), 1);
}

TEST_F(TaskState, OutsideProgramsStartByTheirWholePathOnly) {
  StartProgram();
  const fs::path folder = fs::path(Folder()) / "with space";
  fs::create_directories(folder);
  const fs::path marker = folder / "started";
  const fs::path program = folder / "viewer";
  {
    std::ofstream script(program);
    script << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  }
  fs::permissions(program, fs::perms::owner_all);

  // What follows a blank belongs to the path, never to arguments.
  ProgramOptions->TarnlookPath = program.string() + " --help";
  FMain->ATarnlook->trigger();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{ProgramOptions->TarnlookPath + " not found!"});
  // A folder with a blank is no program of its own.
  ProgramOptions->TarnlookPath = program.string();
  ClearBoxes();
  FMain->ATarnlook->trigger();
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(testkit::WaitUntil([&] { return fs::exists(marker); }));
  EXPECT_FALSE(fs::exists(folder.parent_path() / "with"));

  // A window of that title is only brought to the front.
  ASSERT_TRUE(fs::remove(marker));
  QWidget window;
  window.setWindowTitle("Tarnlook");
  window.show();
  FMain->ATarnlook->trigger();
  FMain->AVideoCam->setEnabled(true);
  ProgramOptions->InternalVideo = false;
  ProgramOptions->VideoCAMPath = (folder / "missing").string();
  FMain->AVideoCam->trigger();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{ProgramOptions->VideoCAMPath + " not found!"});
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(TaskState, KeysOfLockedButtonsDoNothing) {
  StartProgram();
  FMain->AScanMatrix->trigger();
  ClearDeviceCalls();
  for (QAction* action : {FMain->AApproach, FMain->AWithdraw, FMain->AAutoApproach, FMain->AAutoWithdraw})
    action->trigger();
  EXPECT_TRUE(DeviceCalls().empty());
  EXPECT_FALSE(FMain->AAutoApproach->isChecked());
  EXPECT_FALSE(FMain->AAutoWithdraw->isChecked());
  EXPECT_EQ(FScanProperties->DriveThread, nullptr);
  FMain->TaskEnded(scan.last);

  // The key itself reaches the action.
  FMain->activateWindow();
  ASSERT_TRUE(testkit::WaitUntil([] { return FMain->isActiveWindow(); }));
  QTest::keyClick(FMain, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(CountCalls("IDrives.SetMotor 3"), 1);
  EXPECT_TRUE(FScanProperties->SBApproachTo->isChecked());
}

}  // namespace
