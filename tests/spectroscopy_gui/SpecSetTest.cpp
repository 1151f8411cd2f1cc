// The spectroscopy settings window and its quick curve inside the program.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <sstream>

#include "app/control/Calibrate.h"
#include "app/control/Calibration.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "app/measure/SpecSet.h"
#include "app/measure/ViewSpecData.h"
#include "components/KvTrackBar.h"
#include "platform/IniFile.h"
#include "tests/spectroscopy_gui/Approach.h"
#include "tests/support/ProgramFixture.h"

namespace {

class SpecSet : public testkit::ProgramFixture {
 protected:
  static QString Cell(int row, int column = 1) {
    return testkit::Find<QTableWidget>("SGSpecSet")->item(row, column)->text();
  }
  // A key as the window system delivers it.
  static void PressKey(QWidget* widget, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
  }
  // Types `text` into a bound's cell as the operator does: the cell's
  // editor opened, the digits typed over its text, Enter.
  static void TypeIntoCell(int row, const std::string& text) {
    auto* grid = testkit::Find<QTableWidget>("SGSpecSet");
    grid->setFocus();
    grid->setCurrentCell(row, 1);
    grid->editItem(grid->item(row, 1));
    QPointer<QLineEdit> editor = grid->findChild<QLineEdit*>("SGSpecSetEditor");
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    for (char digit : text) PressKey(editor, Qt::Key_0 + (digit - '0'), QString(QChar(digit)));
    PressKey(editor, Qt::Key_Return, "\r");
    // Enter closes the editor.
    EXPECT_TRUE(testkit::WaitUntil([editor] { return !editor || editor->isHidden(); }));
  }
  // The fields of the one measurement started since the last clear: name,
  // window, X, Y, top and bottom code, points, measurements, step, kind.
  std::vector<std::string> MeasureFields() const {
    const std::vector<std::string> measured = DeviceCalls("ISpectroscopy.Measure");
    if (measured.size() != 1) return {};
    std::istringstream in(measured.front());
    std::vector<std::string> fields(10);
    for (std::string& f : fields) in >> f;
    return fields;
  }
  // Runs a measurement with the settings as they stand, on the recording
  // library, and gives its fields.
  std::vector<std::string> Measured() {
    ClearDeviceCalls();
    FMain->ASpecPointExecute();
    auto* viewer = qobject_cast<TFViewSpecData*>(FMain->ViewSpecData);
    if (!viewer || !testkit::WaitUntil([viewer] { return viewer->Finished; })) return {};
    return MeasureFields();
  }
  // The SetZProbe arguments between the first FeedbackOff and FeedbackOn.
  std::vector<int> ZMoves() const {
    std::vector<int> moves;
    for (const std::string& call : DeviceCalls())
      if (call.rfind("IDrives.SetZProbe ", 0) == 0) moves.push_back(std::stoi(call.substr(18)));
    return moves;
  }
};

TEST_F(SpecSet, DefaultsBoundsAndClamps) {
  Start();
  ASSERT_NE(FSpecSet, nullptr);
  EXPECT_EQ(FSpecSet->ZProbeTop, 49151);
  EXPECT_EQ(FSpecSet->ZProbeBottom, 16383);
  EXPECT_EQ(FSpecSet->TopCode(), 16384);
  EXPECT_EQ(FSpecSet->BottomCode(), 49152);
  EXPECT_EQ(FSpecSet->NumberPoints(), 256);
  EXPECT_EQ(Cell(0, 0), "Top, nm");
  EXPECT_EQ(Cell(4, 0), "Delay");

  auto* top = testkit::Find<KvC::TKvTrackBar>("TBZProbeTop");
  auto* bottom = testkit::Find<KvC::TKvTrackBar>("TBZProbeBottom");
  // Dragging the top to the bottom bound puts it back above; the bottom
  // bar the same way below the top.
  top->setValue(65535 - 16383);
  EXPECT_EQ(FSpecSet->ZProbeTop, 16384);
  bottom->setValue(0);
  EXPECT_EQ(FSpecSet->ZProbeBottom, 16383);
  FSpecSet->SetZProbeBottom(65535);
  EXPECT_EQ(FSpecSet->ZProbeBottom, 16383);
  FSpecSet->SetZProbeTop(40000);
  FSpecSet->SetZProbeBottom(40000);
  EXPECT_EQ(FSpecSet->ZProbeBottom, 39999);
  EXPECT_EQ(top->value(), 65535 - 40000);
  EXPECT_EQ(bottom->value(), 65535 - 39999);
  // nm rows: each bound's nearest figure, in nm of the Z code it measures
  // at, as its curve and the AFD dialog read it.
  const double zPerCode = FCalibrate->ZPerCode();
  EXPECT_EQ(Cell(0).toInt(), int(zPerCode * FSpecSet->TopCode() + 0.5));
  EXPECT_EQ(Cell(1).toInt(), int(zPerCode * FSpecSet->BottomCode() + 0.5));
  EXPECT_EQ(FSpecSet->TopCode(), 65535 - 40000);
}

TEST_F(SpecSet, SetPointRangesFollowTheAmplitudeAndComeBack) {
  Start();
  ASSERT_NE(FScanProperties, nullptr);
  FScanProperties->SetMode(mdDynamic);
  auto* top = testkit::Find<KvC::TKvTrackBar>("TBZProbeTop");
  testkit::Find<QRadioButton>("RGTypeSpecSetPoint")->click();
  EXPECT_EQ(FSpecSet->TypeSpectroscopy, 1);
  EXPECT_EQ(top->minimum(), FCalibrate->MinADCOutAmplitude);
  EXPECT_EQ(top->maximum(), FCalibrate->MaxADCOutAmplitude);
  // Each bound at the code nearest its place: 57342.87 and 40958.63.
  EXPECT_EQ(FSpecSet->ZProbeTop, 57343);
  EXPECT_EQ(FSpecSet->ZProbeBottom, 40959);
  EXPECT_EQ(FSpecSet->TopCode(), 57343);
  EXPECT_EQ(Cell(0, 0), "Top, %");
  EXPECT_EQ(Cell(1, 0), "Bottom, %");
  EXPECT_EQ(Cell(0), "75");
  EXPECT_EQ(testkit::Find<QLabel>("LBTitile")->text(), "Set-point");
  EXPECT_FALSE(testkit::Find<QPushButton>("SBGetCurve")->isEnabled());

  // Typing 50 % into the top row puts the bound halfway along the bar.
  auto* grid = testkit::Find<QTableWidget>("SGSpecSet");
  grid->setCurrentCell(0, 1);
  grid->item(0, 1)->setText("50");
  EXPECT_TRUE(FSpecSet->SGSpecSetKeyPress(Qt::Key_Return));
  EXPECT_EQ(FSpecSet->ZProbeTop, 49151);
  EXPECT_FALSE(FSpecSet->SGSpecSetKeyPress(Qt::Key_A));
  // Unlocked with the other task controls, the button still walks no
  // Set-point curve.
  FMain->EnableTaskControls(true);
  testkit::Find<QPushButton>("SBGetCurve")->click();
  EXPECT_FALSE(FSpecSet->CurveRunning());

  testkit::Find<QRadioButton>("RGTypeSpecDistance")->click();
  EXPECT_EQ(top->minimum(), 0);
  EXPECT_EQ(top->maximum(), 65535);
  EXPECT_EQ(Cell(0, 0), "Top, nm");
  EXPECT_TRUE(testkit::Find<QPushButton>("SBGetCurve")->isEnabled());
}

TEST_F(SpecSet, SettingsRoundTrip) {
  SetIni("SpecSet", "ZProbeTop", "30000");
  SetIni("SpecSet", "ZProbeBottom", "20000");
  SetIni("SpecSet", "NumberPoints", "64");
  SetIni("SpecSet", "StepMove", "25");
  Start();
  EXPECT_EQ(FSpecSet->ZProbeTop, 30000);
  EXPECT_EQ(FSpecSet->ZProbeBottom, 20000);
  EXPECT_EQ(FSpecSet->NumberPoints(), 64);
  EXPECT_EQ(FSpecSet->NumberMeasurement(), 1);
  FSpecSet->SetZProbeBottom(10000);
  testkit::Find<QTableWidget>("SGSpecSet")->item(3, 1)->setText("4");
  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_EQ(file.ReadInteger("SpecSet", "ZProbeTop", 0), 30000);
  EXPECT_EQ(file.ReadInteger("SpecSet", "ZProbeBottom", 0), 10000);
  EXPECT_EQ(file.ReadString("SpecSet", "NumberPoints", ""), "64");
  EXPECT_EQ(file.ReadString("SpecSet", "NumberMeasurement", ""), "4");
  EXPECT_EQ(file.ReadString("SpecSet", "StepMove", ""), "25");
}

TEST_F(SpecSet, QuickCurveWalksClampsAndHandsTheCurveOver) {
  UseRecordingLibrary();
  SetIni("SpecSet", "ZProbeTop", "65535");
  SetIni("SpecSet", "ZProbeBottom", "65515");
  SetIni("SpecSet", "NumberPoints", "4");
  SetIni("SpecSet", "StepMove", "7");
  SetRecorder("Returns", "IDrives.GetZProbe", "5");
  SetRecorder("Returns", "IScanning.GetXBeam", "30000");
  Start();
  ClearDeviceCalls();
  testkit::Find<QPushButton>("SBGetCurve")->click();
  EXPECT_EQ(FMain->Task, taskGetCurve);
  EXPECT_FALSE(testkit::Find<QPushButton>("SBGetCurve")->isEnabled());
  ASSERT_TRUE(testkit::WaitUntil([] { return !FSpecSet->CurveRunning(); }));
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_TRUE(testkit::Find<QPushButton>("SBGetCurve")->isEnabled());

  // Top code 0, bottom 20: from 5 down to the top in steps of 7, which
  // stop at 0 instead of wrapping below it; the recorded GetZProbe says 5
  // again; then the points 0, 5, 10, 15, each step clamped to its target.
  EXPECT_EQ(ZMoves(), (std::vector<int>{5, 0, 0, 5, 0, 0, 0, 5, 5, 5, 10, 10, 10, 15, 15}));
  const std::vector<std::string> calls = DeviceCalls();
  ASSERT_FALSE(calls.empty());
  // The loop comes back after the last move (the feedback panel may then
  // send the set point it picked on the curve).
  const auto lastMove = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& call) {
    return call.rfind("IDrives.SetZProbe", 0) == 0;
  });
  EXPECT_NE(std::find(calls.rbegin(), lastMove, "IFeedBack.FeedbackOn"), lastMove);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "IFeedBack.FeedbackOff"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "IScanning.GetXBeam 1"), 4);

  EXPECT_EQ(FSpecSet->SampleCount, 4);
  EXPECT_EQ(FSpecSet->CurvePoints, 4);
  EXPECT_EQ(FSpecSet->Samples, (std::vector<uint16_t>(4, 30000)));
  EXPECT_NE(FSpecSet->HandedCurve(), nullptr);
  EXPECT_FALSE(testkit::Find<QLabel>("LBNone")->isVisible());
  EXPECT_FALSE(testkit::Find<QProgressBar>("PBGetCurve")->isVisible());
}

// A sample read after the library closed the link, before its lost-link
// message came, is no reading: the walk ends as a stopped one.
TEST_F(SpecSet, ASampleReadOnALinkTheLibraryClosedIsNotTaken) {
  UseRecordingLibrary();
  SetIni("SpecSet", "NumberPoints", "4");
  SetRecorder("Returns", "IScanning.GetXBeam", "30000");
  SetRecorder("Hold", "IScanning.GetXBeam", "1");
  Start();
  testkit::Find<QPushButton>("SBGetCurve")->click();
  ASSERT_TRUE(testkit::WaitUntil([this] { return CountCalls("IScanning.GetXBeam") == 1; }));
  SetRecorder("Returns", "ILinkState.IsLinkOpen", "0");
  SetRecorder("Hold", "IScanning.GetXBeam", "0");
  ASSERT_TRUE(testkit::WaitUntil([] { return !FSpecSet->CurveRunning(); }));
  EXPECT_EQ(FSpecSet->SampleCount, 0);
  EXPECT_EQ(FSpecSet->HandedCurve(), nullptr);
  EXPECT_EQ(FMain->Task, taskNone);
}

// The walk moves the probe: the task controls are locked as for every task,
// and only its own Stop (or the main window's) is at hand.
TEST_F(SpecSet, AQuickCurveLocksTheTaskControls) {
  UseRecordingLibrary();
  // A Z step of 0 never arrives: the walk waits for Stop.
  SetIni("SpecSet", "StepMove", "0");
  SetIni("SpecSet", "NumberPoints", "8");
  Start();
  testkit::Find<QPushButton>("SBGetCurve")->click();
  ASSERT_TRUE(FSpecSet->CurveRunning());
  for (QAction* action : {FMain->AScanMatrix, FMain->ALiftScanning, FMain->ASpecPoint, FMain->AAFD,
                          FMain->ATomography, FMain->ACalibrate})
    EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
  EXPECT_FALSE(FScanProperties->BBStart->isEnabled());
  EXPECT_TRUE(FMain->AStop->isEnabled());
  EXPECT_TRUE(testkit::Find<QPushButton>("SBStop")->isEnabled());
  EXPECT_FALSE(testkit::Find<QPushButton>("SBGetCurve")->isEnabled());
  testkit::Find<QPushButton>("SBStop")->click();
  ASSERT_TRUE(testkit::WaitUntil([] { return !FSpecSet->CurveRunning(); }));
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_TRUE(FMain->AScanMatrix->isEnabled());
  EXPECT_TRUE(FScanProperties->BBStart->isEnabled());
  EXPECT_TRUE(testkit::Find<QPushButton>("SBGetCurve")->isEnabled());
}

TEST_F(SpecSet, StoppedCurveHandsNothingAndSwitchesTheFeedbackOn) {
  UseRecordingLibrary();
  // A Z step of 0 never arrives: the walk waits for Stop.
  SetIni("SpecSet", "StepMove", "0");
  SetIni("SpecSet", "NumberPoints", "8");
  Start();
  ClearDeviceCalls();
  testkit::Find<QPushButton>("SBGetCurve")->click();
  ASSERT_TRUE(testkit::WaitUntil([this] { return ZMoves().size() > 3; }));
  EXPECT_TRUE(FSpecSet->CurveRunning());
  // The walk moves the probe: no measurement starts and the program does
  // not close meanwhile.
  FMain->ASpecPointExecute();
  EXPECT_EQ(FMain->ViewSpecData, nullptr);
  ClearBoxes();
  EXPECT_FALSE(FMain->FormClose());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Process not stopped!"});
  // The main window's Stop reaches the walk; the task ends with its worker.
  FMain->AStopExecute();
  ASSERT_TRUE(testkit::WaitUntil([] { return !FSpecSet->CurveRunning(); }));
  EXPECT_EQ(FSpecSet->HandedCurve(), nullptr);
  EXPECT_EQ(FSpecSet->SampleCount, 0);
  EXPECT_EQ(DeviceCalls().back(), "IFeedBack.FeedbackOn");
  EXPECT_EQ(FMain->Task, taskNone);
}

TEST_F(SpecSet, BadCountsStartNothingAndLockNothing) {
  UseRecordingLibrary();
  Start();
  auto* grid = testkit::Find<QTableWidget>("SGSpecSet");
  for (const char* points : {"0", "1", "5462", ""}) {
    grid->item(2, 1)->setText(points);
    ClearBoxes();
    testkit::Find<QPushButton>("SBGetCurve")->click();
    EXPECT_FALSE(FSpecSet->CurveRunning()) << points;
    EXPECT_EQ(FMain->Task, taskNone);
    EXPECT_EQ(BoxTexts().size(), 1u) << points;
  }
  grid->item(2, 1)->setText("16");
  grid->item(3, 1)->setText("0");
  ClearBoxes();
  testkit::Find<QPushButton>("SBGetCurve")->click();
  EXPECT_FALSE(FSpecSet->CurveRunning());
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], "Invalid parameters");
  EXPECT_TRUE(testkit::Find<QPushButton>("SBGetCurve")->isEnabled());
}

TEST_F(SpecSet, TheProgramsEndStopsARunningCurve) {
  UseRecordingLibrary();
  SetIni("SpecSet", "StepMove", "0");
  Start();
  testkit::Find<QPushButton>("SBGetCurve")->click();
  ASSERT_TRUE(FSpecSet->CurveRunning());
  // Once the feedback is off, the end must switch it on again.
  ASSERT_TRUE(testkit::WaitUntil([this] { return ZMoves().size() > 3; }));
  ClearDeviceCalls();
  Stop();
  const std::vector<std::string> calls = DeviceCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "IFeedBack.FeedbackOn"), calls.end());
}

TEST_F(SpecSet, QuickCurveOnTheSimulatedController) {
  SetIni("SpecSet", "NumberPoints", "100");
  SetIni("SpecSet", "StepMove", "50");
  Start();
  FSpecSet->show();
  ApproachAndSetBounds();
  testkit::Find<QPushButton>("SBGetCurve")->click();
  ASSERT_TRUE(testkit::WaitUntil([] { return !FSpecSet->CurveRunning(); }, 60000));
  EXPECT_EQ(FSpecSet->SampleCount, 100);
  EXPECT_NE(FSpecSet->HandedCurve(), nullptr);
  // Pressed into the surface the beam bends: the curve is no flat line.
  const auto [low, high] = std::minmax_element(FSpecSet->Samples.begin(), FSpecSet->Samples.end());
  EXPECT_GT(*high - *low, 500);
  testkit::SaveScreenshot(FSpecSet, "spectroscopy-settings");
}


// Set-point bounds are stored as codes of the bars' range of their type and
// mode; a start restores them there, and they come back unchanged run after
// run instead of creeping towards the top.
TEST_F(SpecSet, StoredSetPointBoundsComeBackUnchangedInEveryMode) {
  struct Case {
    int mode;
    int top, bottom;
  } cases[] = {{mdDynamic, 60000, 40000}, {mdKelvin, 50000, 33000}, {mdStatic, 60000, 40000}};
  for (const Case& c : cases) {
    SetIni("Main", "ModeAFM", std::to_string(c.mode));
    SetIni("SpecSet", "TypeSpectroscopy", "1");
    SetIni("SpecSet", "ZProbeTop", std::to_string(c.top));
    SetIni("SpecSet", "ZProbeBottom", std::to_string(c.bottom));
    for (int run = 0; run < 2; ++run) {
      Start();
      ASSERT_EQ(FMain->Mode(), c.mode);
      EXPECT_EQ(FSpecSet->ZProbeTop, c.top) << c.mode << " run " << run;
      EXPECT_EQ(FSpecSet->ZProbeBottom, c.bottom) << c.mode << " run " << run;
      EXPECT_EQ(FSpecSet->TopCode(), c.top);
      Stop();
      platform::IniFile file(Folder() + "Tarnwell.ini");
      EXPECT_EQ(file.ReadInteger("SpecSet", "ZProbeTop", 0), c.top) << c.mode << " run " << run;
      EXPECT_EQ(file.ReadInteger("SpecSet", "ZProbeBottom", 0), c.bottom) << c.mode << " run " << run;
    }
  }
}

// A bound typed into the grid is kept as typed: the cell shows the figure,
// the measurement receives the code nearest to it, and Enter on the cell as
// it stands, or Backspace before anything is typed, changes nothing.
TEST_F(SpecSet, ATypedBoundIsKeptAndGoesOutAsTyped) {
  const struct {
    int mode;
    int type;
    int row;
    const char* typed;
    int code;  // what the measurement receives for that bound
  } cases[] = {
      {mdStatic, 1, 0, "50", 32768},             // 32767.5 of 0..65535
      {mdStatic, 1, 1, "33", 21627},             // 21626.55
      {mdDynamic, 1, 0, "75", 32767 + 24576},    // the bar spans the amplitude codes
      {mdStatic, 0, 0, "1234", 32348},           // 32348.08 Z codes of 2500/65535 nm
      {mdStatic, 0, 1, "1500", 39321},           // the curve draws 1500 nm at Z code 39321
  };
  UseRecordingLibrary();
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.mode) + "/" + std::to_string(c.type) + " row " +
                             std::to_string(c.row) + " " + c.typed;
    SetIni("Main", "ModeAFM", std::to_string(c.mode));
    SetIni("SpecSet", "TypeSpectroscopy", std::to_string(c.type));
    // Each case from the default bounds, not from what the last one left.
    SetIni("SpecSet", "ZProbeTop", "49151");
    SetIni("SpecSet", "ZProbeBottom", "16383");
    Start();
    auto* grid = testkit::Find<QTableWidget>("SGSpecSet");
    auto bound = [&c] { return c.row == 0 ? FSpecSet->TopCode() : FSpecSet->BottomCode(); };
    TypeIntoCell(c.row, c.typed);
    EXPECT_EQ(Cell(c.row).toStdString(), c.typed) << name;
    EXPECT_EQ(bound(), c.code) << name;
    for (int key : {Qt::Key_Return, Qt::Key_Return, Qt::Key_Backspace}) {
      PressKey(grid, key);
      EXPECT_EQ(Cell(c.row).toStdString(), c.typed) << name << " key " << key;
      EXPECT_EQ(bound(), c.code) << name << " key " << key;
    }

    ClearDeviceCalls();
    FMain->ASpecPointExecute();
    auto* viewer = qobject_cast<TFViewSpecData*>(FMain->ViewSpecData);
    ASSERT_NE(viewer, nullptr) << name;
    ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Finished; })) << name;
    const std::vector<std::string> measured = DeviceCalls("ISpectroscopy.Measure");
    ASSERT_EQ(measured.size(), 1u) << name;
    std::istringstream fields(measured.front());
    std::string field[6];
    for (std::string& f : field) fields >> f;
    // Name, window, X, Y, then the top and the bottom code.
    EXPECT_EQ(std::stoi(field[4 + c.row]), c.code) << name << ": " << measured.front();
    Stop();
  }
}

// A bound the bar put between two figures stays where it is when Enter is
// pressed on the figure its cell shows.
TEST_F(SpecSet, EnterOnTheShownFigureLeavesADraggedBound) {
  SetIni("SpecSet", "TypeSpectroscopy", "1");
  Start();
  auto* top = testkit::Find<KvC::TKvTrackBar>("TBZProbeTop");
  top->setValue(65535 - 32900);
  ASSERT_EQ(FSpecSet->ZProbeTop, 32900);
  EXPECT_EQ(Cell(0), "50");
  PressKey(testkit::Find<QTableWidget>("SGSpecSet"), Qt::Key_Return);
  EXPECT_EQ(FSpecSet->ZProbeTop, 32900);
  EXPECT_EQ(Cell(0), "50");
  // A figure typed anew is taken.
  TypeIntoCell(0, "51");
  EXPECT_EQ(FSpecSet->ZProbeTop, 33423);
  EXPECT_EQ(Cell(0), "51");
}

// Bounds go to the dynamic mode and come back unmoved, however often:
// Set-point ones both at their places of each range, in order, Distance ones
// where they were; the next run ramps over the codes the operator set.
TEST_F(SpecSet, BoundsComeBackFromTheOtherMode) {
  UseRecordingLibrary();
  const struct {
    int type;
    int top, bottom;
    int dynamicTop, dynamicBottom;  // the codes nearest the same places
    int measuredTop, measuredBottom;
  } cases[] = {
      {1, 20000, 10000, 42767, 37767, 20000, 10000},
      {1, 20001, 10001, 42768, 37768, 20001, 10001},  // 42768 is 20002 of the static range
      {0, 40000, 10000, 40000, 10000, 25535, 55535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.top) + " " + std::to_string(c.bottom));
    SetIni("Main", "ModeAFM", "0");
    SetIni("SpecSet", "TypeSpectroscopy", std::to_string(c.type));
    SetIni("SpecSet", "ZProbeTop", std::to_string(c.top));
    SetIni("SpecSet", "ZProbeBottom", std::to_string(c.bottom));
    Start();
    const QString shownTop = Cell(0), shownBottom = Cell(1);
    for (int trip = 0; trip < 10; ++trip) {
      FScanProperties->SetMode(mdDynamic);
      ASSERT_EQ(FSpecSet->ZProbeTop, c.dynamicTop) << "trip " << trip;
      ASSERT_EQ(FSpecSet->ZProbeBottom, c.dynamicBottom) << "trip " << trip;
      EXPECT_EQ(Cell(0), shownTop);
      FScanProperties->SetMode(mdStatic);
      ASSERT_EQ(FSpecSet->ZProbeTop, c.top) << "trip " << trip;
      ASSERT_EQ(FSpecSet->ZProbeBottom, c.bottom) << "trip " << trip;
    }
    EXPECT_EQ(Cell(0), shownTop);
    EXPECT_EQ(Cell(1), shownBottom);
    if (c.type == 1) {
      EXPECT_EQ(shownTop, "31");
      EXPECT_EQ(shownBottom, "15");
    }
    const std::vector<std::string> fields = Measured();
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[4], std::to_string(c.measuredTop));
    EXPECT_EQ(fields[5], std::to_string(c.measuredBottom));
    EXPECT_EQ(fields[9], std::to_string(10 * c.type));
    Stop();
  }
}

// A Set-point ramp stays inside the range the feedback panel gives the
// mode's set point: the bars span it, a stored or typed bound beyond it
// stops at its end, and a change of mode moves the bounds into the other
// mode's range.
TEST_F(SpecSet, SetPointBoundsStayInTheModesSetPointRange) {
  UseRecordingLibrary();
  SetIni("Feedback", "MaxSSP", "50000");
  SetIni("Feedback", "MinDSP", "40000");
  SetIni("Feedback", "MaxDSP", "60000");
  SetIni("SpecSet", "TypeSpectroscopy", "1");
  SetIni("SpecSet", "ZProbeTop", "65535");
  SetIni("SpecSet", "ZProbeBottom", "20000");
  Start();
  auto* top = testkit::Find<KvC::TKvTrackBar>("TBZProbeTop");
  auto* bottom = testkit::Find<KvC::TKvTrackBar>("TBZProbeBottom");
  EXPECT_EQ(top->minimum(), 0);
  EXPECT_EQ(top->maximum(), 50000);
  EXPECT_EQ(bottom->maximum(), 50000);
  EXPECT_EQ(FSpecSet->ZProbeTop, 50000);
  EXPECT_EQ(FSpecSet->ZProbeBottom, 20000);
  EXPECT_EQ(Cell(0), "100");
  EXPECT_EQ(Cell(1), "40");
  TypeIntoCell(1, "250");  // beyond the top: the bottom stops below it
  EXPECT_EQ(FSpecSet->ZProbeBottom, 49999);
  TypeIntoCell(1, "40");
  std::vector<std::string> fields = Measured();
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(fields[4], "50000");
  EXPECT_EQ(fields[5], "20000");

  FScanProperties->SetMode(mdDynamic);
  EXPECT_EQ(top->minimum(), 40000);
  EXPECT_EQ(top->maximum(), 60000);
  EXPECT_EQ(FSpecSet->ZProbeTop, 60000);
  EXPECT_EQ(FSpecSet->ZProbeBottom, 48000);
  fields = Measured();
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(fields[4], "60000");
  EXPECT_EQ(fields[5], "48000");
  EXPECT_EQ(fields[9], "11");
}

// A stored type of neither kind reads as Distance: it would otherwise go out
// as the kind code of a set-point curve ramped over Distance codes, far
// beyond the amplitude's set points.
TEST_F(SpecSet, AStoredTypeOfNeitherKindIsDistance) {
  UseRecordingLibrary();
  SetIni("Main", "ModeAFM", "1");
  SetIni("SpecSet", "TypeSpectroscopy", "2");
  Start();
  EXPECT_EQ(FSpecSet->TypeSpectroscopy, tarndata::kSpecDistance);
  EXPECT_TRUE(testkit::Find<QRadioButton>("RGTypeSpecDistance")->isChecked());
  EXPECT_EQ(Cell(0, 0), "Top, nm");
  const std::vector<std::string> fields = Measured();
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(fields[4], "16384");
  EXPECT_EQ(fields[5], "49152");
  EXPECT_EQ(fields[9], "1");
}

}  // namespace
