// Spectroscopy in a point: the viewer on the simulated controller.
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <array>
#include <cmath>

#include "app/control/Calibrate.h"
#include "app/control/Calibration.h"
#include "app/control/FeedBack.h"
#include "app/control/Generator.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "app/measure/SpecSet.h"
#include "app/measure/ViewSpecData.h"
#include "components/KvChart.h"
#include "components/KvImage.h"
#include "components/KvTrackBar.h"
#include "platform/Messages.h"
#include "platform/qt/QtBinding.h"
#include "tests/spectroscopy_gui/Approach.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/ProgramFixture.h"

namespace {

class ViewSpec : public testkit::ProgramFixture {
 protected:
  // A curve of 100 points measured to its end; null when no viewer opened.
  TFViewSpecData* FinishedCurve() {
    SetIni("SpecSet", "NumberPoints", "100");
    Start();
    ApproachAndSetBounds();
    return Measured();
  }
  // A curve measured to its end with the settings as they stand.
  static TFViewSpecData* Measured() {
    FMain->ASpecPointExecute();
    auto* viewer = qobject_cast<TFViewSpecData*>(FMain->ViewSpecData);
    if (viewer && !testkit::WaitUntil([viewer] { return viewer->Finished; }, 60000)) ADD_FAILURE() << "not finished";
    return viewer;
  }
};

// The points the chart draws for series i, as (x, y).
std::vector<std::pair<double, double>> Drawn(TFViewSpecData* viewer, int i) {
  std::vector<std::pair<double, double>> points;
  for (const KvC::TDPoint& p : viewer->Chart()->LineSeries()->GetItem(i)->Points()) points.emplace_back(p.x, p.y);
  return points;
}

// The smallest x of the points whose y lies beyond `level`, above it or
// below it.
double FirstXBeyond(const std::vector<std::pair<double, double>>& points, double level, bool above) {
  double first = 1e300;
  for (const auto& [x, y] : points)
    if (above ? y > level : y < level) first = std::min(first, x);
  return first;
}

double Median(const std::vector<std::pair<double, double>>& points) {
  std::vector<double> ys;
  for (const auto& point : points) ys.push_back(point.second);
  std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
  return ys[ys.size() / 2];
}

// The x of the point with the largest (or smallest) y.
double XOfExtreme(const std::vector<std::pair<double, double>>& points, bool largest) {
  auto less = [](const auto& a, const auto& b) { return a.second < b.second; };
  return (largest ? std::max_element(points.begin(), points.end(), less)
                  : std::min_element(points.begin(), points.end(), less))
      ->first;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ViewSpec, ForceCurveArrivesShowsAndExports) {
  SetIni("SpecSet", "NumberPoints", "200");
  Start();
  ASSERT_NE(FSpecSet, nullptr);
  ApproachAndSetBounds();
  const int top = FSpecSet->TopCode(), bottom = FSpecSet->BottomCode();
  FMain->ASpecPointExecute();
  auto* viewer = qobject_cast<TFViewSpecData*>(FMain->ViewSpecData);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(FMain->Task, taskSpecPoint);
  // Its frame opens at the size the viewer was given, not at its hint's.
  const QSize room = FMain->MdiArea()->viewport()->size();
  EXPECT_GE(viewer->parentWidget()->width(), std::min(560, room.width()));
  EXPECT_GE(viewer->parentWidget()->height(), std::min(420, room.height()));
  EXPECT_FALSE(testkit::Find<QPushButton>("SBGetCurve")->isEnabled());
  EXPECT_FALSE(testkit::Find<QPushButton>("SBStop")->isEnabled());
  // Closing is refused while the measurement runs.
  ClearBoxes();
  viewer->parentWidget()->close();
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], "Process not stopped!");
  EXPECT_TRUE(viewer->isVisible());
  // A second start while it runs does nothing.
  FMain->ASpecPointExecute();
  EXPECT_EQ(FMain->ViewSpecData, viewer);

  ClearBoxes();
  ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Finished; }, 60000));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], "Complete!");
  EXPECT_EQ(Boxes()[0].caption, "Spectroscopy at point");
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_TRUE(testkit::Find<QPushButton>("SBGetCurve")->isEnabled());
  EXPECT_TRUE(testkit::Find<QCheckBox>("CBAutoSize")->isEnabled());

  tarndata::TSpecData* data = viewer->Data();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->ZTop, top);
  EXPECT_EQ(data->ZBottom, bottom);
  ASSERT_NE(data->GetCurve(0), nullptr);
  ASSERT_NE(data->GetCurve(1), nullptr);
  EXPECT_EQ(data->GetCurve(2), nullptr);
  // Contact: the deflection rises on the way in; adhesion holds the tip on
  // the way out, so the moving-off curve dips below the approaching one.
  const TLineData& in = *data->GetCurve(0);
  const TLineData& out = *data->GetCurve(1);
  EXPECT_GT(in.Range, 500);
  int largestDip = 0;
  for (int j = 0; j < in.Size; ++j) largestDip = std::max(largestDip, in.Samples[j] - out.Samples[in.Size - 1 - j]);
  EXPECT_GT(largestDip, 300);

  // A repeated message of the run leaves the curves alone.
  const std::vector<uint16_t> before = in.Samples;
  platform::qt::WindowMessageEvent stale(WM_SPECTROSCOPY_DONE, 0, 0);
  QCoreApplication::sendEvent(viewer, &stale);
  EXPECT_EQ(in.Samples, before);

  testkit::Find<QCheckBox>("CBLegend")->click();
  testkit::Find<QCheckBox>("CBMarks")->click();
  EXPECT_EQ(viewer->Chart()->LineSeries()->GetItem(1)->TypePoints(), KvC::tpSquare);
  testkit::Find<QCheckBox>("CBMarks")->click();
  EXPECT_EQ(viewer->Chart()->LineSeries()->GetItem(1)->TypePoints(), KvC::tpNone);
  testkit::Find<QCheckBox>("CBAutoSize")->click();
  EXPECT_TRUE(viewer->Chart()->LeftAxis()->AutoScale());
  testkit::Find<QCheckBox>("CBShowRange")->click();
  FSpecSet->SetZProbeBottom(65535 - (top + bottom) / 2);
  EXPECT_EQ(viewer->BottomMarker, (top + bottom) / 2);
  FSpecSet->SetZProbeBottom(0);
  EXPECT_EQ(viewer->BottomMarker, bottom);  // clamped into the measured range
  FSpecSet->SetZProbeBottom(65535 - bottom + 20);
  FMain->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(viewer->parentWidget()));
  viewer->parentWidget()->resize(700, 480);
  testkit::SaveScreenshot(viewer, "spectroscopy-viewer");

  const std::string text = Folder() + "curve.txt";
  ClearBoxes();
  EXPECT_FALSE(viewer->SaveToFile(Folder() + "no such folder/curve.txt", 1));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Couldn't save " + Folder() + "no such folder/curve.txt"});
  ASSERT_TRUE(viewer->SaveToFile(text, 1));
  const std::string table = ReadFile(text);
  EXPECT_EQ(table.rfind("Spectroscopy data\n\n  Z Probe,nm  Deflection    Backward\n", 0), 0u);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4 + 200);
  // In place of an earlier file, of the longest name a folder holds.
  const std::string bitmap = Folder() + std::string(251, 'c') + ".bmp";
  std::ofstream(bitmap) << "earlier";
  ASSERT_TRUE(viewer->SaveToFile(bitmap, 2));
  QImage saved(QString::fromStdString(bitmap));
  ASSERT_FALSE(saved.isNull());
  // The chart, not an empty background: the curve's red is in it.
  bool red = false;
  for (int y = 0; y < saved.height() && !red; ++y)
    for (int x = 0; x < saved.width() && !red; ++x) red = saved.pixelColor(x, y) == QColor(255, 0, 0);
  EXPECT_TRUE(red);

  // Closing a finished viewer frees it and clears the main window's pointer.
  viewer->parentWidget()->close();
  ASSERT_TRUE(testkit::WaitUntil([] { return FMain->ViewSpecData == nullptr; }));
}

TEST_F(ViewSpec, DynamicModeHasPhaseCurvesAndFiveColumns) {
  SetIni("SpecSet", "NumberPoints", "50");
  Start();
  ASSERT_NE(FScanProperties, nullptr);
  FScanProperties->SetMode(mdDynamic);
  ApproachAndSetBounds();
  FMain->ASpecPointExecute();
  auto* viewer = qobject_cast<TFViewSpecData*>(FMain->ViewSpecData);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Finished; }, 60000));
  ASSERT_NE(viewer->Data()->GetCurve(3), nullptr);
  const std::string text = Folder() + "dynamic.txt";
  ASSERT_TRUE(viewer->SaveToFile(text, 1));
  const std::string table = ReadFile(text);
  EXPECT_NE(table.find("Amplitude (fw)     Phase,\xB0(fw)"), std::string::npos);
  EXPECT_NE(table.find(std::string(76, '-')), std::string::npos);

  // Restart: the same window measures anew.
  FMain->ASpecPointExecute();
  EXPECT_EQ(FMain->ViewSpecData, viewer);
  ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Finished; }, 60000));
}

// The library measures no more points than the controller's memory holds:
// the viewer asks no more of it, and a curve it refuses or loses the link
// on is not reported as complete.
TEST_F(ViewSpec, CurvesTheLibraryCannotMeasureAreNotComplete) {
  UseRecordingLibrary();
  SetIni("SpecSet", "NumberPoints", "5000");
  Start();
  ClearDeviceCalls();
  FMain->ASpecPointExecute();
  EXPECT_EQ(FMain->ViewSpecData, nullptr);
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Invalid parameters"});
  EXPECT_EQ(CountCalls("ISpectroscopy.Measure"), 0);

  testkit::Find<QTableWidget>("SGSpecSet")->item(2, 1)->setText("4096");
  SetRecorder("Returns", "ISpectroscopy.Measure", "1");
  ClearBoxes();
  FMain->ASpecPointExecute();
  auto* viewer = qobject_cast<TFViewSpecData*>(FMain->ViewSpecData);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Finished; }));
  EXPECT_EQ(CountCalls("ISpectroscopy.Measure"), 1);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_TRUE(FMain->ASpecPoint->isEnabled());
}

// A Stop pressed before the worker has reached the library ends it there:
// the library's own stop would be undone by the curve that starts after it.
TEST_F(ViewSpec, AStopBeforeTheCurveBeganEndsIt) {
  UseRecordingLibrary();
  Start();
  testkit::HeldWorkers<TSpecPointThread> hold;
  FMain->ASpecPointExecute();
  auto* viewer = qobject_cast<TFViewSpecData*>(FMain->ViewSpecData);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return hold.Held(); }));
  FMain->AStop->trigger();
  ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Finished; }, 10000));
  EXPECT_EQ(CountCalls("ISpectroscopy.Measure"), 0);
  // Nothing was measured: no curve to call complete.
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  EXPECT_EQ(FMain->Task, taskNone);
}


// Save while the curve is measured is refused as closing is: the library
// writes the buffers until it has read the curve back.
TEST_F(ViewSpec, SavingWaitsForTheEndOfTheCurve) {
  UseRecordingLibrary();
  Start();
  testkit::HeldWorkers<TSpecPointThread> hold;
  FMain->ASpecPointExecute();
  auto* viewer = qobject_cast<TFViewSpecData*>(FMain->ViewSpecData);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return hold.Held(); }));
  // One dialog answer for both saves: the refused one must not reach it.
  const std::string text = Folder() + "after.txt";
  bool ended = false, askedEarly = false;
  testkit::OnNextModal([&](QDialog* dialog) {
    askedEarly = !ended;
    qobject_cast<QFileDialog*>(dialog)->selectFile(QString::fromStdString(text));
    dialog->QDialog::accept();
  });
  ClearBoxes();
  viewer->Save();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Process not stopped!"});
  EXPECT_FALSE(std::filesystem::exists(text));
  hold.Release();
  ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Finished; }, 10000));
  ended = true;
  viewer->Save();
  EXPECT_FALSE(askedEarly);
  EXPECT_TRUE(std::filesystem::exists(text));
}

// A range cell the curves are scaled by that does not convert refuses the
// measurement with the conversion's box, as the scan does, instead of a
// "Complete!" whose export reads 0.00.
TEST_F(ViewSpec, ACalibrationThatDoesNotConvertStartsNothing) {
  UseRecordingLibrary();
  Start();
  auto* grid = testkit::Find<QTableWidget>("SGParameters");
  ASSERT_NE(grid, nullptr);
  for (int row : {2, 3}) {
    const QString kept = grid->item(row, 1)->text();
    grid->item(row, 1)->setText("");
    ClearBoxes();
    ClearDeviceCalls();
    FMain->ASpecPointExecute();
    EXPECT_EQ(FMain->ViewSpecData, nullptr) << row;
    EXPECT_EQ(FMain->Task, taskNone);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"'' is not a valid integer value"}) << row;
    EXPECT_EQ(CountCalls("ISpectroscopy.Measure"), 0);
    grid->item(row, 1)->setText(kept);
  }
}

// The export's rows pair what was measured at one Z: on the simulated
// controller the first row is far from the sample on both curves and the
// last in contact on both, as the chart pairs them.
TEST_F(ViewSpec, ExportRowsPairBothCurvesAtTheirZ) {
  TFViewSpecData* viewer = FinishedCurve();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(viewer->Finished);
  const std::string text = Folder() + "pairs.txt";
  ASSERT_TRUE(viewer->SaveToFile(text, 1));
  std::ifstream in(text);
  std::string line;
  std::vector<std::array<double, 3>> rows;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i < 4) continue;
    for (char& c : line)
      if (c == ',') c = '.';
    std::istringstream fields(line);
    std::array<double, 3> row{};
    fields >> row[0] >> row[1] >> row[2];
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 100u);
  const TLineData& approach = *viewer->Data()->GetCurve(0);
  const double contact = approach.Max - approach.Min;
  ASSERT_GT(contact, 500);
  // Each row's two signals lie within a fifth of the contact's rise of each
  // other at both ends; paired in time order they lie the whole rise apart.
  for (const auto& row : {rows.front(), rows.back()})
    EXPECT_LT(std::abs(row[1] - row[2]), 0.2 * contact * FCalibrate->DeflectionPerCode()) << row[0];
}

// A Distance curve draws each sample at the Z it was measured at. On the
// simulated controller, curves over three ranges of one spot put the contact
// where the loop held the tip, on the way in and on the way out, and press
// hardest at the range's deepest Z; the table names the same Z.
TEST_F(ViewSpec, DistanceCurvesShowTheContactWhereItIs) {
  SetIni("SpecSet", "NumberPoints", "200");
  Start();
  int contactZ = 0;
  ApproachAndSetBounds(&contactZ);
  // The surface lies as far below the loop's Z as the loop presses; the
  // deflection has risen by 200 codes (5 nm of bending) 5 nm further.
  const double onsetNm = contactZ * kNmPerZCode - kPressNm + 5;
  const struct {
    double aboveNm, intoNm;
  } ranges[] = {{90, 25}, {300, 60}, {40, 15}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::to_string(int(r.aboveNm)) + " nm above to " + std::to_string(int(r.intoNm)) + " nm into");
    SetDistanceBounds(contactZ, r.aboveNm, r.intoNm);
    TFViewSpecData* viewer = Measured();
    ASSERT_NE(viewer, nullptr);
    const double perCode = FCalibrate->ZPerCode(), deflection = FCalibrate->DeflectionPerCode();
    const double step = (r.aboveNm + r.intoNm) / 199;
    const auto in = Drawn(viewer, 0), out = Drawn(viewer, 1);
    ASSERT_EQ(in.size(), 200u);
    ASSERT_EQ(out.size(), 200u);
    const double free = Median(in);
    EXPECT_NEAR(FirstXBeyond(in, free + 200 * deflection, true), onsetNm, 2 + step);
    EXPECT_NEAR(FirstXBeyond(out, free + 200 * deflection, true), onsetNm, 2 + step);
    const double deepestNm = viewer->Data()->ZBottom * perCode;
    EXPECT_NEAR(XOfExtreme(in, true), deepestNm, 2 * step);
    EXPECT_NEAR(XOfExtreme(out, true), deepestNm, 2 * step);

    // The table's rows: the contact at the same Z.
    const std::string text = Folder() + "onset.txt";
    ASSERT_TRUE(viewer->SaveToFile(text, 1));
    std::ifstream rows(text);
    std::string line;
    double tableOnset = 1e300;
    for (int i = 0; std::getline(rows, line); ++i) {
      if (i < 4) continue;
      std::replace(line.begin(), line.end(), ',', '.');
      std::istringstream fields(line);
      double z = 0, approach = 0, back = 0;
      fields >> z >> approach >> back;
      if (approach > free + 200 * deflection) tableOnset = std::min(tableOnset, z);
    }
    EXPECT_NEAR(tableOnset, onsetNm, 2 + step);
  }
}

// In the dynamic and Kelvin modes the tip taps the surface at the deep end
// of the range, and the phase drops there by the sample's shift: on both
// phase curves the tapping points are drawn over the deep end, the deepest Z
// among them, and each amplitude point beside its phase.
TEST_F(ViewSpec, AmplitudeAndPhaseCurvesStandWhereTheyWereMeasured) {
  SetIni("SpecSet", "NumberPoints", "200");
  for (TModeAFM mode : {mdDynamic, mdKelvin}) {
    SCOPED_TRACE(mode);
    Start();
    FScanProperties->SetMode(mode);
    // The Kelvin mode leaves the oscillator to the operator: driven as in
    // the dynamic mode.
    if (mode == mdKelvin) FGenerator->RestoreOutput();
    ApproachAndSetBounds();
    TFViewSpecData* viewer = Measured();
    ASSERT_NE(viewer, nullptr);
    const double perCode = FCalibrate->ZPerCode();
    const double shallowNm = viewer->Data()->ZTop * perCode, deepestNm = viewer->Data()->ZBottom * perCode;
    const double step = (deepestNm - shallowNm) / 199;
    for (int i : {2, 3}) {
      SCOPED_TRACE(i);
      const auto phase = Drawn(viewer, i), amplitude = Drawn(viewer, i - 2);
      ASSERT_EQ(phase.size(), 200u);
      // Free, the phase stays about 0 degrees; tapping, 20 to 30 below.
      std::vector<double> tapping;
      for (const auto& [x, y] : phase)
        if (y > 300 && y < 350) tapping.push_back(x);
      ASSERT_GT(tapping.size(), 5u);
      EXPECT_GT(*std::min_element(tapping.begin(), tapping.end()), (shallowNm + deepestNm) / 2);
      EXPECT_NEAR(*std::max_element(tapping.begin(), tapping.end()), deepestNm, step);
      ASSERT_EQ(amplitude.size(), phase.size());
      for (std::size_t j = 0; j < phase.size(); ++j) EXPECT_EQ(amplitude[j].first, phase[j].first);
    }
    Stop();
  }
}

// The settings' Set-point bounds of the other mode group are set points of
// another signal: a change of mode leaves the lines of a Set-point curve
// where they were; back in its group they follow the bounds again.
TEST_F(ViewSpec, SetPointLinesIgnoreTheOtherModesBounds) {
  UseRecordingLibrary();
  SetIni("SpecSet", "TypeSpectroscopy", "1");
  Start();
  TFViewSpecData* viewer = Measured();
  ASSERT_NE(viewer, nullptr);
  viewer->CurvesDone();
  ASSERT_EQ(viewer->TopMarker, 49151);
  ASSERT_EQ(viewer->BottomMarker, 16383);
  FScanProperties->SetMode(mdDynamic);
  ASSERT_EQ(FSpecSet->ZProbeBottom, 40959);
  EXPECT_EQ(viewer->TopMarker, 49151);
  EXPECT_EQ(viewer->BottomMarker, 16383);
  FScanProperties->SetMode(mdStatic);
  FSpecSet->SetZProbeBottom(20000);
  EXPECT_EQ(viewer->BottomMarker, 20000);
}

// A curve that lasts until the library's stop, as a real one does, ended
// by the operator's Stop or by a lost link, whose message runs that same
// Stop: only the operator's ends as a complete one, and only once the curves
// came; stopped before them, nothing was measured.
TEST_F(ViewSpec, ACurveTheLinkCutIsNotComplete) {
  UseRecordingLibrary();
  SetRecorder("Runs", "ISpectroscopy.Measure", "1");
  SetRecorder("Returns", "ISpectroscopy.Measure", "1");
  Start();
  const struct {
    bool linkLost;
    bool curvesCame;
    std::vector<std::string> boxes;
  } cases[] = {{false, true, {"Complete!"}}, {false, false, {}}, {true, false, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.linkLost ? "link lost" : "operator's stop") +
                 (c.curvesCame ? ", curves came" : ", no curves"));
    ClearDeviceCalls();
    ClearBoxes();
    FMain->ASpecPointExecute();
    auto* viewer = qobject_cast<TFViewSpecData*>(FMain->ViewSpecData);
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("ISpectroscopy.Measure") == 1; }));
    if (c.curvesCame) viewer->CurvesDone();
    if (c.linkLost)
      FMain->Dispatch(platform::WM_CONNECTION_INTERRUPT, 0, 0);
    else
      FMain->AStop->trigger();
    ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Finished; }, 10000));
    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_EQ(FMain->Task, taskNone);
  }
}

// The library clears its stop flag as the curve begins: a Stop that lands
// between the worker's last look at its own flag and that moment is given
// again.
TEST_F(ViewSpec, AStopThatLandsBeforeTheLibraryBeganIsNotLost) {
  UseRecordingLibrary();
  SetRecorder("Hold", "ISpectroscopy.Measure", "1");
  SetRecorder("Runs", "ISpectroscopy.Measure", "1");
  Start();
  FMain->ASpecPointExecute();
  auto* viewer = qobject_cast<TFViewSpecData*>(FMain->ViewSpecData);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("ISpectroscopy.Measure") == 1; }));
  FMain->AStop->trigger();
  SetRecorder("Hold", "ISpectroscopy.Measure", "0");
  ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Finished; }, 10000));
  EXPECT_GE(CountCalls("ISpectroscopy.Stop"), 2);
  EXPECT_EQ(FMain->Task, taskNone);
}

TEST_F(ViewSpec, ACurveEndedByAnErrorSaysSoAndIsNotComplete) {
  UseRecordingLibrary();
  SetRecorder("Throws", "ISpectroscopy.Measure", "No curve buffer");
  Start();
  FMain->ASpecPointExecute();
  auto* viewer = qobject_cast<TFViewSpecData*>(FMain->ViewSpecData);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Finished; }));
  ASSERT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(Boxes()[0].text, "No curve buffer");
  EXPECT_EQ(Boxes()[0].caption, "Error");
  EXPECT_EQ(FMain->Task, taskNone);
}

// The quick curve walks the probe with the feedback off.
TEST_F(ViewSpec, AQuickCurveEndedByAnErrorSaysSoAndSwitchesTheFeedbackOn) {
  UseRecordingLibrary();
  SetRecorder("Throws", "IDrives.SetZProbe", "Z probe out of reach");
  Start();
  ClearDeviceCalls();
  testkit::Find<QPushButton>("SBGetCurve")->click();
  ASSERT_TRUE(testkit::WaitUntil([] { return !FSpecSet->CurveThread; }));
  const auto feedback = DeviceCalls("IFeedBack.Feedback");
  ASSERT_FALSE(feedback.empty());
  EXPECT_EQ(feedback.front(), "IFeedBack.FeedbackOff");
  EXPECT_EQ(feedback.back(), "IFeedBack.FeedbackOn");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Z probe out of reach"});
  EXPECT_EQ(FMain->Task, taskNone);
}

}  // namespace

// A curve that does not change (the probe held off the surface) is drawn
// across the middle of the automatic axes, its value between their labels,
// not clipped away below the frame as a range of one value once left it.
TEST_F(ViewSpec, AFlatCurveShowsOnTheAutomaticAxes) {
  TFViewSpecData* viewer = FinishedCurve();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(viewer->Finished);
  auto* autoSize = testkit::Find<QCheckBox>("CBAutoSize");
  if (!autoSize->isChecked()) autoSize->click();
  KvC::TKvChart* chart = viewer->Chart();
  ASSERT_TRUE(chart->LeftAxis()->AutoScale());
  chart->BeginUpdate();
  for (int i = 0; i < chart->LineSeries()->Count(); ++i) chart->LineSeries()->GetItem(i)->Clear();
  KvC::TKvLineSeries* flat = chart->LineSeries()->GetItem(0);
  for (int z = 0; z < 100; ++z) flat->AddXY(1600 + z, 30950);
  chart->EndUpdate();
  chart->Display();
  EXPECT_LT(chart->LeftAxis()->Min(), 30950);
  EXPECT_GT(chart->LeftAxis()->Max(), 30950);
  const KvC::TRect w = chart->WorkRect();
  int reds = 0;
  for (int x = w.Left; x < w.Right; ++x)
    for (int y = w.Top; y < w.Bottom; ++y) reds += chart->Buffer()->Canvas()->Pixel(x, y) == KvC::clRed;
  EXPECT_GT(reds, w.Width() * 9 / 10);
  const KvC::TKvLabelList labels = KvC::BuildAxisLabels(*chart->LeftAxis(), w.Height(), nullptr);
  ASSERT_GE(labels.size(), 2u);
  EXPECT_LT(labels.front().Value, 30950);
  EXPECT_GT(labels.back().Value, 30950);
  FMain->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(viewer->parentWidget()));
  viewer->parentWidget()->resize(700, 480);
  testkit::SaveScreenshot(viewer, "spectroscopy-viewer-flat");
}

namespace {

// The columns of the work area's middle row that hold the colour.
std::vector<int> ColumnsOf(KvC::TKvChart* chart, KvC::TColor color) {
  chart->Display();
  const KvC::TRect w = chart->WorkRect();
  std::vector<int> columns;
  for (int x = 0; x < chart->Buffer()->Width(); ++x)
    if (chart->Buffer()->Canvas()->Pixel(x, (w.Top + w.Bottom) / 2) == color) columns.push_back(x);
  return columns;
}

// Where the chart draws a code of the curve: a line of the chart's own
// from the bottom to the top of the left axis at the code's place.
std::vector<int> CurveColumns(KvC::TKvChart* chart, const std::vector<double>& places) {
  KvC::TKvChartLineSeries* all = chart->LineSeries();
  const int first = all->Count();
  for (double x : places) {
    KvC::TKvLineSeries* probe = all->Add();
    probe->Pen()->SetColor(KvC::clYellow);
    probe->SetTypeDependence(KvC::tdPoints);
    probe->AddXY(x, chart->LeftAxis()->Min());
    probe->AddXY(x, chart->LeftAxis()->Max());
  }
  std::vector<int> columns = ColumnsOf(chart, KvC::clYellow);
  while (all->Count() > first) all->Delete(all->Count() - 1);
  chart->Display();
  return columns;
}

}  // namespace

// "Show selected range" marks the bounds of the settings window where the
// curve runs through them, for both kinds of curve: on a Distance curve,
// whose codes run against the bars, the bounds of a part of the range as
// well as of the whole, each inside the work area.
TEST_F(ViewSpec, SelectedRangeLinesStandWhereTheCurveDrawsTheBounds) {
  TFViewSpecData* viewer = FinishedCurve();
  ASSERT_NE(viewer, nullptr);
  FMain->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(viewer->parentWidget()));
  viewer->parentWidget()->resize(700, 480);
  KvC::TKvChart* chart = viewer->Chart();
  for (int type : {tarndata::kSpecDistance, tarndata::kSpecSetPoint}) {
    SCOPED_TRACE(type == tarndata::kSpecDistance ? "Distance" : "Set-point");
    if (type == tarndata::kSpecSetPoint) {
      testkit::Find<QRadioButton>("RGTypeSpecSetPoint")->click();
      ASSERT_EQ(FSpecSet->TypeSpectroscopy, tarndata::kSpecSetPoint);
      FMain->ASpecPointExecute();
      ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Finished; }, 60000));
      ASSERT_EQ(viewer->Type, tarndata::kSpecSetPoint);
    }
    auto* showRange = testkit::Find<QCheckBox>("CBShowRange");
    if (!showRange->isChecked()) showRange->click();
    const double perCode =
        type == tarndata::kSpecDistance ? FCalibrate->ZPerCode() : FCalibrate->DeflectionPerCode();
    auto expectLinesOnTheCurve = [&] {
      const std::vector<int> lines = ColumnsOf(chart, KvC::clBlue);
      showRange->click();
      const std::vector<int> curve =
          CurveColumns(chart, {viewer->TopMarker * perCode, viewer->BottomMarker * perCode});
      showRange->click();
      ASSERT_EQ(curve.size(), 2u);
      EXPECT_EQ(lines, curve);
      const KvC::TRect w = chart->WorkRect();
      for (int x : lines) {
        EXPECT_GE(x, w.Left);
        EXPECT_LT(x, w.Right);
      }
      if (type != tarndata::kSpecDistance) return;
      // The settings grid names the same bounds in the nm the curve is drawn
      // over, to its whole nm.
      auto* grid = testkit::Find<QTableWidget>("SGSpecSet");
      EXPECT_NEAR(grid->item(0, 1)->text().toDouble(), viewer->TopMarker * perCode, 0.5);
      EXPECT_NEAR(grid->item(1, 1)->text().toDouble(), viewer->BottomMarker * perCode, 0.5);
    };
    // The whole measured range.
    expectLinesOnTheCurve();
    // The top bound a quarter of the way down.
    FSpecSet->SetZProbeTop(FSpecSet->ZProbeTop - (FSpecSet->ZProbeTop - FSpecSet->ZProbeBottom) / 4);
    const int selectedTop = type == tarndata::kSpecDistance ? 65535 - FSpecSet->ZProbeTop : FSpecSet->ZProbeTop;
    ASSERT_EQ(viewer->TopMarker, selectedTop);
    expectLinesOnTheCurve();
    if (type == tarndata::kSpecDistance) testkit::SaveScreenshot(viewer, "spectroscopy-viewer-selected-range");
  }
}

namespace {

// The centre of the feedback panel's aqua mark in its curve picture.
QPoint MarkCentre() {
  const QImage& shown = FFeedBack->IMCurve->Background()->Image();
  QRect box;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixelColor(x, y) == QColor(0, 255, 255)) box |= QRect(x, y, 1, 1);
  return box.center();
}

}  // namespace

// The set point picked on the quick curve is marked on the curve itself: the
// mark's centre lies on the red line the settings window drew through that
// sample, and its line stands on the picture's floor.
TEST_F(ViewSpec, TheSetPointMarkSitsOnTheQuickCurve) {
  SetIni("SpecSet", "NumberPoints", "64");
  Start();
  ASSERT_NE(FFeedBack, nullptr);
  ApproachAndSetBounds();
  testkit::Find<QPushButton>("SBGetCurve")->click();
  ASSERT_TRUE(testkit::WaitUntil([] { return !FSpecSet->CurveRunning(); }, 60000));
  ASSERT_NE(FSpecSet->HandedCurve(), nullptr);
  const QImage curve = FSpecSet->CurvePicture().copy();
  const QColor red(255, 0, 0);
  const auto samples = FSpecSet->Samples;
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  ASSERT_GT(*high - *low, 1000) << "a curve with a contact";
  for (int i : {10, 32, 50}) {
    SCOPED_TRACE(i);
    FFeedBack->TBSelectRefLevel->setValue(i);
    const QPoint centre = MarkCentre();
    EXPECT_EQ(centre.x(), int(i * FSpecSet->CurveXScale + 3));
    EXPECT_EQ(curve.pixelColor(centre), red);
    const QImage& shown = FFeedBack->IMCurve->Background()->Image();
    EXPECT_EQ(shown.pixelColor(centre.x(), shown.height() - 3), QColor(Qt::gray));
  }
  testkit::SaveScreenshot(FFeedBack, "feedback-set-point-on-curve");
}
