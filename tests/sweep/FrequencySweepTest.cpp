#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/control/Calibrate.h"
#include "app/control/Generator.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "app/measure/FrequencySweep.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "platform/Module.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ShowsWhole.h"

namespace {

class FrequencySweep : public testkit::ProgramFixture {
 protected:
  void StartDynamic() {
    Start();
    ASSERT_NE(FFrequencySweep, nullptr);
    ASSERT_NE(HwGenerator, nullptr);
    FScanProperties->SetMode(mdDynamic);
    HwGenerator->SetAmplitude(50);
    ASSERT_NE(HwLaser, nullptr);
    HwLaser->LaserOn();
    FFrequencySweep->show();
  }
  void Sweep(double start, double stop, int points) {
    FFrequencySweep->SetDelay(0);
    FFrequencySweep->SetStart(start);
    FFrequencySweep->SetStop(stop);
    FFrequencySweep->SetNumPoints(points);
    FFrequencySweep->BBStart->click();
    ASSERT_TRUE(testkit::WaitUntil([] { return FFrequencySweep->BBStart->isEnabled(); }, 30000));
  }
  // Started without delay, running once `atLeast` points have come.
  void StartSweep(double start, double stop, int points, int atLeast) {
    auto* sweep = FFrequencySweep;
    sweep->SetDelay(0);
    sweep->SetStart(start);
    sweep->SetStop(stop);
    sweep->SetNumPoints(points);
    sweep->BBStart->click();
    ASSERT_TRUE(testkit::WaitUntil([&] { return sweep->Cursor >= atLeast; }, 30000));
  }
  // Downwards from the resonance, so that the best point is among the first.
  void StartDownwardSweep() { StartSweep(150000, 100000, 2001, 8); }
  // 100000 to 200000 Hz in 5000 points, stopped once `atLeast` have come.
  void SweepAndStop(int atLeast) {
    auto* sweep = FFrequencySweep;
    StartSweep(100000, 200000, 5000, atLeast);
    sweep->BBStop->click();
    ASSERT_TRUE(testkit::WaitUntil([&] { return sweep->BBStart->isEnabled(); }, 30000));
  }
  // The save dialog answered with `name` and `filter`.
  void SaveAs(const std::string& name, int filter) {
    FFrequencySweep->ExecuteSaveDialog = [name, filter](std::string& chosen, int& chosenFilter) {
      chosen = name;
      chosenFilter = filter;
      return true;
    };
    FFrequencySweep->SBSaveClick();
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static constexpr const char* kTableHead =
      "Frequency sweep\n"
      "\n"
      "  Frequency,Hz  Amplitude, mV     Phase,\xB0\n"
      "------------------------------------\n";
  // A row as "%14.2f%15d%12d\n" writes it, with the process separator.
  static std::string Row(double hz, const TZoomOutInfo& shown, int i) {
    char line[64];
    std::snprintf(line, sizeof line, "%14.2f%15d%12d\n", hz, FCalibrate->CodeToAmplitude(shown.amplitude[i]),
                  FCalibrate->CodeToPhase(shown.phase[i]));
    std::string row = line;
    std::replace(row.begin(), row.end(), '.', platform::DecimalSeparator());
    return row;
  }
};

TEST_F(FrequencySweep, CursorLandsOnTheResonanceWithItsQ) {
  StartDynamic();
  Sweep(130000, 170000, 4001);
  // 10 Hz apart and wide enough for a baseline near zero: the simulated
  // resonance is 150000 Hz with Q 300.
  const double cursorHz = FFrequencySweep->Cursor * FFrequencySweep->SweepStep + FFrequencySweep->SweepStart;
  EXPECT_NEAR(cursorHz, 150000, 10);
  EXPECT_EQ(FFrequencySweep->CursorIndex, FFrequencySweep->Cursor);
  EXPECT_NEAR(FFrequencySweep->QFactor, 300, 15);
  EXPECT_TRUE(FFrequencySweep->TBFrequency->isEnabled());
  EXPECT_FALSE(FFrequencySweep->BBStop->isEnabled());
  EXPECT_EQ(FFrequencySweep->LBFreqPos->text(), QString::number(int(cursorHz)) + " Hz");
  EXPECT_GT(FFrequencySweep->CursorAmplitude, 0);
  // The oscillator is left on the cursor, and its panel says so here.
  EXPECT_NEAR(FGenerator->Frequency, cursorHz, 0.1);
  EXPECT_EQ(FFrequencySweep->LBFreqGen->text(), FGenerator->EDFrequency->text() + " Hz");
  FFrequencySweep->CBLegend->click();
  EXPECT_TRUE(FFrequencySweep->PanelLegend->isVisible());
  testkit::SaveScreenshot(FFrequencySweep, "frequency-sweep");
}

TEST_F(FrequencySweep, ZoomInTwiceThenOutTwice) {
  StartDynamic();
  Sweep(140000, 160000, 101);
  auto* sweep = FFrequencySweep;
  EXPECT_FALSE(sweep->SBUndo->isEnabled());
  const double step = sweep->SweepStep;
  const int cursor = sweep->Cursor;
  // The range around the cursor becomes the next sweep's.
  sweep->TBSelectRange->setValue(10);
  EXPECT_DOUBLE_EQ(sweep->StartFrequency, float((cursor - 10) * step + 140000));
  EXPECT_DOUBLE_EQ(sweep->StopFrequency, float((cursor + 10) * step + 140000));
  sweep->BBStart->click();
  // Zoom-out is held while the worker fills the arrays.
  EXPECT_FALSE(sweep->SBUndo->isEnabled());
  ASSERT_TRUE(testkit::WaitUntil([&] { return sweep->BBStart->isEnabled(); }, 30000));
  EXPECT_TRUE(sweep->SBUndo->isEnabled());
  EXPECT_EQ(sweep->TBSelectRange->value(), 0);
  sweep->TBSelectRange->setValue(std::min(5, sweep->TBSelectRange->maximum()));
  sweep->BBStart->click();
  ASSERT_TRUE(testkit::WaitUntil([&] { return sweep->BBStart->isEnabled(); }, 30000));
  EXPECT_EQ(sweep->ZoomOutStack.size(), 3u);

  sweep->SBUndo->click();
  EXPECT_TRUE(sweep->SBUndo->isEnabled());
  sweep->SBUndo->click();
  EXPECT_FALSE(sweep->SBUndo->isEnabled());
  EXPECT_EQ(sweep->ZoomOutStack.size(), 1u);
  EXPECT_EQ(sweep->SweepStart, 140000);
  EXPECT_EQ(sweep->SweepStop, 160000);
  EXPECT_EQ(sweep->NumPoints, 101);
  EXPECT_EQ(sweep->LastPoint, 100);
  EXPECT_EQ(sweep->TBFrequency->maximum(), 101);
}

TEST_F(FrequencySweep, StopKeepsTheReceivedPointsAndSavesOnlyThem) {
  StartDynamic();
  auto* sweep = FFrequencySweep;
  ASSERT_NO_FATAL_FAILURE(SweepAndStop(5));
  const int received = sweep->LastPoint + 1;
  ASSERT_GE(received, 5);
  ASSERT_LT(received, 5000);
  // The cursor slider still spans the whole sweep.
  EXPECT_EQ(sweep->TBFrequency->maximum(), 5000);

  // No extension: the filter's is appended.
  const std::string base = Folder() + "sweep";
  SaveAs(base, 1);
  // Rendered here from the sweep's own samples: one row per point received,
  // none for the points the stop left unmeasured.
  const TZoomOutInfo& shown = sweep->ZoomOutStack.back();
  std::string expected = kTableHead;
  for (int i = 0; i < received; ++i) expected += Row(i * sweep->SweepStep + sweep->SweepStart, shown, i);
  EXPECT_EQ(ReadFile(base + ".txt"), expected);
  SaveAs(base, 2);
  QImage bitmap(QString::fromStdString(base + ".bmp"));
  EXPECT_EQ(bitmap.size(), sweep->IMAvsF->size());
  EXPECT_TRUE(BoxTexts().empty());
}

// A save replaces an earlier file of the longest name a folder holds, the
// table and the picture alike.
TEST_F(FrequencySweep, ASaveReplacesAFileOfTheLongestName) {
  StartDynamic();
  Sweep(100000, 101000, 11);
  const std::string base = Folder() + std::string(251, 's');
  for (const int filter : {1, 2}) {
    const std::string name = base + (filter == 1 ? ".txt" : ".bmp");
    std::ofstream(name) << "earlier";
    ClearBoxes();
    SaveAs(base, filter);
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    if (filter == 1)
      EXPECT_EQ(ReadFile(name).rfind(kTableHead, 0), 0u);
    else
      EXPECT_EQ(QImage(QString::fromStdString(name)).size(), FFrequencySweep->IMAvsF->size());
  }
}

// Through the real dialog, a name typed without extension is the file of
// the chosen kind: the question names that file, No keeps it byte for byte,
// Yes replaces it. A typed extension is kept, whichever it is.
TEST_F(FrequencySweep, TheDialogAsksAboutTheFileTheSaveWrites) {
  StartDynamic();
  Sweep(100000, 101000, 11);
  auto saveAs = [this](const std::string& typed, int filter, int answer) {
    ClearBoxes();
    QueueAnswer(answer);
    testkit::AnswerSaveDialog(Folder() + typed, filter);
    FFrequencySweep->SBSaveClick();
  };
  for (const int filter : {1, 2}) {
    SCOPED_TRACE(filter);
    const std::string written = filter == 1 ? "sweep1.txt" : "sweep1.bmp";
    std::ofstream(Folder() + written) << "earlier";
    saveAs("sweep1", filter, platform::IDNO);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{written + " already exists.\nDo you want to replace it?"});
    EXPECT_TRUE(ReadFile(Folder() + written) == "earlier") << "replaced";
    saveAs("sweep1", filter, platform::IDYES);
    EXPECT_EQ(BoxTexts().size(), 1u);
    if (filter == 1)
      EXPECT_EQ(ReadFile(Folder() + written).rfind(kTableHead, 0), 0u);
    else
      EXPECT_EQ(QImage(QString::fromStdString(Folder() + written)).size(), FFrequencySweep->IMAvsF->size());
  }
  saveAs("table.dat", 1, platform::IDNO);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(ReadFile(Folder() + "table.dat").rfind(kTableHead, 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "table.dat.txt"));
}

// The table is the sweep on show, not the point count typed for the next.
TEST_F(FrequencySweep, TheTableHoldsTheSweepOnShowWhateverIsTypedForTheNext) {
  StartDynamic();
  auto* sweep = FFrequencySweep;
  Sweep(140000, 160000, 40);
  sweep->EDNumPoints->setText("20");
  sweep->EDNumPoints->setModified(true);
  sweep->EDStartFreqExit(sweep->EDNumPoints);
  ASSERT_EQ(sweep->NumPoints, 20);
  const std::string name = Folder() + "forty.txt";
  SaveAs(name, 1);
  const TZoomOutInfo& shown = sweep->ZoomOutStack.back();
  std::string expected = kTableHead;
  for (int i = 0; i < 40; ++i) expected += Row(i * sweep->SweepStep + 140000, shown, i);
  EXPECT_EQ(ReadFile(name), expected);
}

// Every way a save can fail says so once, naming the file, text and bitmap
// alike; nothing claims a file that is not there.
TEST_F(FrequencySweep, AFailedSaveNamesTheFile) {
  Start();
  std::filesystem::create_directory(Folder() + "taken.txt");
  std::filesystem::create_directory(Folder() + "taken.bmp");
  struct Case {
    const char* what;
    std::string chosen;
    int filter;
    std::string file;
  };
  const std::string gone = Folder() + "gone/sweep";
  const std::string longName = Folder() + std::string(300, 'f');
  const Case cases[] = {
      {"vanished folder, text", gone, 1, gone + ".txt"},
      {"vanished folder, bitmap", gone, 2, gone + ".bmp"},
      {"a folder as target, text", Folder() + "taken.txt", 1, Folder() + "taken.txt"},
      {"a folder as target, bitmap", Folder() + "taken.bmp", 2, Folder() + "taken.bmp"},
      {"a name over 255 bytes, text", longName, 1, longName + ".txt"},
      {"a name over 255 bytes, bitmap", longName, 2, longName + ".bmp"},
  };
  for (const Case& c : cases) {
    ClearBoxes();
    SaveAs(c.chosen, c.filter);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Couldn't save " + c.file}) << c.what;
  }
}

TEST_F(FrequencySweep, TheCursorTunesTheOscillatorToTheFrequencyItShows) {
  // A calibration whose shown range starts above 0 Hz: the oscillator panel
  // shows the cursor's frequency and the controller gets its code.
  SetIni("Calibrate", "MinShowFrequency", "50000");
  UseRecordingLibrary();
  Start();
  FScanProperties->SetMode(mdDynamic);
  Sweep(100000, 101000, 11);
  auto* sweep = FFrequencySweep;
  ASSERT_EQ(sweep->LastPoint, 10);
  sweep->TBFrequency->setValue(6);
  EXPECT_EQ(sweep->LBFreqPos->text(), "100500 Hz");
  EXPECT_FLOAT_EQ(FGenerator->Frequency, 100500.0f);
  const QString dot(platform::DecimalSeparator());
  EXPECT_EQ(sweep->LBFreqGen->text(), "100500" + dot + "0 Hz");
  const auto codes = DeviceCalls("IGenerator.SetFrequency");
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), "IGenerator.SetFrequency 50500");
}

TEST_F(FrequencySweep, TheRangeSliderAndTheRangeInForceAgree) {
  UseRecordingLibrary();
  Start();
  FScanProperties->SetMode(mdDynamic);
  auto* sweep = FFrequencySweep;
  sweep->show();
  ASSERT_NO_FATAL_FAILURE(SweepAndStop(8));
  const int received = sweep->LastPoint + 1;
  ASSERT_LT(received + 10, 5000);

  // A range around a cursor inside the received points...
  sweep->TBFrequency->setValue(4);
  ASSERT_GE(sweep->TBSelectRange->maximum(), 3);
  sweep->TBSelectRange->setValue(3);
  EXPECT_DOUBLE_EQ(sweep->StartFrequency, 100000);
  EXPECT_DOUBLE_EQ(sweep->StopFrequency, float(6 * sweep->SweepStep + 100000));
  // ...then the cursor beyond them, where no range can be chosen: the slider
  // reads 0 and the whole range is in force again.
  sweep->TBFrequency->setValue(received + 10);
  EXPECT_EQ(sweep->TBSelectRange->maximum(), 0);
  EXPECT_EQ(sweep->TBSelectRange->value(), 0);
  EXPECT_DOUBLE_EQ(sweep->StartFrequency, 100000);
  EXPECT_DOUBLE_EQ(sweep->StopFrequency, 200000);
  sweep->BBStart->click();
  EXPECT_DOUBLE_EQ(sweep->SweepStop, 200000);
  sweep->BBStop->click();
  ASSERT_TRUE(testkit::WaitUntil([&] { return sweep->BBStart->isEnabled(); }, 30000));
}

TEST_F(FrequencySweep, ASweepEndedByAnErrorSaysSoAndUnlocksTheTaskControls) {
  UseRecordingLibrary();
  SetRecorder("Throws", "IGenerator.GetPhase", "Phase detector not answering");
  Start();
  FScanProperties->SetMode(mdDynamic);
  FFrequencySweep->show();
  ASSERT_NO_FATAL_FAILURE(Sweep(100000, 200000, 20));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Phase detector not answering"});
  EXPECT_EQ(FFrequencySweep->Cursor, 0);
  EXPECT_TRUE(FMain->AScanMatrix->isEnabled());
}

TEST_F(FrequencySweep, TheOscillatorPanelShowsAndHidesIt) {
  Start();
  FScanProperties->SetMode(mdDynamic);
  FFrequencySweep->hide();
  FGenerator->BBGetFreqSweep->click();
  EXPECT_TRUE(FFrequencySweep->isVisible());
  FGenerator->ZeroOutput();
  EXPECT_FALSE(FFrequencySweep->isVisible());
}

// While the oscillator's output is zero (the static mode, the Kelvin mode,
// which switches it off, or an amplitude of 0) a sweep would read the flat
// amplitude of no oscillation and retune the panel to a "peak" of it. The
// panel's button opens no sweep window, and a window left open starts none,
// by its button or by a key, nor tunes the panel or the controller.
TEST_F(FrequencySweep, NoSweepStartsOrRetunesWhileTheOscillatorsOutputIsZero) {
  Start();
  ASSERT_TRUE(FFrequencySweep && FGenerator && HwGenerator && HwLaser);
  ASSERT_EQ(FScanProperties->Mode, mdStatic);
  FFrequencySweep->SetDelay(0);
  FFrequencySweep->SetStart(140000);
  FFrequencySweep->SetStop(150000);
  FFrequencySweep->SetNumPoints(11);
  auto typeAmplitude = [](const char* text) {
    QLineEdit* edit = FGenerator->EDAmplitude;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  };
  const struct {
    const char* output;
    std::function<void()> set;
  } zeros[] = {
      {"static", [] { FGenerator->SetFrequency(150019.6f); }},
      {"dynamic, amplitude typed 0",
       [&] {
         FScanProperties->SetMode(mdDynamic);
         FGenerator->SetFrequency(150000);
         typeAmplitude("0");
         ASSERT_EQ(FGenerator->Amplitude, 0);
       }},
      {"Kelvin after dynamic",
       [&] {
         FScanProperties->SetMode(mdDynamic);
         typeAmplitude("51");
         FGenerator->SetFrequency(150000);
         ASSERT_TRUE(FGenerator->BBGetFreqSweep->isEnabled());
         FScanProperties->SetMode(mdKelvin);
         // The mode change has sent frequency and amplitude 0.
         ASSERT_EQ(HwGenerator->GetFrequency(), 0);
       }},
  };
  for (const auto& zero : zeros) {
    ASSERT_NO_FATAL_FAILURE(zero.set()) << zero.output;
    // A mode change sends the laser panel's state.
    HwLaser->LaserOn();
    const float before = FGenerator->Frequency;
    const int32_t codeBefore = HwGenerator->GetFrequency();

    FFrequencySweep->hide();
    EXPECT_FALSE(FGenerator->BBGetFreqSweep->isEnabled()) << zero.output;
    FGenerator->BBGetFreqSweep->click();
    FGenerator->BBGetFreqSweepClick();
    EXPECT_FALSE(FFrequencySweep->isVisible()) << zero.output;

    FFrequencySweep->show();
    FMain->activateWindow();
    ASSERT_TRUE(testkit::WaitUntil([] { return QApplication::activeWindow() == FMain; }));
    FFrequencySweep->activateWindow();
    ASSERT_TRUE(testkit::WaitUntil([] { return QApplication::activeWindow() == FFrequencySweep; }));
    EXPECT_FALSE(FFrequencySweep->BBStart->isEnabled()) << zero.output;
    QWindow* window = FFrequencySweep->windowHandle();
    const struct {
      const char* way;
      std::function<void()> press;
    } starts[] = {
        {"Start", [] { FFrequencySweep->BBStart->click(); }},
        {"Alt+S", [window] { QTest::keyClick(window, Qt::Key_S, Qt::AltModifier); }},
        {"Space on Start",
         [window] {
           FFrequencySweep->BBStart->setFocus();
           QTest::keyClick(window, Qt::Key_Space);
         }},
        {"its handler", [] { FFrequencySweep->BBStartClick(); }},
    };
    for (const auto& start : starts) {
      start.press();
      ASSERT_TRUE(testkit::WaitUntil([] { return !FFrequencySweep->Sweeping(); }, 30000)) << start.way;
      EXPECT_TRUE(FFrequencySweep->ZoomOutStack.empty()) << zero.output << ", " << start.way;
      EXPECT_EQ(FGenerator->Frequency, before) << zero.output << ", " << start.way;
      EXPECT_EQ(HwGenerator->GetFrequency(), codeBefore) << zero.output << ", " << start.way;
    }
  }

  // The default calibration: one code per Hz from 0 Hz.
  FScanProperties->SetMode(mdDynamic);
  EXPECT_EQ(HwGenerator->GetFrequency(), 150000);
}

// The operator who drives the oscillator in the Kelvin mode (an amplitude
// moved up from the 0 the mode sent) sweeps as in the dynamic mode: the
// cursor lands on the resonance and the controller is tuned to it.
TEST_F(FrequencySweep, InTheKelvinModeADrivenOscillatorIsSweptAsInTheDynamicMode) {
  Start();
  ASSERT_TRUE(FFrequencySweep && FGenerator && HwGenerator && HwLaser);
  FScanProperties->SetMode(mdDynamic);
  FScanProperties->SetMode(mdKelvin);
  HwLaser->LaserOn();
  ASSERT_FALSE(FGenerator->BBGetFreqSweep->isEnabled());
  QLineEdit* amplitude = FGenerator->EDAmplitude;
  amplitude->setFocus();
  amplitude->selectAll();
  QTest::keyClicks(amplitude, "60");
  QTest::keyClick(amplitude, Qt::Key_Return);
  ASSERT_TRUE(FGenerator->BBGetFreqSweep->isEnabled());
  FFrequencySweep->hide();
  FGenerator->BBGetFreqSweep->click();
  ASSERT_TRUE(FFrequencySweep->isVisible());
  ASSERT_NO_FATAL_FAILURE(Sweep(140000, 160000, 201));
  const double cursorHz = FFrequencySweep->Cursor * FFrequencySweep->SweepStep + FFrequencySweep->SweepStart;
  EXPECT_NEAR(cursorHz, 150000, 100);
  EXPECT_GT(FFrequencySweep->CursorAmplitude, 0);
  EXPECT_NEAR(FGenerator->Frequency, cursorHz, 0.1);
  EXPECT_EQ(HwGenerator->GetFrequency(), std::lround(cursorHz));
  EXPECT_EQ(FScanProperties->Mode, mdKelvin);

  // The amplitude back at 0: no Start, and the cursor of the sweep on show
  // no longer tunes the oscillator.
  amplitude->setFocus();
  amplitude->selectAll();
  QTest::keyClicks(amplitude, "0");
  QTest::keyClick(amplitude, Qt::Key_Return);
  EXPECT_FALSE(FFrequencySweep->BBStart->isEnabled());
  const float tuned = FGenerator->Frequency;
  FFrequencySweep->TBFrequency->setValue(1);
  EXPECT_EQ(FFrequencySweep->Cursor, 0);
  EXPECT_EQ(FGenerator->Frequency, tuned);
  EXPECT_EQ(HwGenerator->GetFrequency(), std::lround(cursorHz));
}

TEST_F(FrequencySweep, EditsClampAndABadKfIsNotStored) {
  Start();
  auto* sweep = FFrequencySweep;
  const double kf = FCalibrate->Kf;
  sweep->EDKf->setText("abc");
  sweep->EDKf->setModified(true);
  sweep->EDKfExit(sweep->EDKf);
  EXPECT_EQ(FCalibrate->Kf, kf);
  sweep->EDKf->setText("2");
  sweep->EDKf->setModified(true);
  sweep->EDKfExit(sweep->EDKf);
  EXPECT_EQ(FCalibrate->Kf, 2.0);

  sweep->EDStartFreq->setText("x");
  sweep->EDKfExit(sweep->EDStartFreq);
  EXPECT_EQ(sweep->StartFrequency, FCalibrate->MinShowFrequency);
  sweep->SetStart(1000);
  sweep->SetStop(1900);
  sweep->EDNumPoints->setText("10");
  sweep->EDStartFreqExit(sweep->EDNumPoints);
  EXPECT_EQ(sweep->EDStep->text(), "90");
  sweep->EDStep->setText("0");
  sweep->EDStartFreqExit(sweep->EDStep);
  EXPECT_EQ(sweep->NumPoints, 10);
  sweep->EDStep->setText("30");
  sweep->EDStartFreqExit(sweep->EDStep);
  EXPECT_EQ(sweep->NumPoints, 30);

  // A count beyond the oscillator's frequencies (one a tenth of a hertz
  // apart over 300032 Hz) stops there and shows so: two thousand million
  // points would not fit in memory.
  sweep->EDNumPoints->setText("2000000000");
  sweep->EDStartFreqExit(sweep->EDNumPoints);
  EXPECT_EQ(sweep->NumPoints, 3000321);
  EXPECT_EQ(sweep->EDNumPoints->text().toStdString(), "3000321");
  EXPECT_TRUE(testkit::ShowsWhole(sweep->EDNumPoints, sweep->EDNumPoints->text()));
}

// Kf, where the operator may edit it, shows whole in its cell at every
// number of digits it is shown with.
TEST_F(FrequencySweep, AnEditableKfShowsWhole) {
  SetIni("FrequencySweep", "EditKf", "1");
  Start();
  auto* sweep = FFrequencySweep;
  sweep->show();
  ASSERT_TRUE(sweep->EDKf->isVisible());
  for (double kf : {1.0, 1.23456789012345, 0.123456789012345, 0.0000123456789012345, 1.23456789012345e-100,
                    123456789012345.0}) {
    sweep->EDKf->setText(QString::number(kf, 'g', 15));
    sweep->EDKf->setModified(true);
    sweep->EDKfExit(sweep->EDKf);
    const QString shown = sweep->EDKf->text();
    EXPECT_EQ(platform::StrToFloat(shown.toStdString()), FCalibrate->Kf) << shown.toStdString();
    EXPECT_TRUE(testkit::ShowsWhole(sweep->EDKf, shown)) << shown.toStdString();
  }
}

// The step box shows its number whole in the cell, to a readable number
// of digits.
TEST_F(FrequencySweep, TheStepIsShownWholeAndReadable) {
  Start();
  auto* sweep = FFrequencySweep;
  sweep->show();
  struct Case {
    double start, stop;
    int points;
  };
  const Case cases[] = {{1000, 1900, 10}, {0, 32000, 15000}, {130000, 170000, 4001}, {0, 300032, 150},
                        {300000, 0, 7},   {1000, 1001, 3000}};
  for (const Case& c : cases) {
    sweep->SetNumPoints(c.points);
    sweep->SetStart(c.start);
    sweep->SetStop(c.stop);
    const QString text = sweep->EDStep->text();
    const double shown = (sweep->StopFrequency - sweep->StartFrequency) / sweep->NumPoints;
    SCOPED_TRACE(text.toStdString());
    EXPECT_LE(text.size(), 12);
    EXPECT_LE(sweep->EDStep->fontMetrics().horizontalAdvance(text), sweep->EDStep->contentsRect().width() - 4);
    EXPECT_NEAR(platform::StrToFloat(text.toStdString()), shown, std::abs(shown) * 1e-6);
  }
}

// Closing the window, or the program, mid-sweep ends the sweep as Stop
// does: the oscillator goes to the best point received, not the last.
TEST_F(FrequencySweep, ClosingMidRunEndsTheSweepAsStopDoes) {
  StartDynamic();
  auto* sweep = FFrequencySweep;
  // Downwards from the resonance, so the largest amplitude comes first.
  auto startDown = [&] {
    sweep->SetDelay(0);
    sweep->SetStart(150000);
    sweep->SetStop(100000);
    sweep->SetNumPoints(2001);
    sweep->BBStart->click();
    ASSERT_TRUE(testkit::WaitUntil([&] { return sweep->Cursor >= 8; }, 30000));
  };
  auto peakHz = [&] {
    const TZoomOutInfo& shown = sweep->ZoomOutStack.back();
    const int peak = int(std::max_element(shown.amplitude.begin(), shown.amplitude.begin() + shown.received) -
                         shown.amplitude.begin());
    return peak * sweep->SweepStep + sweep->SweepStart;
  };
  ASSERT_NO_FATAL_FAILURE(startDown());
  sweep->close();
  EXPECT_FALSE(sweep->Sweeping());
  EXPECT_TRUE(sweep->BBStart->isEnabled());
  EXPECT_TRUE(sweep->TBFrequency->isEnabled());
  EXPECT_TRUE(FScanProperties->BBStart->isEnabled()) << "the task controls come back";
  const int received = sweep->LastPoint + 1;
  ASSERT_GE(received, 8);
  EXPECT_NEAR(peakHz(), 150000, 100);
  EXPECT_DOUBLE_EQ(sweep->Cursor * sweep->SweepStep + sweep->SweepStart, peakHz());
  EXPECT_NEAR(FGenerator->Frequency, peakHz(), 0.1);
  EXPECT_GT(FGenerator->Frequency, (received - 1) * sweep->SweepStep + sweep->SweepStart + 100)
      << "not the last point swept";

  // The program's end mid-sweep, which must not hang either, leaves the
  // oscillator's stored frequency on the best point too.
  sweep->show();
  ASSERT_NO_FATAL_FAILURE(startDown());
  Stop();
  const double stored = platform::IniFile(Folder() + "Tarnwell.ini").ReadFloat("Generator", "Frequency", 0);
  EXPECT_NEAR(stored, 150000, 100);
}

// A sweep stopped before its first point measured nothing to tune to: the
// oscillator stays where the operator had it, whether the stop came before
// the sweep's first tune or as that tune to the start frequency landed.
TEST_F(FrequencySweep, ASweepStoppedBeforeItsFirstPointLeavesTheOscillatorWhereItWas) {
  StartDynamic();
  auto* sweep = FFrequencySweep;
  sweep->SetDelay(0);
  sweep->SetStart(100000);
  sweep->SetStop(200000);
  sweep->SetNumPoints(2001);
  for (bool atTheFirstTune : {false, true}) {
    SCOPED_TRACE(atTheFirstTune ? "stopped as the first tune landed" : "stopped at once");
    FGenerator->SetFrequency(150000);
    ASSERT_NEAR(FGenerator->Frequency, 150000, 0.1);
    const int32_t code = HwGenerator->GetFrequency();
    QMetaObject::Connection stopOnTune;
    if (atTheFirstTune)
      stopOnTune = QObject::connect(FGenerator->TBFrequency, &QSlider::valueChanged, sweep,
                                    [sweep] { sweep->BBStop->click(); });
    sweep->BBStart->click();
    if (!atTheFirstTune) sweep->BBStop->click();
    ASSERT_TRUE(testkit::WaitUntil([&] { return sweep->BBStart->isEnabled(); }, 30000));
    QObject::disconnect(stopOnTune);
    EXPECT_EQ(sweep->ZoomOutStack.back().received, 0);
    EXPECT_EQ(sweep->LastPoint, -1);
    EXPECT_NEAR(FGenerator->Frequency, 150000, 0.1);
    EXPECT_EQ(HwGenerator->GetFrequency(), code);
    EXPECT_TRUE(FScanProperties->BBStart->isEnabled()) << "the task controls come back";
  }
}

// The simulated controller unplugged mid-sweep: the sweep ends there as a
// failed one. What came before the cut stays on show; nothing read over the
// dead link joins it, the oscillator is not retuned to a best point, and
// only the library speaks of the lost link.
TEST_F(FrequencySweep, ALinkLostMidSweepEndsItOnThePointsReceivedBefore) {
  StartDynamic();
  auto* sweep = FFrequencySweep;
  platform::ModuleHandle bulk = platform::LoadLibrary(Folder() + "libbulk.so");
  ASSERT_NE(bulk, nullptr);
  auto disconnectAt = reinterpret_cast<void (*)(uint32_t)>(platform::GetProcAddress(bulk, "SimDisconnectAtCall"));
  ASSERT_NE(disconnectAt, nullptr);
  ClearBoxes();
  StartDownwardSweep();
  disconnectAt(40);
  ASSERT_TRUE(testkit::WaitUntil([&] { return sweep->BBStart->isEnabled(); }, 30000));
  platform::FreeLibrary(bulk);

  EXPECT_FALSE(sweep->Sweeping());
  EXPECT_FALSE(sweep->BBStop->isEnabled());
  EXPECT_TRUE(FScanProperties->BBStart->isEnabled()) << "the task controls come back";
  // The cut may fall on a command's answer pipe, which the command layer
  // reports as that command's error before the next transfer finds the link
  // gone: which transfer it hits depends on the status thread's turns.
  const std::vector<std::string> boxes = BoxTexts();
  EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(),
                          [](const std::string& text) { return text.find("Connection interrupt!") != std::string::npos; }));
  for (const std::string& text : boxes)
    EXPECT_TRUE(text.find("Connection interrupt!") != std::string::npos ||
                text == "UsbIoControl: UIOC_SET_IN_PIPE1 failed")
        << text;

  const TZoomOutInfo& shown = sweep->ZoomOutStack.back();
  const int received = sweep->LastPoint + 1;
  EXPECT_EQ(shown.received, received);
  ASSERT_GE(received, 8);
  EXPECT_LT(received, 2001);
  // A point read over the dead link reads 0.
  EXPECT_EQ(std::count(shown.amplitude.begin(), shown.amplitude.begin() + received, 0), 0);
  const double lastHz = (received - 1) * sweep->SweepStep + sweep->SweepStart;
  EXPECT_LE(FGenerator->Frequency, lastHz + 1) << "left where the sweep was cut, not retuned";
}

// The status thread closes the link before its message reaches the main
// window: a point read in between reads 0 and must not be taken.
TEST_F(FrequencySweep, ALinkClosedBeforeItsMessageTakesNoPointOfZero) {
  StartDynamic();
  auto* sweep = FFrequencySweep;
  StartDownwardSweep();
  HwConnect->GetBasicCommand()->Close();
  ASSERT_TRUE(testkit::WaitUntil([&] { return sweep->BBStart->isEnabled(); }, 30000));

  const TZoomOutInfo& shown = sweep->ZoomOutStack.back();
  const int received = sweep->LastPoint + 1;
  ASSERT_GE(received, 8);
  EXPECT_LT(received, 2001);
  EXPECT_EQ(std::count(shown.amplitude.begin(), shown.amplitude.begin() + received, 0), 0);
}

// A task holds the sweep's Start and every control of the sweep that tunes
// the oscillator, as it holds the oscillator panel; each comes back as it was.
TEST_F(FrequencySweep, ATaskGreysTheSweepsStartAndTuning) {
  StartDynamic();
  auto* sweep = FFrequencySweep;
  QWidget* viewer = nullptr;
  FMain->ScanViewer.Start = [&](QWidget*) { return viewer = new QWidget(); };
  FMain->ScanViewer.Running = [](QWidget*) { return true; };
  auto runTask = [&](auto&& during) {
    FMain->AScanMatrix->trigger();
    ASSERT_EQ(FMain->Task, taskScanMatrix);
    during();
    FMain->TaskEnded(viewer);
    delete viewer;
    ASSERT_EQ(FMain->Task, taskNone);
  };
  // Before the first sweep only Start is there to grey.
  runTask([&] {
    EXPECT_FALSE(sweep->BBStart->isEnabled());
    EXPECT_FALSE(sweep->TBFrequency->isEnabled());
  });
  EXPECT_TRUE(sweep->BBStart->isEnabled());
  EXPECT_FALSE(sweep->TBFrequency->isEnabled()) << "no sweep yet";

  Sweep(140000, 160000, 101);
  Sweep(145000, 155000, 101);
  ASSERT_TRUE(sweep->SBUndo->isEnabled());
  const float tuned = FGenerator->Frequency;
  runTask([&] {
    for (QWidget* control : std::initializer_list<QWidget*>{sweep->BBStart, sweep->TBFrequency,
                                                            sweep->TBSelectRange, sweep->SBUndo})
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(sweep->SBSave->isEnabled());
    EXPECT_EQ(FGenerator->Frequency, tuned);
  });
  for (QWidget* control : std::initializer_list<QWidget*>{sweep->BBStart, sweep->TBFrequency, sweep->TBSelectRange,
                                                          sweep->SBUndo})
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
}

}  // namespace
