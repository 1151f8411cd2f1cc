// The scan viewer and its profiles inside the whole program: the main road
// on the simulated controller, and line handling, stops and closing on the
// recording device library, whose run-in never ends until it is stopped.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/control/Calibrate.h"
#include "app/data/AFMData.h"
#include "app/control/FeedBack.h"
#include "app/control/Indicator.h"
#include "app/control/ScanProperties.h"
#include "app/main/Container.h"
#include "components/KvEdit.h"
#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "app/measure/ScanMatrixThread.h"
#include "app/measure/ShowInfo.h"
#include "app/measure/ViewAFMData.h"
#include "app/measure/ViewProfile.h"
#include "components/KvImage.h"
#include "components/KvRotateLabel.h"
#include "components/KvTrackBar.h"
#include "platform/Messages.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/SimRegisterLog.h"

namespace {

// The feedback's set-point register in the shipped kelvo.ini.
constexpr uint8_t kSetPointPort = 22;

// Where a label's text stands, in the coordinates of `window`.
QRect TextRect(const QLabel* label, const QWidget* window) {
  const QFontMetrics metrics = label->fontMetrics();
  const QSize text(metrics.horizontalAdvance(label->text()), metrics.height());
  const QRect inside = QStyle::alignedRect(label->layoutDirection(), label->alignment(), text, label->contentsRect());
  return QRect(label->mapTo(window, inside.topLeft()), inside.size());
}

class ScanViewer : public testkit::ProgramFixture {
 protected:
  void Configure(int points, int pattern, int runIn) {
    SetIni("Movement", "NumPointX", std::to_string(points));
    SetIni("Movement", "Pattern", std::to_string(pattern));
    SetIni("Movement", "Run-in region", std::to_string(runIn));
  }

  TFViewAFMData* StartScan() {
    FMain->AScanMatrix->trigger();
    return qobject_cast<TFViewAFMData*>(FMain->ViewAFMData);
  }

  // A 16-point scan on the recording library, run to its end; null when it
  // did not end.
  TFViewAFMData* RecordedScan() {
    UseRecordingLibrary();
    Configure(16, 0, 0);
    Start();
    TFViewAFMData* viewer = StartScan();
    if (!viewer || !testkit::WaitUntil([&] { return viewer->Finished; })) return nullptr;
    return viewer;
  }

  bool Called(const std::string& prefix) const {
    const auto calls = DeviceCalls();
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }

  void StopDuringRunIn(bool keep) {
    UseRecordingLibrary();
    Configure(16, 0, 3);
    Start();
    ProgramOptions->SaveOriginalData = keep;
    TFViewAFMData* viewer = StartScan();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(testkit::WaitUntil([&] { return Called("IScanning.GetPosOk"); }));
    FMain->AStop->trigger();
    ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }, 2000));
    EXPECT_EQ(BoxCount("Scan aborted!"), 1);
    EXPECT_FALSE(Called("IScanning.ScanMatrix"));
    EXPECT_EQ(FMain->Task, taskNone);
    // No line came: there is nothing measured to keep, whatever the option.
    EXPECT_EQ(FMain->Container->LVCont->count(), 0);
  }

  // A scan on the recording library that lasts until the library's stop,
  // as a real one does, with `lines` of it reported before the operator's
  // Stop.
  TFViewAFMData* StoppedAfter(int lines) {
    TFViewAFMData* viewer = StartScan();
    EXPECT_NE(viewer, nullptr);
    if (!viewer) return nullptr;
    EXPECT_TRUE(testkit::WaitUntil([&] { return Called("IScanning.ScanMatrix"); }));
    for (int line = 0; line < lines; ++line) viewer->LineDone(line);
    FMain->AStop->trigger();
    EXPECT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
    return viewer;
  }

  // A scan on the recording library, held in its run-in (the probe never
  // arrives), with a copy window of it.
  TFViewAFMData* RunningScanWithACopy() {
    UseRecordingLibrary();
    Configure(16, 0, 3);
    Start();
    TFViewAFMData* viewer = StartScan();
    EXPECT_NE(viewer, nullptr);
    if (!viewer) return nullptr;
    EXPECT_TRUE(testkit::WaitUntil([&] { return Called("IScanning.GetPosOk"); }));
    viewer->MINewWindowClick();
    EXPECT_EQ(viewer->Copies.size(), 1u);
    return viewer->Copies.size() == 1 ? viewer : nullptr;
  }

  // The library throws from `method`: the worker ends by an error.
  void EndedByAnError(int runIn, const char* method) {
    UseRecordingLibrary();
    SetRecorder("Throws", method, "Controller memory exhausted");
    Configure(16, 0, runIn);
    Start();
    ProgramOptions->SaveOriginalData = true;
    TFViewAFMData* viewer = StartScan();
    ASSERT_NE(viewer, nullptr);
    TAFMData* data = viewer->Data;
    ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
    ASSERT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(Boxes()[0].text, "Controller memory exhausted");
    EXPECT_EQ(Boxes()[0].caption, "Error");
    for (int i = 0; i < data->Count(); ++i) EXPECT_FALSE(data->Channel(i)->Locked()) << i;
    EXPECT_TRUE(FShowInfo->isHidden());
    ExpectEndedWithoutAResult();
  }

  // The run ended without a result: nothing kept, the task over.
  void ExpectEndedWithoutAResult() {
    EXPECT_EQ(BoxCount("Complete!"), 0);
    EXPECT_EQ(FMain->Container->LVCont->count(), 0);
    EXPECT_EQ(FMain->Task, taskNone);
    EXPECT_TRUE(FMain->AScanMatrix->isEnabled());
  }

  // The profile window a scan of `points` x `points` opens under its viewer:
  // as wide as the viewer, or as wide as its own controls need where the
  // viewer is narrower; the ends of its length axis and of its value axis
  // stand apart, whole on their labels.
  void ExpectTheProfileAsWideAsItsViewer(int points) {
    SCOPED_TRACE(points);
    UseRecordingLibrary();
    SetIni("Movement", "NumPointX", std::to_string(points));
    SetIni("Movement", "NumPointY", std::to_string(points));
    SetIni("Movement", "Run-in region", "0");
    Start();
    FMain->AScanMatrix->trigger();
    auto* viewer = qobject_cast<TFViewAFMData*>(FMain->ViewAFMData);
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(viewer->Profiles.size(), 1u);
    TFViewProfile* profile = viewer->Profiles[0];
    QWidget* frame = profile->parentWidget();
    QWidget* viewerFrame = viewer->parentWidget();
    ASSERT_TRUE(testkit::WaitUntil([&] { return frame->isVisible() && viewerFrame->isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(frame->width(), std::max(viewerFrame->width(), frame->minimumSizeHint().width()))
        << "the viewer is " << viewerFrame->width() << " wide";
    if (points >= 96) EXPECT_EQ(frame->width(), viewerFrame->width());

    QLabel* zero = nullptr;
    for (QLabel* label : profile->Panel3->findChildren<QLabel*>())
      if (label->text() == "0") zero = label;
    ASSERT_NE(zero, nullptr);
    ASSERT_FALSE(profile->LBLength->text().isEmpty());
    const QRect start = TextRect(zero, profile), end = TextRect(profile->LBLength, profile);
    EXPECT_LE(start.right() + 8, end.left()) << profile->LBLength->text().toStdString();
    // Whole on its label, not cut at the left.
    const QPoint endAt = profile->LBLength->mapFrom(profile, end.topLeft());
    EXPECT_GE(endAt.x(), 0);
    EXPECT_LE(endAt.x() + end.width(), profile->LBLength->width());
    const QRect top(profile->LBZMax->mapTo(profile, QPoint(0, 0)), profile->LBZMax->size());
    const QRect bottom(profile->LBZMin->mapTo(profile, QPoint(0, 0)), profile->LBZMin->size());
    EXPECT_LE(top.bottom() + 8, bottom.top());
    EXPECT_GE(profile->LBZMax->height(), profile->LBZMax->sizeHint().height());
    testkit::SaveScreenshot(frame, "profile-viewer-" + std::to_string(points));
    FMain->AStop->trigger();
    ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
  }

  int BoxCount(const std::string& text) const {
    const auto texts = BoxTexts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }
};

TEST_F(ScanViewer, MainRoadDrawsEveryLineAndHandsTheResultOn) {
  Configure(96, 0, 2);
  Start();
  // The probe on the surface first, as the operator's approach leaves it.
  ASSERT_TRUE(HwLaser->LaserOn() && HwFeedBack->FeedbackOn() && HwDrives->AutoMove(1, 49151));
  ASSERT_TRUE(testkit::WaitUntil([] {
    const uint16_t state = HwDrives->GetAutoApproachStatus();
    return state == 2 || state == 3;
  }, 10000));
  ASSERT_TRUE(HwDrives->AutoMove(0, 65535));
  TFViewAFMData* viewer = StartScan();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(FMain->Task, taskScanMatrix);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->LinesReceived >= 48; }, 20000));
  if (!viewer->Finished) testkit::SaveScreenshot(viewer->parentWidget(), "scan-viewer-running");
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }, 20000));
  // The end handler came after the last line.
  EXPECT_EQ(viewer->LinesReceived, 96);
  EXPECT_EQ(viewer->Line, 95);
  EXPECT_EQ(BoxCount("Complete!"), 1);
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_EQ(viewer->windowTitle().toStdString(), "Topography");
  ASSERT_EQ(FMain->Container->LVCont->count(), 1);
  ASSERT_EQ(viewer->Profiles.size(), 1u);
  EXPECT_EQ(viewer->Profiles[0]->Count, 96);
  testkit::SaveScreenshot(viewer->parentWidget(), "scan-viewer-finished");
  // As an operator reads a line's shape: the range fitted to the curves.
  viewer->Profiles[0]->CBAutoSize->click();
  testkit::SaveScreenshot(viewer->Profiles[0]->parentWidget(), "profile-viewer");

  // Save as per-channel files; each reads back equal to what the window
  // kept (the lines before tilt removal, as the options keep them), lowered
  // by as much as puts the largest value at 32767 where it lay above.
  ASSERT_NE(viewer->RawData, nullptr);
  // A real picture: the sample's heights vary.
  EXPECT_LT(viewer->RawData->Channel(0)->Min, viewer->RawData->Channel(0)->Max);
  const std::string base = Folder() + "scan.spm";
  viewer->ExecuteSaveDialog = [&](TSaveChoice& choice) {
    choice.FileName = base;
    choice.FilterIndex = 2;
    return true;
  };
  viewer->Save();
  for (int i = 0; i < viewer->RawData->Count(); ++i) {
    TSPMData* raw = viewer->RawData->Channel(i);
    TSPMData back(base + "_" + raw->Name + ".spm", raw->Index, raw->Name);
    ASSERT_EQ(back.Width(), 96) << raw->Name;
    TChannelLock a(*raw), b(back);
    const int32_t largest = *std::max_element(raw->Values(), raw->Values() + raw->PointCount());
    const int32_t offset = std::max(largest - 32767, 0);
    EXPECT_TRUE(std::equal(raw->Values(), raw->Values() + raw->PointCount(), back.Values(),
                           [offset](int32_t kept, int32_t read) { return static_cast<int16_t>(kept - offset) == read; }))
        << raw->Name;
  }
  viewer->ExecuteSaveDialog = [&](TSaveChoice& choice) {
    choice.FileName = Folder() + "all.spm";
    choice.FilterIndex = 1;
    return true;
  };
  viewer->Save();
  EXPECT_TRUE(platform::FileExists(Folder() + "all.spm"));

  // Reopened from the container: a view that owns its data.
  FMain->Container->LVCont->setCurrentRow(0);
  FMain->Container->LVContDblClick();
  auto* view = qobject_cast<TFViewAFMData*>(FMain->MdiArea()->subWindowList().back()->widget());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->FromContainer);
  EXPECT_FALSE(view->NewScan);
  EXPECT_EQ(view->Data->Width, 96);
}

TEST_F(ScanViewer, LinesAreCorrectedOneAtATimeAndStaleOnesIgnored) {
  UseRecordingLibrary();
  Configure(20, 3, 3);
  Start();
  TFViewAFMData* viewer = StartScan();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return Called("IScanning.GetPosOk"); }));
  TSPMData* topo = viewer->Data->Channel(0);
  ASSERT_NE(viewer->RawData, nullptr);
  TSPMData* raw = viewer->RawData->Channel(0);
  {
    TChannelLock lock(*topo);
    int32_t* v = topo->Values();
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 20; ++c) v[c + r * 20] = 1000 + 10 * r + c;
  }
  // Pattern 3 runs column by column: column 19 first.
  viewer->LineDone(19);
  {
    TChannelLock lock(*topo), rawLock(*raw);
    for (int r = 0; r < 20; ++r) {
      // The column lost its tilt; the raw data keeps it; nothing else moved.
      EXPECT_EQ(topo->Values()[19 + r * 20], 0) << r;
      EXPECT_EQ(raw->Values()[19 + r * 20], 1000 + 10 * r + 19) << r;
      EXPECT_EQ(topo->Values()[18 + r * 20], 1000 + 10 * r + 18) << r;
      EXPECT_EQ(raw->Values()[18 + r * 20], 0) << r;
    }
  }
  EXPECT_EQ(viewer->LLine->text().toStdString(), "20");
  // A flat line is drawn in the colour of the bottom of the range.
  const QRgb bottom = qRgb(0, 0, 0);
  EXPECT_EQ(viewer->Picture->Image().pixel(19, 5), bottom);
  // Out of range lines change nothing.
  viewer->LineDone(20);
  viewer->LineDone(-1);
  EXPECT_EQ(viewer->Line, 19);
  EXPECT_EQ(viewer->LinesReceived, 1);
  FMain->AStop->trigger();
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
  viewer->LineDone(5);
  EXPECT_EQ(viewer->LinesReceived, 1);
}

TEST_F(ScanViewer, StopDuringTheRunInKeepsNothingEvenWhenTheOriginalIsKept) { StopDuringRunIn(true); }

TEST_F(ScanViewer, AStoppedScanIsKeptWithTheOriginalOnlyWhenALineCame) {
  UseRecordingLibrary();
  Configure(16, 0, 0);
  SetRecorder("Runs", "IScanning.ScanMatrix", "1");
  Start();
  ProgramOptions->SaveOriginalData = true;
  const struct {
    int lines;
    int kept;
  } cases[] = {{0, 0}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    FMain->Container->LVCont->clear();
    ClearDeviceCalls();
    ClearBoxes();
    ASSERT_NE(StoppedAfter(c.lines), nullptr);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Scan aborted!"});
    EXPECT_EQ(FMain->Container->LVCont->count(), c.kept);
  }
}

// The load control on the simulated controller, after a reference reset in
// each group of modes: the ramp the controller gets counts from the dynamic
// reference, one set point per line inside the dynamic range, and the level
// of before at the end; a ramp beyond the range reaches the controller not
// at all.
TEST_F(ScanViewer, TheLoadControlRampReachesTheControllerInsideTheModesRange) {
  Configure(16, 0, 0);
  Start();
  ASSERT_TRUE(FScanProperties && FIndicator && FFeedBack);
  FScanProperties->SetMode(mdDynamic);
  FIndicator->SetValues(0, 0, 50000, 0);
  FIndicator->ResetRefValue();  // 17233 above MinDSP
  FScanProperties->SetMode(mdStatic);
  FIndicator->SetValues(0, 0, 60000, 0);
  FIndicator->ResetRefValue();  // 60000 above MinSSP
  FScanProperties->SetMode(mdDynamic);
  FScanProperties->CBUseRspControl->setChecked(true);
  FScanProperties->EDRsp1->setText("25");
  FScanProperties->EDRsp2->setText("75");
  const uint16_t before = FFeedBack->ReferenceLevel;
  testkit::SimRegisterLog log;
  log.Clear();
  TFViewAFMData* viewer = StartScan();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }, 20000));
  EXPECT_EQ(BoxCount("Complete!"), 1);
  const std::vector<uint16_t> levels = log.Writes(kSetPointPort);
  ASSERT_EQ(levels.size(), 17u) << ::testing::PrintToString(levels);
  // 75 % and 25 % of 17233 above 32767, to the nearest code.
  EXPECT_EQ(levels.front(), 45692);
  EXPECT_EQ(levels[15], 37075);
  for (size_t i = 1; i < 16; ++i) EXPECT_LE(levels[i], levels[i - 1]) << i;
  EXPECT_EQ(levels.back(), before);

  // Beyond a MaxDSP of 45000 the ramp's start is refused before anything goes out.
  FFeedBack->MaxDSP = 45000;
  ClearBoxes();
  log.Clear();
  FMain->AScanMatrix->trigger();
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find("45692 at the start"), std::string::npos) << BoxTexts()[0];
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_TRUE(log.Writes(kSetPointPort).empty());
}

TEST_F(ScanViewer, ARestartedScanShowsNothingOfTheScanBefore) {
  UseRecordingLibrary();
  Configure(16, 0, 0);
  SetRecorder("Runs", "IScanning.ScanMatrix", "1");
  Start();
  TFViewAFMData* viewer = StoppedAfter(3);
  ASSERT_NE(viewer, nullptr);
  ASSERT_EQ(viewer->LLine->text().toStdString(), "3");
  ASSERT_FALSE(viewer->LBElapsedTime->text().isEmpty());
  ClearDeviceCalls();
  ProgramOptions->SingleObjectData = true;
  ASSERT_EQ(StartScan(), viewer);
  ASSERT_TRUE(testkit::WaitUntil([&] { return Called("IScanning.ScanMatrix"); }));
  for (QLabel* label : {viewer->LLine, viewer->LBElapsedTime, viewer->LBTotalTime, viewer->LBLineTime})
    EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString() << ": " << label->text().toStdString();
  FMain->AStop->trigger();
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
}

// The library clears its stop flag as its scan begins: a Stop that lands
// after the worker's last look at its own flag and before that moment must
// not leave the scan running to its last line.
TEST_F(ScanViewer, AStopThatLandsBeforeTheLibraryBeganIsNotLost) {
  UseRecordingLibrary();
  Configure(16, 0, 0);
  SetRecorder("Hold", "IScanning.ScanMatrix", "1");
  SetRecorder("Runs", "IScanning.ScanMatrix", "1");
  Start();
  TFViewAFMData* viewer = StartScan();
  ASSERT_NE(viewer, nullptr);
  // The worker is in the call; the library has not begun.
  ASSERT_TRUE(testkit::WaitUntil([&] { return Called("IScanning.ScanMatrix"); }));
  FMain->AStop->trigger();
  ASSERT_EQ(CountCalls("IScanning.Stop"), 1);
  // A second Stop reaches the library again.
  FMain->AStop->trigger();
  EXPECT_EQ(CountCalls("IScanning.Stop"), 2);
  SetRecorder("Hold", "IScanning.ScanMatrix", "0");
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }, 10000));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Scan aborted!"});
  EXPECT_EQ(FMain->Task, taskNone);
}

TEST_F(ScanViewer, AScanEndedByAnErrorSaysSoAndKeepsNothing) { EndedByAnError(0, "IScanning.ScanMatrix"); }

TEST_F(ScanViewer, ARunInEndedByAnErrorSaysSoAndKeepsNothing) { EndedByAnError(3, "IScanning.GetPosOk"); }

// The lost link runs the main window's Stop, which must not pass for the
// operator's: a scan cut off in its run-in is failed, not aborted.
TEST_F(ScanViewer, ALinkLostDuringTheRunInIsNeitherAbortedNorKept) {
  UseRecordingLibrary();
  Configure(16, 0, 3);
  Start();
  ProgramOptions->SaveOriginalData = true;
  TFViewAFMData* viewer = StartScan();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return Called("IScanning.GetPosOk"); }));
  FMain->Dispatch(platform::WM_CONNECTION_INTERRUPT, 0, 0);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
  EXPECT_TRUE(BoxTexts().empty());
  ExpectEndedWithoutAResult();
}

TEST_F(ScanViewer, StopDuringTheRunInAddsNothingOtherwise) { StopDuringRunIn(false); }

TEST_F(ScanViewer, ClosingARunningScanOrItsCopyIsRefused) {
  const std::size_t threadsBefore = platform::LiveThreadCount();
  TFViewAFMData* viewer = RunningScanWithACopy();
  ASSERT_NE(viewer, nullptr);
  TFViewAFMData* copy = viewer->Copies[0];
  for (QWidget* window : {static_cast<QWidget*>(viewer), static_cast<QWidget*>(copy)}) {
    ClearBoxes();
    window->parentWidget()->close();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Process not stopped!"});
    EXPECT_TRUE(window->isVisible());
  }
  // The program ends while the worker still waits in the run-in: the
  // viewer stops it and waits without a deadlock, and joins and frees it
  // there, since no end queued for later runs after the program's end.
  Stop();
  EXPECT_EQ(platform::LiveThreadCount(), threadsBefore);
}

using HeldScanWorkers = testkit::HeldWorkers<TScanMatrixThread>;

TEST_F(ScanViewer, StopBeforeTheWorkerBeganEndsAbortedWithTheFeedbackOn) {
  UseRecordingLibrary();
  Configure(16, 0, 0);
  Start();
  ProgramOptions->SaveOriginalData = false;
  HeldScanWorkers hold;
  ClearDeviceCalls();
  TFViewAFMData* viewer = StartScan();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return hold.Held(); }));
  FMain->AStop->trigger();
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Scan aborted!"});
  EXPECT_FALSE(Called("IScanning.ScanMatrix"));
  // The probe is not left with the feedback off.
  EXPECT_TRUE(Called("IFeedBack.FeedbackOn"));
  ExpectEndedWithoutAResult();
}

TEST_F(ScanViewer, ProgramEndBeforeTheWorkerBeganNeitherHangsNorLeaks) {
  const std::size_t threadsBefore = platform::LiveThreadCount();
  UseRecordingLibrary();
  Configure(16, 0, 0);
  Start();
  HeldScanWorkers hold;
  ASSERT_NE(StartScan(), nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return hold.Held(); }));
  Stop();
  EXPECT_EQ(platform::LiveThreadCount(), threadsBefore);
}

// Before the first line arrives the worker may be filling any line: a copy
// opened then reads nothing of the matrix and shows every point unscanned.
// A descending pattern starts at the last row, so an early read would take
// the whole matrix.
TEST_F(ScanViewer, ACopyOpenedBeforeTheFirstLineReadsNothingTheWorkerMayFill) {
  UseRecordingLibrary();
  Configure(16, 4, 0);
  Start();
  HeldScanWorkers hold;
  TFViewAFMData* viewer = StartScan();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return hold.Held(); }));
  viewer->MINewWindowClick();
  ASSERT_EQ(viewer->Copies.size(), 1u);
  TFViewAFMData* copy = viewer->Copies[0];
  ASSERT_NE(copy->Picture, nullptr);
  int coloured = 0;
  for (int y = 0; y < copy->Picture->Height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(copy->Picture->ScanLine(y));
    for (int x = 0; x < copy->Picture->Width(); ++x) coloured += (row[x] & 0xFFFFFFu) != 0xFFFFFFu;
  }
  EXPECT_EQ(coloured, 0);
  FMain->AStop->trigger();
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
}

TEST(ScanSetup, LinesLongerThanTheControllerHoldsAreRefusedBeforeTheStart) {
  struct Case {
    TModeAFM mode;
    int32_t pattern;
    int32_t nx, ny;
    bool starts;
  };
  // The fast axis is X for even patterns, Y for odd ones.
  const Case cases[] = {{mdStatic, 0, 4680, 2, true},   {mdStatic, 0, 4681, 2, false},
                        {mdDynamic, 2, 4681, 8, false}, {mdKelvin, 0, 4095, 2, true},
                        {mdKelvin, 0, 4096, 2, false},  {mdKelvin, 1, 4096, 16, true},
                        {mdKelvin, 1, 16, 4096, false}, {mdStatic, 3, 8000, 100, true}};
  for (const Case& c : cases) {
    TScanSetup setup;
    setup.Mode = c.mode;
    setup.Pattern = c.pattern;
    setup.NumPointX = c.nx;
    setup.NumPointY = c.ny;
    const std::string problem = CheckScanSetup(setup);
    EXPECT_EQ(problem.empty(), c.starts) << c.mode << " " << c.pattern << " " << c.nx << " x " << c.ny;
    if (!c.starts) {
      EXPECT_NE(problem.find("does not fit the controller's memory"), std::string::npos) << problem;
    }
  }
}

// The ramp's ends may lie anywhere in the mode's range, its ends included;
// one code beyond either end refuses the scan, unless the ramp is off.
TEST(ScanSetup, ALoadRampBeyondTheModesRangeIsRefusedBeforeTheStart) {
  const struct {
    bool use;
    int32_t start, end;
    bool starts;
  } cases[] = {{true, 65535, 32767, true},  {true, 32767, 65535, true}, {true, 65536, 40000, false},
               {true, 40000, 32766, false}, {true, 98302, 32767, false}, {false, 98302, 32767, true}};
  for (const auto& c : cases) {
    TScanSetup setup;
    setup.Mode = mdDynamic;
    setup.NumPointX = setup.NumPointY = 16;
    setup.SetPointMin = 32767;
    setup.SetPointMax = 65535;
    setup.UseRspControl = c.use;
    setup.LoadStart = c.start;
    setup.LoadEnd = c.end;
    const std::string problem = CheckScanSetup(setup);
    EXPECT_EQ(problem.empty(), c.starts) << c.start << " to " << c.end << ": " << problem;
  }
}

TEST_F(ScanViewer, ALineTooLongForTheControllerStartsNothing) {
  UseRecordingLibrary();
  Configure(5000, 0, 0);
  Start();
  ClearDeviceCalls();
  FMain->AScanMatrix->trigger();
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_EQ(FMain->ViewAFMData, nullptr);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find("at most 4680"), std::string::npos) << BoxTexts()[0];
  EXPECT_FALSE(Called("IScanning.ScanMatrix"));
}

TEST_F(ScanViewer, AScanTheLibraryRefusesIsNeitherCompleteNorKept) {
  UseRecordingLibrary();
  Configure(16, 0, 0);
  SetRecorder("Returns", "IScanning.ScanMatrix", "1");
  Start();
  ProgramOptions->SaveOriginalData = true;
  TFViewAFMData* viewer = StartScan();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
  EXPECT_TRUE(Called("IScanning.ScanMatrix"));
  EXPECT_TRUE(BoxTexts().empty());
  ExpectEndedWithoutAResult();
}

TEST_F(ScanViewer, ALinkLostInTheMiddleOfAScanIsNeitherCompleteNorKept) {
  Configure(64, 0, 0);
  Start();
  ProgramOptions->SaveOriginalData = true;
  // The simulated controller the program has loaded, unplugged by a later
  // transfer of this scan.
  platform::ModuleHandle bulk = platform::LoadLibrary(Folder() + "libbulk.so");
  ASSERT_NE(bulk, nullptr);
  auto disconnectAt = reinterpret_cast<void (*)(uint32_t)>(platform::GetProcAddress(bulk, "SimDisconnectAtCall"));
  ASSERT_NE(disconnectAt, nullptr);
  ClearBoxes();
  disconnectAt(60);
  TFViewAFMData* viewer = StartScan();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }, 20000));
  platform::FreeLibrary(bulk);
  EXPECT_GT(viewer->LinesReceived, 0);
  EXPECT_LT(viewer->LinesReceived, 64);
  // Only the library's own report of the lost link.
  EXPECT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxCount("Scan aborted!"), 0);
  ExpectEndedWithoutAResult();
}

TEST_F(ScanViewer, SavingWaitsForTheEndOfTheScan) {
  TFViewAFMData* viewer = RunningScanWithACopy();
  ASSERT_NE(viewer, nullptr);
  bool asked = false;
  viewer->ExecuteSaveDialog = [&](TSaveChoice& choice) {
    asked = true;
    choice.FileName = Folder() + "early.spm";
    choice.FilterIndex = 1;
    return true;
  };
  // Save As reaches the viewer through its copy, too.
  for (TFViewAFMData* window : {viewer, viewer->Copies[0]}) {
    ClearBoxes();
    window->Save();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Process not stopped!"});
  }
  EXPECT_FALSE(asked);
  EXPECT_FALSE(platform::FileExists(Folder() + "early.spm"));
  FMain->AStop->trigger();
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
  viewer->Save();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(platform::FileExists(Folder() + "early.spm"));
}

TEST_F(ScanViewer, ParametersThatCannotStartAScanSetNoTask) {
  UseRecordingLibrary();
  Configure(16, 0, 0);
  Start();
  ClearDeviceCalls();
  FScanProperties->EDRsp1->setText("");
  FMain->AScanMatrix->trigger();
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_EQ(FMain->ViewAFMData, nullptr);
  EXPECT_EQ(BoxTexts().size(), 1u);
  EXPECT_FALSE(Called("IScanning.ScanMatrix"));
}

// A range cell the channels take their steps or scales from that does not
// convert refuses the scan with the conversion's box: the files would
// otherwise carry an older or a built-in scale.
TEST_F(ScanViewer, ACalibrationThatDoesNotConvertStartsNoScan) {
  UseRecordingLibrary();
  Configure(16, 0, 0);
  Start();
  auto* grid = testkit::Find<QTableWidget>("SGParameters");
  ASSERT_NE(grid, nullptr);
  for (int row : {0, 1, 2, 3, 4}) {
    const QString kept = grid->item(row, 1)->text();
    grid->item(row, 1)->setText("");
    ClearBoxes();
    ClearDeviceCalls();
    FMain->AScanMatrix->trigger();
    EXPECT_EQ(FMain->ViewAFMData, nullptr) << row;
    EXPECT_EQ(FMain->Task, taskNone);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"'' is not a valid integer value"}) << row;
    EXPECT_FALSE(Called("IScanning.ScanMatrix"));
    grid->item(row, 1)->setText(kept);
  }
}

TEST_F(ScanViewer, AFailedSaveSaysSoWithTheFileName) {
  TFViewAFMData* viewer = RecordedScan();
  ASSERT_NE(viewer, nullptr);
  ClearBoxes();
  const std::string name = Folder() + "no such folder/scan.spm";
  for (int filter : {1, 2}) {
    viewer->ExecuteSaveDialog = [&](TSaveChoice& choice) {
      choice.FileName = name;
      choice.FilterIndex = filter;
      return true;
    };
    viewer->Save();
  }
  std::string perChannel;
  for (int i = 0; i < viewer->Data->Count(); ++i)
    perChannel += (perChannel.empty() ? "" : "\n") + ("Couldn't save " + name + "_" + viewer->Data->Channel(i)->Name + ".spm");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Couldn't save " + name, perChannel}));
}

// Through the real dialog: a name typed without extension gets ".spm", and
// the question is about the files the save writes. Per channel, those are
// the channel files named from it, not the chosen name: No leaves an
// earlier channel file as it was and writes none of the others.
TEST_F(ScanViewer, TheDialogAsksAboutTheFilesTheSaveWrites) {
  TFViewAFMData* viewer = RecordedScan();
  ASSERT_NE(viewer, nullptr);
  ASSERT_GE(viewer->Data->Count(), 2);
  auto channelFile = [&](int i) { return Folder() + "scan.spm_" + viewer->Data->Channel(i)->Name + ".spm"; };
  auto saveAs = [&](const std::string& typed, int filter, int answer) {
    ClearBoxes();
    QueueAnswer(answer);
    testkit::AnswerSaveDialog(Folder() + typed, filter);
    viewer->Save();
  };
  std::ofstream(channelFile(1)) << "earlier";
  saveAs("scan", 2, platform::IDNO);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{std::filesystem::path(channelFile(1)).filename().string() +
                                                 " already exists.\nDo you want to replace it?"});
  EXPECT_TRUE(testkit::ReadAll(channelFile(1)) == "earlier") << "replaced";
  EXPECT_FALSE(platform::FileExists(channelFile(0)));

  saveAs("scan", 2, platform::IDYES);
  for (int i = 0; i < viewer->Data->Count(); ++i)
    EXPECT_EQ(TSPMData(channelFile(i), i, viewer->Data->Channel(i)->Name).Width(), 16) << i;

  // One file of the channels, named as typed plus ".spm"; no channel file
  // is asked about.
  std::ofstream(Folder() + "scan.spm") << "earlier";
  saveAs("scan", 1, platform::IDNO);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"scan.spm already exists.\nDo you want to replace it?"});
  EXPECT_TRUE(testkit::ReadAll(Folder() + "scan.spm") == "earlier") << "replaced";
  saveAs("scan", 1, platform::IDYES);
  EXPECT_GT(testkit::ReadAll(Folder() + "scan.spm").size(), 224u);
}

TEST_F(ScanViewer, KelvinWithBackwardDataKeepsTheFirstEightChannels) {
  UseRecordingLibrary();
  Configure(16, 0, 0);
  Start();
  FScanProperties->SetMode(mdKelvin);
  FScanProperties->CBSaveBackwardData->setChecked(true);
  TFViewAFMData* viewer = StartScan();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
  ASSERT_EQ(viewer->Data->Count(), 10);
  EXPECT_EQ(viewer->Data->Channel(5)->Name, "Topography(bw)");
  EXPECT_EQ(viewer->Data->Channel(5)->Index, 5);
  ASSERT_EQ(FMain->Container->LVCont->count(), 1);
  const TContInfoItem* item = FMain->Container->Item(0)->Info();
  for (int slot = 0; slot < kContSlots; ++slot) {
    EXPECT_EQ(item->channels[slot], viewer->Data->Channel(slot)->Name);
    EXPECT_EQ(item->ids[slot], viewer->Data->Channel(slot)->Index);
  }
}

TEST_F(ScanViewer, ASecondScanReusesTheWindow) {
  UseRecordingLibrary();
  Configure(16, 1, 0);
  Start();
  TFViewAFMData* first = StartScan();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return first->Finished; }));
  first->MINewWindowClick();
  TFViewAFMData* second = StartScan();
  EXPECT_EQ(second, first);
  EXPECT_EQ(FMain->Task, taskScanMatrix);
  ASSERT_TRUE(testkit::WaitUntil([&] { return second->Finished; }));
  // The copy went with the old data; one fresh profile of columns.
  EXPECT_TRUE(second->Copies.empty());
  ASSERT_EQ(second->Profiles.size(), 1u);
  EXPECT_EQ(second->Profiles[0]->Count, 16);
  EXPECT_EQ(FMain->Container->LVCont->count(), 2);
}

// A scan the library would refuse, asked of the reused window, leaves the
// last result in it.
TEST_F(ScanViewer, ARefusedSecondScanKeepsTheLastResult) {
  UseRecordingLibrary();
  Configure(16, 0, 0);
  Start();
  TFViewAFMData* first = StartScan();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return first->Finished; }));
  testkit::Find<QLineEdit>("EDNumPointX")->setText("5000");
  ClearBoxes();
  EXPECT_EQ(StartScan(), first);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find("at most 4680"), std::string::npos) << BoxTexts()[0];
  EXPECT_EQ(FMain->Task, taskNone);
  ASSERT_NE(first->Data, nullptr);
  ASSERT_NE(first->Data->FindByName("Topography"), nullptr);
  EXPECT_EQ(first->Data->FindByName("Topography")->Width(), 16);
}

// Without a temporary folder no result goes into the container: each scan
// says so, and its window, then the only place that holds it, is not taken
// over by the next scan.
TEST_F(ScanViewer, AScanTheContainerCannotTakeIsSaidAndKeepsItsWindow) {
  UseRecordingLibrary();
  Configure(16, 0, 0);
  std::ofstream(Folder() + "Temp") << "in the way";
  Start();
  ASSERT_TRUE(ProgramOptions->SingleObjectData);
  ClearBoxes();
  const std::string notKept = "Couldn't put the result into the container: it has no temporary folder.";
  TFViewAFMData* first = StartScan();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return first->Finished; }));
  EXPECT_EQ(BoxCount(notKept), 1);
  TFViewAFMData* second = StartScan();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  ASSERT_TRUE(testkit::WaitUntil([&] { return second->Finished; }));
  EXPECT_EQ(BoxCount(notKept), 2);
  ASSERT_NE(first->Data, nullptr);
  EXPECT_NE(first->Data->FindByName("Topography"), nullptr);
  EXPECT_EQ(FMain->Container->LVCont->count(), 0);
}

TEST_F(ScanViewer, TheProfileOpensAsWideAsItsViewerWithItsAxisEndsApart) {
  ExpectTheProfileAsWideAsItsViewer(96);
}

TEST_F(ScanViewer, TheProfileOfANarrowViewerKeepsItsAxisEndsApart) {
  ExpectTheProfileAsWideAsItsViewer(16);
}

TEST_F(ScanViewer, ProfileCaptionsRangesAndClamping) {
  Start();
  // Backward data on an odd pattern: profiles are columns of 100 points.
  TAFMData data(200, 100);
  data.Pattern = 1;
  data.NewChannel(0, "Topography");
  data.NewChannel(5, "Topography(bw)");
  for (int tilt : {0, 1}) {
    ProgramOptions->AutoTiltProfile = tilt;
    TFViewProfile profile(nullptr, &data);
    profile.FormCreate();
    EXPECT_EQ(profile.Count, 100);
    EXPECT_EQ(profile.LBLegendRed->text().toStdString(), "Forward profile");
    EXPECT_EQ(profile.LBLegendBlue->text().toStdString(), "Backward profile");
    EXPECT_EQ(profile.CBPrevLine->text().toStdString(), "Backward profile");
    EXPECT_EQ(profile.TBMinValue->minimum(), tilt ? -32767 : 0);
    EXPECT_EQ(profile.TBMaxValue->maximum(), tilt ? 32767 : 65535);
    // The maximum's slider pushed below the minimum's comes back one step above.
    profile.TBMaxValue->setValue(profile.TBMinValue->value() + 500);
    EXPECT_EQ(profile.TBMaxValue->value(), profile.TBMinValue->value() - 1);
    profile.TBMinValue->setValue(profile.TBMaxValue->value() - 10);
    EXPECT_EQ(profile.TBMinValue->value(), profile.TBMaxValue->value() + 1);
  }
}

// A profile window of its own, created and shown at a size whose picture
// has room for its curves.
bool ShowProfile(TFViewProfile& profile) {
  profile.FormCreate();
  profile.resize(560, 300);
  profile.show();
  return testkit::WaitUntil([&] { return profile.isVisible(); });
}

// The range labels beside a profile mark the picture's ends: in the dynamic
// mode the amplitude channel's sliders span its ADC range, so a line from
// 0 to that range on the full sliders runs from the bottom to the top, and
// with the upper slider halfway its middle point reaches the top.
TEST_F(ScanViewer, TheRangeLabelsMarkTheProfilesEnds) {
  Start();
  ASSERT_NE(FScanProperties, nullptr);
  FScanProperties->SetMode(mdDynamic);
  ProgramOptions->AutoTiltProfile = 0;
  const int range = FCalibrate->ADCOutAmplitudeRange();
  ASSERT_GT(range, 0);
  ASSERT_NE(range, 65535);
  TAFMData data(65, 8);
  data.Pattern = 0;
  data.NewChannel(0, "Topography");
  TSPMData* amplitude = data.NewChannel(1, "Amplitude");
  amplitude->ZScale = 1;
  {
    TChannelLock lock(*amplitude);
    for (int x = 0; x < 65; ++x) amplitude->Values()[3 * 65 + x] = range * x / 64;
  }
  amplitude->UpdateMinMax();
  TFViewProfile profile(nullptr, &data);
  ASSERT_TRUE(ShowProfile(profile));
  profile.ChannelClick("Amplitude");
  if (profile.CBPrevLine->isChecked()) profile.CBPrevLine->click();
  ASSERT_FALSE(profile.CBAutoSize->isChecked());
  profile.LineUpdate(3);
  auto redRows = [&](int fromX, int toX) {
    const QImage picture = profile.IMProfile->grab().toImage();
    int top = picture.height(), bottom = -1;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = fromX; x <= std::min(toX, picture.width() - 1); ++x)
        if (picture.pixelColor(x, y) == QColor(255, 0, 0)) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    return std::pair{top, bottom};
  };
  const int h = profile.IMProfile->height(), w = profile.IMProfile->width();
  EXPECT_EQ(profile.LBZMin->text().toStdString(), "0");
  EXPECT_EQ(profile.LBZMax->text().toStdString(), std::to_string(range));
  // The last point of a line is not drawn: the top is a row short of it.
  const auto [top, bottom] = redRows(0, w);
  EXPECT_LE(top, 3);
  EXPECT_EQ(bottom, h - 2);

  profile.TBMaxValue->setValue(32768);
  EXPECT_EQ(profile.LBZMax->text().toStdString(), std::to_string(range * 32767 / 65535));
  const int middle = int(32 * (w - 4.0) / 65 + 2);
  EXPECT_LE(redRows(middle, middle).first, 3);
  testkit::SaveScreenshot(&profile, "profile-viewer-dynamic-range");
}

// A flat line on the automatic range is drawn across the middle of the
// picture, its value on both range labels, instead of leaving the picture
// empty as if there were no signal.
TEST_F(ScanViewer, AFlatProfileIsDrawnAcrossTheMiddle) {
  Start();
  TAFMData data(64, 8);
  data.Pattern = 0;
  TSPMData* channel = data.NewChannel(0, "Topography");
  channel->ZScale = 0.1f;
  {
    TChannelLock lock(*channel);
    for (int i = 0; i < 64 * 8; ++i) channel->Values()[i] = 1200;
  }
  channel->UpdateMinMax();
  TFViewProfile profile(nullptr, &data);
  ASSERT_TRUE(ShowProfile(profile));
  if (!profile.CBAutoSize->isChecked()) profile.CBAutoSize->click();
  profile.LineUpdate(3);
  profile.Draw();
  const QImage picture = profile.IMProfile->grab().toImage();
  const int middle = (picture.height() - 4) / 2 + 2;
  int redsNearMiddle = 0, reds = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const bool red = picture.pixelColor(x, y) == QColor(255, 0, 0);
      reds += red;
      redsNearMiddle += red && std::abs(y - middle) <= 2;
    }
  EXPECT_GT(redsNearMiddle, picture.width() * 9 / 10);
  EXPECT_EQ(reds, redsNearMiddle);
  EXPECT_EQ(profile.LBZMax->text().toStdString(), profile.LBZMin->text().toStdString());
  EXPECT_EQ(profile.LBZMax->text().toStdString().rfind("120", 0), 0u);
  testkit::SaveScreenshot(&profile, "profile-viewer-flat");
}

}  // namespace

// A profile window open on a viewer whose scan was stopped before its first
// line, and then restarted, shows its frame whole at its size: a flat line
// leaves the picture as it was, but a picture of an earlier size left a
// black band beside it.
TEST_F(ScanViewer, ARestartedScansProfileShowsNoUnpaintedBand) {
  UseRecordingLibrary();
  Configure(16, 0, 0);
  SetRecorder("Runs", "IScanning.ScanMatrix", "1");
  Start();
  TFViewAFMData* viewer = StoppedAfter(0);
  ASSERT_NE(viewer, nullptr);
  ASSERT_FALSE(viewer->Profiles.empty());
  ProgramOptions->SingleObjectData = true;
  ASSERT_EQ(StartScan(), viewer);
  ASSERT_TRUE(testkit::WaitUntil([&] { return Called("IScanning.ScanMatrix"); }));
  viewer->LineDone(0);
  viewer->LineDone(1);
  ASSERT_FALSE(viewer->Profiles.empty());
  for (TFViewProfile* profile : viewer->Profiles) {
    const auto blackInside = [profile] {
      const QImage picture = profile->IMProfile->grab().toImage();
      int black = 0;
      for (int y = 4; y < picture.height() - 4; ++y)
        for (int x = 4; x < picture.width() - 4; ++x) black += picture.pixelColor(x, y) == Qt::black;
      return black;
    };
    // The read-outs' new texts narrow the panel beside the picture, which
    // widens the picture without resizing the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(testkit::WaitUntil([&] { return blackInside() == 0; }, 5000)) << blackInside() << " black pixels";
  }
  FMain->AStop->trigger();
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Finished; }));
}
