// The feedback panel on the recording device library: what it sends, when,
// and how it keeps one set point per mode.
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/control/Calibration.h"
#include "app/control/FeedBack.h"
#include "app/control/Indicator.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "components/KvEdit.h"
#include "components/KvImage.h"
#include "components/KvTrackBar.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "tests/panels/PanelsTest.h"

namespace {

class FeedBackForm : public panels::RecordingProgram {
 protected:
  void StartRecording() {
    UseRecordingLibrary();
    Start();
    ASSERT_NE(FFeedBack, nullptr);
  }
};

TEST_F(FeedBackForm, LoadingSendsTheLoopSettingsAndTheFirstShowingTheSetPoint) {
  SetIni("Feedback", "Speed", "128");
  SetIni("Feedback", "GainCoeff", "20");
  SetIni("Feedback", "StaticReferenceLevel", "20000");
  SetIni("Feedback", "TipVoltage", "40000");
  SetIni("Feedback", "P", "7");
  SetIni("Feedback", "I", "0");
  StartRecording();
  const std::vector<std::string> calls = DeviceCalls("IFeedBack.");
  auto at = [&](const std::string& line) { return std::find(calls.begin(), calls.end(), line) - calls.begin(); };
  const auto end = static_cast<long>(calls.size());
  EXPECT_LT(at("IFeedBack.SetSpeed 128"), end);
  EXPECT_LT(at("IFeedBack.SetPropCoeff 20"), end);
  EXPECT_LT(at("IFeedBack.SetTipVoltage 40000"), end);
  EXPECT_LT(at("IFeedBack.SetPCoeff 7"), end);
  // P, I and D all go out, zeros too, although their sliders did not move.
  EXPECT_LT(at("IFeedBack.SetICoeff 0"), end);
  EXPECT_LT(at("IFeedBack.SetDCoeff 0"), end);
  // The set point only once the main window is shown, after everything else.
  const auto firstSetPoint = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.rfind("IFeedBack.SetReferenceLevel", 0) == 0;
  });
  ASSERT_NE(firstSetPoint, calls.end());
  EXPECT_GT(firstSetPoint - calls.begin(), at("IFeedBack.SetDCoeff 0"));
  EXPECT_EQ(calls.back(), "IFeedBack.SetReferenceLevel 20000");
  EXPECT_EQ(FFeedBack->ReferenceLevel, 20000);

  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_EQ(file.ReadInteger("Feedback", "Speed", 0), 128);
  EXPECT_EQ(file.ReadInteger("Feedback", "P", 0), 7);
  EXPECT_EQ(file.ReadInteger("Feedback", "TipVoltage", 0), 40000);
  EXPECT_FALSE(file.ValueExists("Feedback", "MinSSP"));
}

// Stored values where the sliders stand when the panel is made are kept,
// shown and sent like any other: a tip voltage at the top of its range
// comes back as that, not as the bottom's code of an untouched member.
TEST_F(FeedBackForm, StoredValuesWhereTheSlidersStandAreKeptShownAndSent) {
  SetIni("Feedback", "TipVoltage", "65535");
  SetIni("Feedback", "GainCoeff", "0");
  StartRecording();
  const std::string dot(1, platform::DecimalSeparator());
  EXPECT_EQ(FFeedBack->TipVoltage, 65535);
  EXPECT_EQ(FFeedBack->EDTipVoltage->text().toStdString(), "10" + dot + "00");
  EXPECT_TRUE(Called("IFeedBack.SetTipVoltage 65535"));
  EXPECT_EQ(FFeedBack->GainCoeff, 0);
  EXPECT_EQ(FFeedBack->EDGainCoeff->text(), "0");
  EXPECT_TRUE(Called("IFeedBack.SetPropCoeff 0"));
  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_EQ(file.ReadInteger("Feedback", "TipVoltage", 0), 65535);
}

TEST_F(FeedBackForm, EachModeKeepsItsOwnSetPointAndSendsItLast) {
  StartRecording();
  EXPECT_EQ(FFeedBack->ReferenceLevel, 32767);  // (0 + 65535) / 2

  CalibrationMirror().PublishMode(mdDynamic);
  FFeedBack->ApplyMode();
  EXPECT_EQ(FFeedBack->TBReferenceLevel->minimum(), 32767);
  EXPECT_EQ(LastCall("IFeedBack."), "IFeedBack.SetReferenceLevel 49151");
  FFeedBack->SetReferenceLevelPosition(60000);
  EXPECT_EQ(FFeedBack->DynamicReferenceLevel, 60000);
  EXPECT_EQ(FFeedBack->StaticReferenceLevel, 32767);

  CalibrationMirror().PublishMode(mdStatic);
  FFeedBack->ApplyMode();
  EXPECT_EQ(LastCall("IFeedBack."), "IFeedBack.SetReferenceLevel 32767");
  // Sent again even when the slider does not move.
  ClearDeviceCalls();
  FFeedBack->ApplyMode();
  EXPECT_EQ(DeviceCalls("IFeedBack."), std::vector<std::string>{"IFeedBack.SetReferenceLevel 32767"});

  CalibrationMirror().PublishMode(mdKelvin);
  FFeedBack->ApplyMode();
  EXPECT_EQ(LastCall("IFeedBack."), "IFeedBack.SetReferenceLevel 60000");

  ClearDeviceCalls();
  FFeedBack->SendAll();
  EXPECT_EQ(DeviceCalls("IFeedBack."),
            (std::vector<std::string>{"IFeedBack.SetSpeed 255", "IFeedBack.SetPropCoeff 63",
                                      "IFeedBack.SetReferenceLevel 60000", "IFeedBack.FeedbackOn"}));
}

// The reference load is an amplitude in the dynamic and Kelvin modes and a
// deflection in the static one: what the set-point edit shows and what a
// typed Rsp sends are counted from the reference of the mode's own group.
TEST_F(FeedBackForm, TheReferenceOfOneGroupOfModesIsNeverReadInTheOther) {
  StartRecording();
  ASSERT_TRUE(FIndicator && FScanProperties);
  KvC::TKvEdit* edit = FFeedBack->EDReferenceLevel;
  auto shown = [](const char* whole, const char* tenth) {
    return QString::fromStdString(whole + std::string(1, platform::DecimalSeparator()) + tenth);
  };
  auto type = [&](const char* rsp) {
    edit->setText(rsp);
    FFeedBack->EDReferenceLevelEnterValue();
    return LastCall("IFeedBack.SetReferenceLevel");
  };
  FScanProperties->SetMode(mdDynamic);
  FIndicator->SetValues(0, FFeedBack->ReferenceLevel, 50000, 0);
  FIndicator->ResetRefValue();  // 17233 above MinDSP

  // The static set point 32767 against the static reference, still the top
  // of the range; the indicator agrees.
  FScanProperties->SetMode(mdStatic);
  EXPECT_EQ(edit->text(), shown("50", "0"));
  EXPECT_EQ(FIndicator->findChild<QLabel*>("LBRefLevel")->text(), "24%");
  if (FScanProperties->HostsPage(FFeedBack)) FScanProperties->pcPropertyPages->setCurrentWidget(FFeedBack);
  testkit::SaveScreenshot(FFeedBack, "feedback-static-after-a-dynamic-reset");
  testkit::SaveScreenshot(FIndicator, "indicator-static-after-a-dynamic-reset");
  EXPECT_EQ(type("50"), "IFeedBack.SetReferenceLevel 32768");

  // Back in the dynamic mode its own reference is there: the set point 49151
  // lies 16384 above MinDSP, 4.9 % below the reference.
  FScanProperties->SetMode(mdDynamic);
  EXPECT_EQ(edit->text(), shown("4", "9"));
  EXPECT_EQ(type("50"), "IFeedBack.SetReferenceLevel 41384");
  FScanProperties->SetMode(mdKelvin);
  EXPECT_EQ(edit->text(), shown("50", "0"));

  // A group left without a reference (a reset at a load below its range)
  // shows its set point as the share of the range a typed figure is read as.
  FIndicator->SetValues(0, FFeedBack->ReferenceLevel, 1000, 0);
  FIndicator->ResetRefValue();
  FScanProperties->SetMode(mdStatic);
  FScanProperties->SetMode(mdDynamic);
  EXPECT_EQ(edit->text(), shown("26", "3"));  // 8617 of 32768
  EXPECT_EQ(type("50"), "IFeedBack.SetReferenceLevel 49151");
}

// Every set point goes out in 16 bits: a stored range with a bound beyond
// them takes that bound's default, and one whose minimum lies above its
// maximum takes both, so that the slider's ends send the range's ends and
// the other panels read the same range, instead of codes wrapped round. A
// stored set point or tip voltage beyond 16 bits takes its default too.
TEST_F(FeedBackForm, StoredRangesAndCodesBeyondSixteenBitsTakeTheirDefaults) {
  StartRecording();
  ASSERT_NE(SettingsFile, nullptr);
  KvC::TKvTrackBar* slider = FFeedBack->TBReferenceLevel;
  auto sentAt = [&](int position) {
    if (slider->value() == position)
      FFeedBack->TBReferenceLevelChange();
    else
      slider->setValue(position);
    return LastCall("IFeedBack.SetReferenceLevel");
  };
  const struct {
    TModeAFM mode;
    const char *min, *max;
    int32_t low, high;  // the range the panel then holds
  } rows[] = {
      {mdStatic, "-5", "70000", 0, 65535},      {mdStatic, "50000", "40000", 0, 65535},
      {mdStatic, "-1", "30000", 0, 30000},      {mdDynamic, "70000", "65536", 32767, 65535},
      {mdDynamic, "40000", "-3", 40000, 65535}, {mdKelvin, "45000", "44999", 32767, 65535},
      {mdKelvin, "20000", "25000", 20000, 25000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.min) + ".." + row.max);
    const std::string group = row.mode == mdStatic ? "SSP" : "DSP";
    SettingsFile->WriteString("Feedback", "Min" + group, row.min);
    SettingsFile->WriteString("Feedback", "Max" + group, row.max);
    FFeedBack->LoadSettings();
    CalibrationMirror().PublishMode(row.mode);
    FFeedBack->ApplyMode();
    EXPECT_EQ(sentAt(slider->maximum()), "IFeedBack.SetReferenceLevel " + std::to_string(row.low));
    EXPECT_EQ(sentAt(slider->minimum()), "IFeedBack.SetReferenceLevel " + std::to_string(row.high));
    EXPECT_EQ(SetPointRange(row.mode).Min, row.low);
    EXPECT_EQ(SetPointRange(row.mode).Max, row.high);
  }

  for (const auto& [key, value] : {std::pair{"MinSSP", "0"}, std::pair{"MaxSSP", "65535"},
                                   std::pair{"MinDSP", "32767"}, std::pair{"MaxDSP", "65535"},
                                   std::pair{"StaticReferenceLevel", "70000"},
                                   std::pair{"DynamicReferenceLevel", "-1"}, std::pair{"TipVoltage", "70000"}})
    SettingsFile->WriteString("Feedback", key, value);
  FFeedBack->LoadSettings();
  EXPECT_EQ(FFeedBack->StaticReferenceLevel, 32767);
  EXPECT_EQ(FFeedBack->DynamicReferenceLevel, 49151);
  EXPECT_EQ(FFeedBack->TipVoltage, 32767);
}

TEST_F(FeedBackForm, PidIsSentOnlyWhenTheMoveIsOverOrAValueEntered) {
  StartRecording();
  ClearDeviceCalls();
  FFeedBack->TBP->setValue(200);
  EXPECT_EQ(FFeedBack->EDP->text(), "55");
  EXPECT_TRUE(DeviceCalls("IFeedBack.").empty());
  QTest::keyClick(FFeedBack->TBP, Qt::Key_Down);
  EXPECT_EQ(DeviceCalls("IFeedBack."), std::vector<std::string>{"IFeedBack.SetPCoeff " + std::to_string(
                                                               255 - FFeedBack->TBP->value())});
  ClearDeviceCalls();
  FFeedBack->EDI->setText("12");
  FFeedBack->EDIEnterValue();
  EXPECT_EQ(FFeedBack->TBI->value(), 243);
  EXPECT_EQ(DeviceCalls("IFeedBack."), std::vector<std::string>{"IFeedBack.SetICoeff 12"});
}

TEST_F(FeedBackForm, EnteredSpeedsAndPercentages) {
  StartRecording();
  const struct {
    const char* text;
    int position;
    int speed;
  } speeds[] = {{"0", 1024, 1}, {"300", 316, 44}, {"230", 1, 255}, {"128", 32, 128}};
  for (const auto& row : speeds) {
    FFeedBack->EDSpeed->setText(row.text);
    FFeedBack->EDSpeedEnterValue();
    EXPECT_EQ(FFeedBack->TBSpeed->value(), row.position) << row.text;
    EXPECT_EQ(FFeedBack->Speed, row.speed) << row.text;
  }
  EXPECT_EQ(LastCall("IFeedBack.SetSpeed"), "IFeedBack.SetSpeed 128");

  // Without a reference load the percentage is not touched, but an entry
  // still moves the slider.
  ASSERT_NE(FIndicator, nullptr);
  FIndicator->StaticRefValue = 0;
  FFeedBack->EDReferenceLevel->setText("77");
  FFeedBack->SetReferenceLevelPosition(1000);
  EXPECT_EQ(FFeedBack->EDReferenceLevel->text(), "77");
  FFeedBack->EDReferenceLevel->setText("100");
  FFeedBack->EDReferenceLevelEnterValue();
  EXPECT_EQ(FFeedBack->TBReferenceLevel->value(), 0);
  EXPECT_EQ(FFeedBack->ReferenceLevel, 65535);

  FIndicator->StaticRefValue = 40000;
  FFeedBack->SetReferenceLevelPosition(10000);  // offset 10000 above the minimum 0
  EXPECT_EQ(FFeedBack->EDReferenceLevel->text().toStdString(), "75" + std::string(1, platform::DecimalSeparator()) + "0");
}

// The operator types a set point, presses Enter and moves on with Tab: the
// edit shows what was typed, and neither the Enter nor any later pass of the
// focus reads the shown value back as another set point.
TEST_F(FeedBackForm, ATypedSetPointStaysWhateverTheFocusDoes) {
  StartRecording();
  ASSERT_NE(FIndicator, nullptr);
  auto focus = [](QWidget* widget, QEvent::Type type) {
    QFocusEvent event(type, Qt::TabFocusReason);
    QCoreApplication::sendEvent(widget, &event);
  };
  const std::string separator(1, platform::DecimalSeparator());
  const struct {
    TModeAFM mode;
    uint16_t refValue;
    int typed;
  } cases[] = {{mdStatic, 0xFFFF, 30}, {mdStatic, 40000, 70}, {mdDynamic, 20000, 30}, {mdKelvin, 30000, 70}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.mode) + "/" + std::to_string(c.refValue);
    CalibrationMirror().PublishMode(c.mode);
    FFeedBack->ApplyMode();
    (c.mode == mdStatic ? FIndicator->StaticRefValue : FIndicator->DynamicRefValue) = c.refValue;
    KvC::TKvEdit* edit = FFeedBack->EDReferenceLevel;
    focus(edit, QEvent::FocusIn);
    edit->selectAll();
    QTest::keyClicks(edit, QString::number(c.typed));
    QTest::keyClick(edit, Qt::Key_Return);
    const std::string shown = std::to_string(c.typed) + separator + "0";
    EXPECT_EQ(edit->text().toStdString(), shown) << name;
    const int min = FFeedBack->TBReferenceLevel->minimum();
    const uint16_t code = FFeedBack->ReferenceLevel;
    // The code nearest to the typed Rsp: 70 against 40000 lies 12000 above
    // the minimum, not 11999 as the product, a hair short, truncates to.
    EXPECT_LE(std::abs(code - (min + (100 - c.typed) * c.refValue / 100.0)), 0.5) << name;
    EXPECT_EQ(LastCall("IFeedBack.SetReferenceLevel"), "IFeedBack.SetReferenceLevel " + std::to_string(code)) << name;

    ClearDeviceCalls();
    for (int pass = 0; pass < 3; ++pass) {
      focus(edit, QEvent::FocusOut);
      focus(edit, QEvent::FocusIn);
    }
    focus(edit, QEvent::FocusOut);
    EXPECT_TRUE(DeviceCalls("IFeedBack.").empty()) << name;
    EXPECT_EQ(FFeedBack->ReferenceLevel, code) << name;
    EXPECT_EQ(edit->text().toStdString(), shown) << name;
  }
}

// A typed tip voltage goes out as the code nearest to it and is shown as
// that code's voltage; typing the shown voltage again moves nothing.
TEST_F(FeedBackForm, ATypedTipVoltageGoesOutAsTheNearestCode) {
  SetIni("Calibrate", "MaxADCTipVoltage", "1023");  // 51.15 codes per volt over -10..10 V
  StartRecording();
  const struct {
    const char* typed;
    int code;
    const char* shown;
  } cases[] = {
      {"1.10", 568, "1.10"},    // 567.77 codes
      {"3.33", 682, "3.33"},    // 681.83 codes
      {"2.37", 633, "2.38"},    // 632.73 codes; 633 stands for 2.3754 V
  };
  KvC::TKvEdit* edit = FFeedBack->EDTipVoltage;
  auto type = [edit](const std::string& text) {
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdString(text));
    QTest::keyClick(edit, Qt::Key_Return);
  };
  for (const auto& c : cases) {
    std::string shown = c.shown;
    std::replace(shown.begin(), shown.end(), '.', platform::DecimalSeparator());
    type(c.typed);
    EXPECT_EQ(FFeedBack->TipVoltage, c.code) << c.typed;
    EXPECT_EQ(LastCall("IFeedBack.SetTipVoltage"), "IFeedBack.SetTipVoltage " + std::to_string(c.code)) << c.typed;
    EXPECT_EQ(edit->text().toStdString(), shown) << c.typed;
    ClearDeviceCalls();
    type(shown);
    EXPECT_EQ(FFeedBack->TipVoltage, c.code) << c.typed;
    EXPECT_TRUE(DeviceCalls("IFeedBack.").empty()) << c.typed;
    EXPECT_EQ(edit->text().toStdString(), shown) << c.typed;
  }
}

// A figure beyond a slider's range puts the slider at its end and goes out
// as that end; typed again with the slider already there, the edit still
// shows the end's figure, after Enter and after leaving it, as it does after
// text that does not convert. Without a reference load the set point shows
// the share of the range that stands.
TEST_F(FeedBackForm, AnEnteredFigureShowsWhatIsAppliedMovedOrNot) {
  StartRecording();
  ASSERT_NE(FIndicator, nullptr);
  CalibrationMirror().PublishMode(mdDynamic);
  FFeedBack->ApplyMode();
  const std::string dot(1, platform::DecimalSeparator());
  auto leave = [](QWidget* edit) {
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &event);
  };
  const struct {
    KvC::TKvTrackBar* slider;
    KvC::TKvEdit* edit;
    uint16_t refValue;
    const char* typed;
    std::string shown;
    std::string sent;
  } cases[] = {
      {FFeedBack->TBTipVoltage, FFeedBack->EDTipVoltage, 0xFFFF, "99", "10" + dot + "00",
       "IFeedBack.SetTipVoltage 65535"},
      // The bottom of the dynamic range, 32768 codes below a reference of 65535.
      {FFeedBack->TBReferenceLevel, FFeedBack->EDReferenceLevel, 0xFFFF, "5", "50" + dot + "0",
       "IFeedBack.SetReferenceLevel 65535"},
      {FFeedBack->TBReferenceLevel, FFeedBack->EDReferenceLevel, 0, "150", "100" + dot + "0",
       "IFeedBack.SetReferenceLevel 65535"},
      {FFeedBack->TBSpeed, FFeedBack->EDSpeed, 0xFFFF, "0", "1", "IFeedBack.SetSpeed 1"},
      {FFeedBack->TBGainCoeff, FFeedBack->EDGainCoeff, 0xFFFF, "99", "63", "IFeedBack.SetPropCoeff 63"},
      {FFeedBack->TBP, FFeedBack->EDP, 0xFFFF, "999", "255", "IFeedBack.SetPCoeff 255"},
      {FFeedBack->TBD, FFeedBack->EDD, 0xFFFF, "300", "255", "IFeedBack.SetDCoeff 255"},
  };
  for (const auto& c : cases) {
    const std::string name = c.edit->objectName().toStdString() + " " + c.typed;
    FIndicator->DynamicRefValue = c.refValue;
    // Away from the end: the first entry moves the slider there, the second
    // finds it there.
    c.slider->setValue((c.slider->minimum() + c.slider->maximum()) / 2);
    ClearDeviceCalls();
    const std::string quantity = c.sent.substr(0, c.sent.find(' '));
    for (int pass = 0; pass < 2; ++pass) {
      c.edit->selectAll();
      QTest::keyClicks(c.edit, c.typed);
      QTest::keyClick(c.edit, Qt::Key_Return);
      EXPECT_EQ(c.edit->text().toStdString(), c.shown) << name << ", pass " << pass;
      EXPECT_EQ(LastCall(quantity), c.sent) << name << ", pass " << pass;
      leave(c.edit);
      EXPECT_EQ(c.edit->text().toStdString(), c.shown) << name << ", pass " << pass;
    }
  }
  // Text that does not convert is said and leaves the figure in force.
  KvC::TKvEdit* volts = FFeedBack->EDTipVoltage;
  volts->selectAll();
  QTest::keyClicks(volts, "1e");
  QTest::keyClick(volts, Qt::Key_Return);
  EXPECT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(volts->text().toStdString(), "10" + dot + "00");
}

// Every figure an edit of the panel can show shows whole in the panel's own
// font: each slider's ends and middle, the set point's Rsp also against the
// smallest reference load over the widest range, the tip voltage over a
// calibration of wider volts.
TEST_F(FeedBackForm, EveryFigureOfItsEditsShowsWhole) {
  SetIni("Calibrate", "MinShowTipVoltage", "-100");
  SetIni("Calibrate", "MaxShowTipVoltage", "100");
  StartRecording();
  ASSERT_NE(FIndicator, nullptr);
  CalibrationMirror().PublishMode(mdStatic);
  FFeedBack->ApplyMode();
  const struct {
    KvC::TKvTrackBar* slider;
    KvC::TKvEdit* edit;
  } columns[] = {{FFeedBack->TBSpeed, FFeedBack->EDSpeed},
                 {FFeedBack->TBGainCoeff, FFeedBack->EDGainCoeff},
                 {FFeedBack->TBReferenceLevel, FFeedBack->EDReferenceLevel},
                 {FFeedBack->TBTipVoltage, FFeedBack->EDTipVoltage},
                 {FFeedBack->TBP, FFeedBack->EDP},
                 {FFeedBack->TBI, FFeedBack->EDI},
                 {FFeedBack->TBD, FFeedBack->EDD}};
  for (uint16_t refValue : {uint16_t(0xFFFF), uint16_t(1), uint16_t(327)}) {
    FIndicator->StaticRefValue = refValue;
    for (const auto& column : columns) panels::ExpectColumnShowsWhole(column.slider, column.edit);
  }
  testkit::SaveScreenshot(FFeedBack, "feedback-panel-widest-figures");
}

TEST_F(FeedBackForm, CurvePickingWorksOnItsOwnCopyOfTheSamples) {
  StartRecording();
  QImage picture(236, 107, QImage::Format_RGB32);
  picture.fill(Qt::white);
  std::vector<uint16_t> samples = {30000, 35000, 40000, 45000, 50000};
  FFeedBack->SetRefLevelCurve(&picture, samples, 5, 40.0, 0.002, 5);
  EXPECT_FALSE(FFeedBack->TBSelectRefLevel->isHidden());
  EXPECT_TRUE(FFeedBack->LBNone->isHidden());
  // Nearest to the static set point 32767.
  EXPECT_EQ(FFeedBack->TBSelectRefLevel->value(), 1);
  EXPECT_EQ(FFeedBack->ReferenceLevel, 35000);
  EXPECT_EQ(LastCall("IFeedBack."), "IFeedBack.SetReferenceLevel 35000");
  // The marker: a grey line up from the bottom at x = 1 * 40 + 3.
  const QImage& shown = FFeedBack->IMCurve->Background()->Image();
  EXPECT_EQ(shown.pixelColor(43, 103), QColor(Qt::gray));

  // The spectroscopy window's buffer shrinks with its next curve.
  samples.assign(1, 0);
  samples.shrink_to_fit();
  FFeedBack->TBSelectRefLevel->setValue(4);
  EXPECT_EQ(FFeedBack->ReferenceLevel, 50000);

  // A curve that stopped early hides the selector and keeps the picture.
  const QImage before = FFeedBack->IMCurve->Background()->Image().copy();
  FFeedBack->SetRefLevelCurve(nullptr, {}, 2, 40.0, 0.002, 5);
  EXPECT_TRUE(FFeedBack->TBSelectRefLevel->isHidden());
  EXPECT_EQ(FFeedBack->IMCurve->Background()->Image(), before);
  EXPECT_EQ(FFeedBack->ReferenceLevel, 50000);
}

TEST_F(FeedBackForm, SelectorBeyondTheSamplesSnapsToTheLast) {
  StartRecording();
  QImage picture(236, 107, QImage::Format_RGB32);
  picture.fill(Qt::white);
  // Fewer samples than positions.
  FFeedBack->SetRefLevelCurve(&picture, {40000, 41000, 42000}, 3, 40.0, 0.002, 10);
  FFeedBack->TBSelectRefLevel->setValue(8);
  EXPECT_EQ(FFeedBack->TBSelectRefLevel->value(), 2);
  EXPECT_EQ(FFeedBack->ReferenceLevel, 42000);
}

TEST_F(FeedBackForm, WithoutAFeedbackObjectThePanelStaysClosedAndSilent) {
  UseRecordingLibrary();
  SetRecorder("Recorder", "Missing", "FeedBack");
  SetIni("Feedback", "Speed", "128");
  SetIni("Feedback", "GainCoeff", "20");
  SetIni("Feedback", "StaticReferenceLevel", "20000");
  SetIni("Feedback", "TipVoltage", "40000");
  SetIni("Feedback", "P", "7");
  Start();
  ASSERT_NE(FFeedBack, nullptr);
  EXPECT_FALSE(FFeedBack->isVisible());
  FFeedBack->SendAll();
  FFeedBack->SetReferenceLevelPosition(100);
  EXPECT_TRUE(DeviceCalls("IFeedBack.").empty());

  // A panel that loaded nothing writes nothing: the stored loop settings are
  // there for the next start with the instrument.
  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_EQ(file.ReadInteger("Feedback", "Speed", -1), 128);
  EXPECT_EQ(file.ReadInteger("Feedback", "GainCoeff", -1), 20);
  EXPECT_EQ(file.ReadInteger("Feedback", "StaticReferenceLevel", -1), 20000);
  EXPECT_EQ(file.ReadInteger("Feedback", "TipVoltage", -1), 40000);
  EXPECT_EQ(file.ReadInteger("Feedback", "P", -1), 7);
  EXPECT_FALSE(file.ValueExists("Feedback", "DynamicReferenceLevel"));
  EXPECT_FALSE(file.ValueExists("Feedback", "Show"));
}

}  // namespace
