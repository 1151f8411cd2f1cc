// The oscillator panel on the recording device library.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/control/Calibration.h"
#include "app/control/Generator.h"
#include "components/KvTrackBar.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "tests/panels/PanelsTest.h"

namespace {

using Lines = std::vector<std::string>;

class GeneratorForm : public panels::RecordingProgram {
 protected:
  void StartRecording() {
    UseRecordingLibrary();
    Start();
    ASSERT_NE(FGenerator, nullptr);
  }
};

TEST_F(GeneratorForm, TheStaticModeSendsNoFrequencyOrAmplitude) {
  StartRecording();
  EXPECT_FALSE(FGenerator->isVisible());  // hidden in the static mode
  ClearDeviceCalls();
  FGenerator->SetFrequency(1000);
  FGenerator->SetAmplitudePosition(100);
  EXPECT_EQ(FGenerator->EDFrequency->text().toStdString(), "1000" + std::string(1, platform::DecimalSeparator()) + "0");
  EXPECT_EQ(FGenerator->EDAmplitude->text(), "100");
  FGenerator->SetPhasePosition(90);
  FGenerator->SetReductPosition(2);
  EXPECT_EQ(DeviceCalls("IGenerator."), (Lines{"IGenerator.SetPhase 1023", "IGenerator.SetRele 2"}));
  EXPECT_EQ(FGenerator->STReduct->text(), "40");  // dB

  ClearDeviceCalls();
  FGenerator->SendAll();
  EXPECT_EQ(DeviceCalls("IGenerator."),
            (Lines{"IGenerator.SetFrequency 0", "IGenerator.SetAmplitude 0", "IGenerator.SetPhase 1023",
                   "IGenerator.SetLeftBound 0", "IGenerator.SetRightBound 0", "IGenerator.SetRele 2",
                   "IGenerator.AutoPhase"}));
}

TEST_F(GeneratorForm, TheDynamicModeWalksTheFrequencyInSteps) {
  SetIni("Generator", "FrequencyStepHz", "100");
  SetRecorder("Returns", "IGenerator.GetFrequency", "1000");
  StartRecording();
  CalibrationMirror().PublishMode(mdDynamic);
  ClearDeviceCalls();
  FGenerator->SetFrequency(1250);
  EXPECT_EQ(DeviceCalls("IGenerator."),
            (Lines{"IGenerator.GetFrequency", "IGenerator.SetFrequency 1000", "IGenerator.SetFrequency 1083",
                   "IGenerator.SetFrequency 1166", "IGenerator.SetFrequency 1250"}));

  // Less than one step: the present code and the target.
  SetRecorder("Returns", "IGenerator.GetFrequency", "1250");
  ClearDeviceCalls();
  FGenerator->SetFrequency(1300);
  EXPECT_EQ(DeviceCalls("IGenerator.SetFrequency"), (Lines{"IGenerator.SetFrequency 1250", "IGenerator.SetFrequency 1300"}));
  // The code already in the controller: nothing.
  SetRecorder("Returns", "IGenerator.GetFrequency", "1250");
  ClearDeviceCalls();
  FGenerator->SetFrequency(1250);
  EXPECT_TRUE(DeviceCalls("IGenerator.SetFrequency").empty());

  // The output was still zero: the oscillation starts at the frequency
  // shown, which the controller holds already.
  ClearDeviceCalls();
  FGenerator->SetAmplitudePosition(100);
  EXPECT_EQ(DeviceCalls("IGenerator."), (Lines{"IGenerator.GetFrequency", "IGenerator.SetAmplitude 100"}));
  ClearDeviceCalls();
  FGenerator->SetAmplitudePosition(90);
  EXPECT_EQ(DeviceCalls("IGenerator."), (Lines{"IGenerator.SetAmplitude 90"}));
  FGenerator->SetAmplitudePosition(100);

  ClearDeviceCalls();
  FGenerator->RestoreOutput();
  EXPECT_EQ(DeviceCalls("IGenerator."),
            (Lines{"IGenerator.SetFrequency 1250", "IGenerator.SetAmplitude 100", "IGenerator.AutoPhase"}));
  ClearDeviceCalls();
  FGenerator->ZeroOutput();
  EXPECT_EQ(DeviceCalls("IGenerator."), (Lines{"IGenerator.SetFrequency 0", "IGenerator.SetAmplitude 0"}));
}

TEST_F(GeneratorForm, SettingsAndTheirDefaults) {
  SetIni("Generator", "FrequencyStepHz", "0");
  SetIni("Generator", "AutoPhase", "0");
  SetIni("Generator", "AutoFrequency", "1");
  SetIni("Generator", "Phase", "45");
  StartRecording();
  EXPECT_DOUBLE_EQ(FGenerator->FrequencyStepHz, 15001.6);
  EXPECT_EQ(FGenerator->Amplitude, 51);
  EXPECT_EQ(FGenerator->Phase, 45);
  EXPECT_TRUE(FGenerator->AutoFrequency());
  EXPECT_TRUE(Called("IGenerator.AutoFrequency"));
  EXPECT_EQ(FGenerator->TBFrequency->maximum(), 3000320);
  EXPECT_EQ(FGenerator->TBFrequency->tickInterval(), 150016);
  EXPECT_EQ(FGenerator->TBPhase->pageStep(), 9);

  FGenerator->SetFrequency(1234.5f);
  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  // Never written back: the stored 0 stays.
  EXPECT_EQ(file.ReadFloat("Generator", "FrequencyStepHz", -1), 0);
  EXPECT_NEAR(file.ReadFloat("Generator", "Frequency", 0), 1234.5, 1e-3);
  EXPECT_EQ(file.ReadInteger("Generator", "Phase", 0), 45);
  EXPECT_FALSE(file.ReadBool("Generator", "AutoPhase", true));
}

// Stored values where the sliders stand when the panel is made (the top of
// each range) are kept, shown and sent like any other.
TEST_F(GeneratorForm, StoredValuesAtTheTopOfTheirRangesAreKeptShownAndSent) {
  SetIni("Main", "ModeAFM", "1");
  SetIni("Generator", "Amplitude", "1023");
  SetIni("Generator", "Frequency", "300032");
  SetIni("Generator", "Phase", "360");
  StartRecording();
  const std::string dot(1, platform::DecimalSeparator());
  EXPECT_EQ(FGenerator->Amplitude, 1023);
  EXPECT_EQ(FGenerator->EDAmplitude->text(), "1023");
  EXPECT_FLOAT_EQ(FGenerator->Frequency, 300032.0f);
  EXPECT_EQ(FGenerator->EDFrequency->text().toStdString(), "300032" + dot + "0");
  EXPECT_EQ(FGenerator->Phase, 360);
  EXPECT_EQ(FGenerator->EDPhase->text(), "360");
  EXPECT_TRUE(Called("IGenerator.SetAmplitude 1023"));
  EXPECT_TRUE(Called("IGenerator.SetPhase 4095"));
  EXPECT_EQ(LastCall("IGenerator.SetFrequency"), "IGenerator.SetFrequency 300032");
  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_EQ(file.ReadInteger("Generator", "Amplitude", 0), 1023);
  EXPECT_NEAR(file.ReadFloat("Generator", "Frequency", 0), 300032, 1e-3);
}

// Started in the dynamic mode on a controller that holds the stored
// frequency already, the panel drives it there and nowhere else: no walk
// down to the frequency the panel held before its settings were read.
TEST_F(GeneratorForm, AStartInTheDynamicModeOscillatesOnlyAtTheStoredFrequency) {
  SetIni("Main", "ModeAFM", "1");
  SetIni("Generator", "Frequency", "150000");
  SetIni("Generator", "FrequencyStepHz", "10000");
  SetRecorder("Returns", "IGenerator.GetFrequency", "150000");
  StartRecording();
  ASSERT_TRUE(Called("IGenerator.SetAmplitude 51"));
  for (const std::string& call : DeviceCalls("IGenerator.SetFrequency"))
    EXPECT_EQ(call, "IGenerator.SetFrequency 150000");
}

TEST_F(GeneratorForm, EditsFilterKeysAndTakeTheirValue) {
  StartRecording();
  QLineEdit* amplitude = FGenerator->EDAmplitude;
  amplitude->clear();
  QTest::keyClicks(amplitude, "1a2.,");
  EXPECT_EQ(amplitude->text(), "12");
  QTest::keyClick(amplitude, Qt::Key_Return);
  EXPECT_EQ(FGenerator->Amplitude, 12);
  EXPECT_EQ(amplitude->selectedText(), "12");
  // What does not convert asks for -1, the bottom of the range.
  amplitude->selectAll();
  QTest::keyClick(amplitude, Qt::Key_Backspace);
  QTest::keyClick(amplitude, Qt::Key_Return);
  EXPECT_EQ(FGenerator->TBAmplitude->value(), FGenerator->TBAmplitude->maximum());

  QLineEdit* frequency = FGenerator->EDFrequency;
  frequency->clear();
  QTest::keyClicks(frequency, "12x3");
  EXPECT_EQ(frequency->text(), "123");
  QTest::keyClick(frequency, Qt::Key_Return);
  EXPECT_FLOAT_EQ(FGenerator->Frequency, 123.0f);
  // A frequency finer than the slider's tenths takes the nearest tenth.
  const QString separator(platform::DecimalSeparator());
  frequency->selectAll();
  QTest::keyClicks(frequency, "1234" + separator + "56");
  QTest::keyClick(frequency, Qt::Key_Return);
  EXPECT_FLOAT_EQ(FGenerator->Frequency, 1234.6f);
  EXPECT_EQ(frequency->text(), "1234" + separator + "6");
  frequency->setText("no number");
  frequency->setModified(true);  // as typing leaves it
  FGenerator->EDFrequencyExit();
  EXPECT_FLOAT_EQ(FGenerator->Frequency, 0.0f);
}

// What the panel shows, what it sends and what it stores are one frequency,
// also with a calibration whose shown range does not start at 0 Hz: the
// controller's code is (f - MinShowFrequency) x Kf.
TEST_F(GeneratorForm, ShownSentAndStoredAreOneFrequencyAboveTheCalibratedMinimum) {
  SetIni("Calibrate", "MinShowFrequency", "50000");
  SetIni("Calibrate", "Kf", "2");
  SetIni("Generator", "Frequency", "150000.3");
  StartRecording();
  const std::string dot(1, platform::DecimalSeparator());
  // The stored frequency comes back as it was shown.
  EXPECT_EQ(FGenerator->EDFrequency->text().toStdString(), "150000" + dot + "3");
  EXPECT_FLOAT_EQ(FGenerator->Frequency, 150000.3f);

  CalibrationMirror().PublishMode(mdDynamic);
  ClearDeviceCalls();
  FGenerator->SetFrequency(150000);
  EXPECT_EQ(FGenerator->EDFrequency->text().toStdString(), "150000" + dot + "0");
  EXPECT_FLOAT_EQ(FGenerator->Frequency, 150000.0f);
  EXPECT_EQ(LastCall("IGenerator.SetFrequency"), "IGenerator.SetFrequency 200000");
  ClearDeviceCalls();
  FGenerator->RestoreOutput();
  EXPECT_EQ(DeviceCalls("IGenerator.SetFrequency"), (Lines{"IGenerator.SetFrequency 200000"}));

  // Leaving the edit, however often, adds nothing.
  SetRecorder("Returns", "IGenerator.GetFrequency", "200000");
  ClearDeviceCalls();
  QLineEdit* edit = FGenerator->EDFrequency;
  for (int i = 0; i < 3; ++i) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    FGenerator->EDFrequencyExit();
  }
  EXPECT_FLOAT_EQ(FGenerator->Frequency, 150000.0f);
  EXPECT_TRUE(DeviceCalls("IGenerator.SetFrequency").empty());

  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_NEAR(file.ReadFloat("Generator", "Frequency", 0), 150000, 1e-3);
}

// The other values count from their calibrated minimum as well: what is
// stored or typed comes back as it is, not shifted by that minimum.
TEST_F(GeneratorForm, StoredAndTypedValuesAboveTheirCalibratedMinimumShowAsTheyAre) {
  SetIni("Calibrate", "MinShowGeneratorAmplitude", "100");
  SetIni("Calibrate", "MaxShowGeneratorAmplitude", "1123");
  SetIni("Calibrate", "MinShowPhase", "-180");
  SetIni("Calibrate", "MaxShowPhase", "180");
  SetIni("Calibrate", "MinADCReduct", "1");
  SetIni("Calibrate", "MaxADCReduct", "3");
  SetIni("Generator", "Amplitude", "300");
  SetIni("Generator", "Phase", "45");
  SetIni("Generator", "Reduct", "2");
  StartRecording();
  EXPECT_EQ(FGenerator->Amplitude, 300);
  EXPECT_EQ(FGenerator->Phase, 45);
  EXPECT_EQ(FGenerator->Reduct, 2);
  EXPECT_EQ(FGenerator->EDPhase->text(), "45");

  QLineEdit* amplitude = FGenerator->EDAmplitude;
  amplitude->selectAll();
  QTest::keyClicks(amplitude, "250");
  QTest::keyClick(amplitude, Qt::Key_Return);
  EXPECT_EQ(FGenerator->Amplitude, 250);
  EXPECT_EQ(amplitude->text(), "250");
  // Text that is no number still asks for the bottom of the range.
  amplitude->selectAll();
  QTest::keyClick(amplitude, Qt::Key_Backspace);
  QTest::keyClick(amplitude, Qt::Key_Return);
  EXPECT_EQ(FGenerator->Amplitude, 100);

  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_EQ(file.ReadInteger("Generator", "Phase", 0), 45);
  EXPECT_EQ(file.ReadInteger("Generator", "Reduct", 0), 2);
}

TEST_F(GeneratorForm, AnUntouchedFrequencyEditSendsNothingAndATypedOneKeepsItsTenth) {
  StartRecording();
  CalibrationMirror().PublishMode(mdDynamic);
  const std::string dot(1, platform::DecimalSeparator());
  KvC::TKvTrackBar* slider = FGenerator->TBFrequency;
  slider->setValue(slider->maximum() - 1500003);
  QLineEdit* edit = FGenerator->EDFrequency;
  ASSERT_EQ(edit->text().toStdString(), "150000" + dot + "3");
  SetRecorder("Returns", "IGenerator.GetFrequency", "150000");
  ClearDeviceCalls();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  edit->clearFocus();
  EXPECT_EQ(edit->text().toStdString(), "150000" + dot + "3");
  EXPECT_EQ(slider->value(), slider->maximum() - 1500003);
  EXPECT_TRUE(DeviceCalls("IGenerator.").empty());

  // Typed, the tenth survives the single-precision frequency.
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, QString::fromStdString("130000" + dot + "3"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(edit->text().toStdString(), "130000" + dot + "3");
  EXPECT_EQ(slider->value(), slider->maximum() - 1300003);
  EXPECT_EQ(LastCall("IGenerator.SetFrequency"), "IGenerator.SetFrequency 130000");
}

// A figure beyond a slider's range puts the slider at its end and goes out
// as that end; typed again with the slider already there, the edit still
// shows the end's figure, after Enter and after leaving it.
TEST_F(GeneratorForm, AnEnteredFigureShowsWhatIsAppliedMovedOrNot) {
  StartRecording();
  CalibrationMirror().PublishMode(mdDynamic);
  const std::string dot(1, platform::DecimalSeparator());
  const struct {
    KvC::TKvTrackBar* slider;
    QLineEdit* edit;
    const char* typed;
    std::string shown;
    std::string sent;
  } cases[] = {
      {FGenerator->TBFrequency, FGenerator->EDFrequency, "999999", "300032" + dot + "0",
       "IGenerator.SetFrequency 300032"},
      {FGenerator->TBAmplitude, FGenerator->EDAmplitude, "9999", "1023", "IGenerator.SetAmplitude 1023"},
      {FGenerator->TBPhase, FGenerator->EDPhase, "999", "360", "IGenerator.SetPhase 4095"},
  };
  for (const auto& c : cases) {
    const std::string name = c.edit->objectName().toStdString() + " " + c.typed;
    // Away from the end: the first entry moves the slider there, the second
    // finds it there.
    c.slider->setValue((c.slider->minimum() + c.slider->maximum()) / 2);
    SetRecorder("Returns", "IGenerator.GetFrequency", "150016");
    ClearDeviceCalls();
    const std::string quantity = c.sent.substr(0, c.sent.find(' '));
    for (int pass = 0; pass < 2; ++pass) {
      c.edit->setFocus();
      c.edit->selectAll();
      QTest::keyClicks(c.edit, c.typed);
      QTest::keyClick(c.edit, Qt::Key_Return);
      EXPECT_EQ(c.edit->text().toStdString(), c.shown) << name << ", pass " << pass;
      EXPECT_EQ(LastCall(quantity), c.sent) << name << ", pass " << pass;
      c.edit->clearFocus();
      EXPECT_EQ(c.edit->text().toStdString(), c.shown) << name << ", pass " << pass;
      // The controller now holds the end.
      SetRecorder("Returns", "IGenerator.GetFrequency", "300032");
    }
  }
}

// In the Kelvin mode, which has sent frequency and amplitude 0, the figures
// the panel shows are put in force when the operator enters them as they
// stand: the edits show what is applied. An amplitude put in force there
// oscillates at the frequency shown, not at the mode's 0 Hz. Once in force
// the figures go out no more.
TEST_F(GeneratorForm, FiguresEnteredAsShownGoOutWhereTheKelvinModesZeroStands) {
  SetIni("Generator", "Frequency", "150000");
  StartRecording();
  CalibrationMirror().PublishMode(mdKelvin);
  FGenerator->ZeroOutput();
  SetRecorder("Returns", "IGenerator.GetFrequency", "0");
  ASSERT_FALSE(FGenerator->BBGetFreqSweep->isEnabled());
  auto enterAsShown = [](QLineEdit* edit) {
    edit->setFocus();
    const QString shown = edit->text();
    edit->selectAll();
    QTest::keyClicks(edit, shown);
    QTest::keyClick(edit, Qt::Key_Return);
  };
  ClearDeviceCalls();
  enterAsShown(FGenerator->EDAmplitude);
  // Walked up from the mode's 0 Hz, and only then the amplitude.
  const Lines calls = DeviceCalls("IGenerator.");
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "IGenerator.GetFrequency");
  EXPECT_EQ(calls[calls.size() - 2], "IGenerator.SetFrequency 150000");
  EXPECT_EQ(calls.back(), "IGenerator.SetAmplitude 51");
  EXPECT_EQ(DeviceCalls("IGenerator.SetAmplitude").size(), 1u);
  EXPECT_TRUE(FGenerator->BBGetFreqSweep->isEnabled());

  SetRecorder("Returns", "IGenerator.GetFrequency", "150000");
  ClearDeviceCalls();
  enterAsShown(FGenerator->EDAmplitude);
  enterAsShown(FGenerator->EDFrequency);
  EXPECT_EQ(DeviceCalls("IGenerator."), (Lines{"IGenerator.GetFrequency"}));

  // The frequency alone, entered while the output is zero, goes out too.
  FGenerator->ZeroOutput();
  SetRecorder("Returns", "IGenerator.GetFrequency", "0");
  ClearDeviceCalls();
  enterAsShown(FGenerator->EDFrequency);
  EXPECT_EQ(LastCall("IGenerator.SetFrequency"), "IGenerator.SetFrequency 150000");
  EXPECT_TRUE(DeviceCalls("IGenerator.SetAmplitude").empty());
  EXPECT_FALSE(FGenerator->BBGetFreqSweep->isEnabled());
}

// Every figure an edit of the panel can show shows whole in the panel's own
// font, with the default calibration and with wider shown ranges.
class GeneratorFigures : public GeneratorForm,
                         public ::testing::WithParamInterface<std::vector<std::pair<std::string, std::string>>> {};

TEST_P(GeneratorFigures, EveryFigureOfItsEditsShowsWhole) {
  for (const auto& [key, value] : GetParam()) SetIni("Calibrate", key, value);
  StartRecording();
  const struct {
    KvC::TKvTrackBar* slider;
    QLineEdit* edit;
  } columns[] = {{FGenerator->TBFrequency, FGenerator->EDFrequency},
                 {FGenerator->TBAmplitude, FGenerator->EDAmplitude},
                 {FGenerator->TBPhase, FGenerator->EDPhase},
                 {FGenerator->TBLeftBound, FGenerator->EDLeftBound},
                 {FGenerator->TBRightBound, FGenerator->EDRightBound}};
  for (const auto& column : columns) panels::ExpectColumnShowsWhole(column.slider, column.edit);
  // Within the panel, and apart.
  const QRect panel = FGenerator->rect();
  std::vector<QRect> edits;
  for (const auto& column : columns) {
    const QRect edit(column.edit->mapTo(FGenerator, QPoint(0, 0)), column.edit->size());
    EXPECT_TRUE(panel.contains(edit)) << column.edit->objectName().toStdString();
    for (const QRect& other : edits) EXPECT_FALSE(other.intersects(edit)) << column.edit->objectName().toStdString();
    edits.push_back(edit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calibrations, GeneratorFigures,
    ::testing::Values(std::vector<std::pair<std::string, std::string>>{},
                      std::vector<std::pair<std::string, std::string>>{{"MinShowFrequency", "10000"},
                                                                       {"MaxShowFrequency", "3000000"},
                                                                       {"MinShowPhase", "-180"},
                                                                       {"MaxShowPhase", "180"},
                                                                       {"MaxShowGeneratorAmplitude", "10000"},
                                                                       {"MaxShowLeftBound", "30000"},
                                                                       {"MaxShowRightBound", "30000"}}),
    [](const auto& info) { return std::string(info.param.empty() ? "Default" : "Wide"); });

TEST_F(GeneratorForm, TuningForkSwitchesAndTurnsRed) {
  StartRecording();
  ClearDeviceCalls();
  FGenerator->SBTuningFork->click();
  EXPECT_EQ(DeviceCalls("IGenerator."), (Lines{"IGenerator.SetTuningFork 1"}));
  EXPECT_EQ(FGenerator->SBTuningFork->palette().color(QPalette::ButtonText), QColor(Qt::red));
  FGenerator->SBTuningFork->click();
  EXPECT_EQ(LastCall("IGenerator."), "IGenerator.SetTuningFork 0");
}

}  // namespace
