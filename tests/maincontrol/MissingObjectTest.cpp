// A device library that could not create one of its objects (the start-up
// box said so) leaves the program running; every measurement that needs the
// missing object refuses to start with the same words, and nothing moves,
// runs, is kept or is called complete. On the recording device library.
#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <ostream>

#include "app/control/ScanProperties.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/measure/FrequencySweep.h"
#include "app/measure/SpecSet.h"
#include "app/measure/ViewAFD.h"
#include "tests/support/ProgramFixture.h"

namespace {

struct MissingCase {
  const char* name;
  const char* missing;  // the object the library cannot create
  TModeAFM mode;
  std::function<void()> start;
};

void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class MissingObject : public testkit::ProgramFixture, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingObject, TheStartIsRefusedAndNothingRunsMovesOrIsKept) {
  const MissingCase& c = GetParam();
  UseRecordingLibrary();
  SetRecorder("Recorder", "Missing", c.missing);
  Start();
  ASSERT_TRUE(FMain && FScanProperties && FSpecSet && FFrequencySweep);
  FScanProperties->SetMode(c.mode);
  // What a start that went ahead anyway would be answered with.
  FMain->AskTomographyParams = [](TFMain::TTomographyRequest& request) {
    request = {1.0, 0.5, 3};
    return true;
  };
  testkit::OnNextModal([](QDialog* dialog) {
    if (auto* afd = qobject_cast<TFAFDParam*>(dialog)) afd->BBOK1->click();
  });
  const int items = FMain->Container->LVCont->count();
  ClearBoxes();
  ClearDeviceCalls();

  c.start();
  ASSERT_TRUE(testkit::WaitUntil([] {
    return FMain->Task == taskNone && !FFrequencySweep->Sweeping() && !FSpecSet->CurveRunning();
  }));

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string("Could not create ") + c.missing + " object"});
  EXPECT_EQ(FMain->Container->LVCont->count(), items);
  for (QWidget* viewer : {FMain->ViewAFMData, FMain->ViewSpecData, FMain->ViewAFD, FMain->ViewTomography})
    EXPECT_EQ(viewer, nullptr);
  EXPECT_TRUE(FMain->AScanMatrix->isEnabled());
  EXPECT_TRUE(FFrequencySweep->PanelStart->isEnabled());
  // Nothing that moves the probe or the scanner, retunes the oscillator or
  // runs a measurement went out.
  for (const std::string& call : DeviceCalls())
    for (const char* moving : {"IScanning.", "IDrives.SetZProbe", "IDrives.SetStepCount", "IFeedBack.FeedbackOff",
                               "IGenerator.SetFrequency", "ISpectroscopy.Measure", "IAFDAnalysis.Start"})
      EXPECT_NE(call.rfind(moving, 0), 0u) << call;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, MissingObject,
    ::testing::Values(
        MissingCase{"ScanningMatrix", "Scanning", mdStatic, [] { FMain->AScanMatrix->trigger(); }},
        MissingCase{"TwoPass", "Scanning", mdDynamic, [] { FMain->ALiftScanning->trigger(); }},
        MissingCase{"START", "Scanning", mdStatic, [] { FScanProperties->BBStart->click(); }},
        MissingCase{"Multilayer", "Scanning", mdStatic, [] { FMain->ATomography->trigger(); }},
        MissingCase{"QuickCurveStatic", "Scanning", mdStatic, [] { testkit::Find<QPushButton>("SBGetCurve")->click(); }},
        MissingCase{"QuickCurveDynamic", "Generator", mdDynamic, [] { testkit::Find<QPushButton>("SBGetCurve")->click(); }},
        MissingCase{"QuickCurveWithoutDrives", "Drives", mdStatic, [] { testkit::Find<QPushButton>("SBGetCurve")->click(); }},
        MissingCase{"QuickCurveWithoutFeedBack", "FeedBack", mdStatic, [] { testkit::Find<QPushButton>("SBGetCurve")->click(); }},
        MissingCase{"SpectroscopyInPoint", "Spectroscopy", mdStatic, [] { FMain->ASpecPoint->trigger(); }},
        MissingCase{"AFD", "AFDAnalysis", mdDynamic, [] { FMain->AAFD->trigger(); }},
        MissingCase{"Sweep", "Generator", mdDynamic, [] { FFrequencySweep->BBStart->click(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
