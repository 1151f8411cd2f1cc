// The multilayer scan inside the whole program on the simulated controller.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QToolButton>
#include <QDialog>
#include <QFileDialog>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "app/data/AFMData.h"
#include "app/control/FeedBack.h"
#include "app/control/Indicator.h"
#include "app/control/Laser.h"
#include "app/control/Movement.h"
#include "app/control/ScanProperties.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "app/measure/TomographyParam.h"
#include "app/measure/View2D.h"
#include "app/measure/ViewTomography.h"
#include "components/KvChart.h"
#include "components/KvChartLineSeries.h"
#include "components/KvEdit.h"
#include "components/KvMatrixImage.h"
#include "components/KvPaletteBar.h"
#include "device/KelvoInterfaces.h"
#include "platform/Convert.h"
#include "platform/Messages.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/SimRegisterLog.h"

namespace fs = std::filesystem;

namespace {

// The feedback's set-point register in the shipped kelvo.ini.
constexpr uint8_t kSetPointPort = 22;

class MultilayerViewer : public testkit::ProgramFixture {
 protected:
  void SetUp() override {
    testkit::ProgramFixture::SetUp();
    SetIni("Movement", "NumPointX", "16");
  }

  static bool Approach() {
    if (HwLaser == nullptr || HwFeedBack == nullptr || HwDrives == nullptr) return false;
    if (!HwLaser->LaserOn() || !HwFeedBack->FeedbackOn() || !HwDrives->AutoMove(1, 49151)) return false;
    const bool reached = testkit::WaitUntil([] {
      const uint16_t state = HwDrives->GetAutoApproachStatus();
      return state == 2 || state == 3;
    });
    return HwDrives->AutoMove(0, 65535) && reached;
  }

  // Runs the main window's multilayer action with the dialog's edits set.
  static TFViewTomography* Run(const char* start, const char* end, const char* layers) {
    testkit::OnNextModal([=](QDialog* d) {
      auto* dialog = static_cast<TFTomographyParam*>(d);
      dialog->EDStartRsp->setText(start);
      dialog->EDEndRsp->setText(end);
      dialog->EDNumLayers->setText(layers);
      dialog->accept();
    });
    FMain->ATomographyExecute();
    return qobject_cast<TFViewTomography*>(FMain->ViewTomography);
  }

  // A run of `layers` from Rsp 1 to 0.5 on the recording library, whose
  // run-in moves arrive at once, to its end.
  TFViewTomography* RecordedRun(const char* layers) {
    UseRecordingLibrary();
    SetRecorder("Returns", "IScanning.GetPosOk", "1");
    Start();
    TFViewTomography* viewer = Run("1", "0.5", layers);
    if (viewer) EXPECT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
    return viewer;
  }

  // The viewer's Save with `list` chosen, past the dialog's own overwrite
  // question as the operator's yes.
  static void SaveList(TFViewTomography* viewer, const std::string& list) {
    testkit::OnNextModal([&](QDialog* dialog) {
      qobject_cast<QFileDialog*>(dialog)->selectFile(QString::fromStdString(list));
      dialog->QDialog::accept();
    });
    viewer->Save();
  }
};

double MeanOf(TSPMData& channel, int rows) {
  TChannelLock lock(channel);
  double sum = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < channel.Width(); ++x) sum += channel.Value(y, x);
  return sum / (rows * channel.Width());
}

}  // namespace

// Without a temporary folder no layer goes into the container: one box says
// so, and the next run opens a window of its own rather than replacing the
// layers that only this one holds.
TEST_F(MultilayerViewer, LayersTheContainerCannotTakeAreSaidOnceAndKeepTheirWindow) {
  std::ofstream(Folder() + "Temp") << "in the way";
  Start();
  ASSERT_TRUE(ProgramOptions->SingleObjectData);
  ASSERT_TRUE(Approach());
  ClearBoxes();
  TFViewTomography* first = Run("0.9", "0.5", "3");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return first->Idle && FMain->Task == taskNone; }, 60000));
  const std::vector<std::string> notKept = {"Complete!",
                                            "Couldn't put the result into the container: it has no temporary folder."};
  EXPECT_EQ(BoxTexts(), notKept);
  ClearBoxes();
  TFViewTomography* second = Run("0.9", "0.5", "2");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  ASSERT_TRUE(testkit::WaitUntil([&] { return second->Idle && FMain->Task == taskNone; }, 60000));
  EXPECT_EQ(BoxTexts(), notKept);
  EXPECT_EQ(first->Layers.size(), 3u);
}

TEST_F(MultilayerViewer, ThreeLayersRunEndToEndWithViewsProfilesContainerAndList) {
  Start();
  ASSERT_TRUE(Approach());
  TFViewTomography* viewer = Run("0.9", "0.5", "3");
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(FMain->Task, taskTomography);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Complete!"});
  ASSERT_EQ(viewer->Layers.size(), 3u);
  // Reference 65535 (no reset yet): the first and the last layer's codes.
  EXPECT_EQ(viewer->StartSetPoint, 58981);
  EXPECT_EQ(viewer->EndSetPoint, 32768);  // 32767.5, half up
  EXPECT_EQ(viewer->Line, 15);
  EXPECT_EQ(viewer->ProgressBar->value(), viewer->ProgressBar->maximum());
  // One container item per layer.
  EXPECT_EQ(FMain->Container->LVCont->count(), 3);

  // The layers were measured at different set points.
  double means[3];
  for (int i = 0; i < 3; ++i) {
    TSPMData* topography = viewer->Layers[i]->FindByName("Topography");
    ASSERT_NE(topography, nullptr);
    means[i] = MeanOf(*topography, 15);
  }
  EXPECT_NE(means[0], means[1]);
  EXPECT_NE(means[1], means[2]);

  // A finished run's profile at its last line cuts every layer.
  viewer->CBCurrentLayer->setCurrentIndex(2);
  viewer->CBCurrentLayerChange();
  TFViewTomographyProfile* whole = viewer->MINewProfileClick();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->KvChart->LineSeries()->Count(), 3);
  whole->parentWidget()->close();

  // Layer switch and a 2D view of layer 1; closing it takes it off the list.
  viewer->CBCurrentLayer->setCurrentIndex(1);
  viewer->CBCurrentLayerChange();
  EXPECT_EQ(viewer->CurrentLayer, 1);
  EXPECT_EQ(viewer->LBLayerRsp->text().toStdString(), "0.70");
  TFView2D* view = viewer->MINewWindowClick();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->windowTitle().toStdString(), "2D view (Topography, layer 1)");
  view->SelectLayer("7");  // not below the layer count: ignored
  view->SelectLayer("1");
  EXPECT_EQ(view->Layer, 1);
  view->SelectLayer("2");
  EXPECT_EQ(view->windowTitle().toStdString(), "2D view (Topography, layer 2)");

  // The profile: (l, 2) gives three curves, the next line's layer 0 clears.
  TFViewTomographyProfile* profile = viewer->MINewProfileClick();
  ASSERT_NE(profile, nullptr);
  profile->LineUpdate(3, 2);
  EXPECT_EQ(profile->KvChart->LineSeries()->Count(), 3);
  EXPECT_EQ(profile->KvChart->LineSeries()->GetItem(0)->GetCount(), 16);
  profile->LineUpdate(4, 0);
  EXPECT_EQ(profile->KvChart->LineSeries()->Count(), 1);
  profile->LineUpdate(4, 2);
  testkit::SaveScreenshot(profile, "tomography-profile");
  // Another channel at layer 2 replaces the old curves instead of adding.
  const std::string other = viewer->Layers[0]->Channel(1)->Name;
  profile->SelectChannel(other);
  EXPECT_EQ(profile->ChannelName, other);
  EXPECT_EQ(profile->KvChart->LineSeries()->Count(), 3);

  // Shift held: a window's height follows its width so that the image keeps
  // the matrix's proportions; without Shift any shape goes.
  const auto proportional = [](QWidget* form, const QWidget* image, const TSPMData& shown, int width) {
    QWidget* frame = form->parentWidget();
    frame->resize(width, 300);
    const int w = shown.Width(), h = shown.Height();
    EXPECT_LE(std::abs(image->height() * w - image->width() * h), w) << image->width() << "x" << image->height();
    return frame->height();
  };
  bool (*const keyboard)() = ShiftHeld;
  ShiftHeld = [] { return true; };
  ASSERT_NE(view->Shown, nullptr);
  const int narrow = proportional(view, view->IMSPM, *view->Shown, 420);
  EXPECT_GT(proportional(view, view->IMSPM, *view->Shown, 620), narrow);
  proportional(viewer, viewer->IMSPM, *viewer->Shown, 700);
  ShiftHeld = [] { return false; };
  view->parentWidget()->resize(620, 300);
  EXPECT_EQ(view->parentWidget()->height(), 300);
  ShiftHeld = keyboard;

  viewer->resize(640, 480);
  testkit::SaveScreenshot(viewer, "tomography-viewer");
  testkit::SaveScreenshot(view, "tomography-2d-view");

  view->parentWidget()->close();
  EXPECT_TRUE(viewer->Views.empty());
  profile->parentWidget()->close();
  EXPECT_TRUE(viewer->Profiles.empty());

  // The list under a ',' separator: one line per layer, files beside it.
  platform::SetDecimalSeparator(',');
  const std::string dir = (fs::path(Folder()) / "run.2").string();
  fs::create_directories(dir);
  const std::string list = dir + "/layers.lst";
  testkit::OnNextModal([&](QDialog* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr);
    files->selectFile(QString::fromStdString(list));
    static_cast<QDialog*>(files)->accept();
  });
  viewer->Save();
  std::ifstream in(list, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string base = dir + "/layers";
  EXPECT_EQ(text.str(), base + "0.spm 0,90\r\n" + base + "1.spm 0,70\r\n" + base + "2.spm 0,50\r\n");
  for (int i = 0; i < 3; ++i) EXPECT_GT(fs::file_size(base + std::to_string(i) + ".spm"), 0u) << i;
  platform::SetDecimalSeparator('.');
}

TEST_F(MultilayerViewer, LayerFilesCarryTheirRangeAndOneThatFailsIsSaidAndLeftOffTheList) {
  Start();
  ASSERT_TRUE(Approach());
  TFViewTomography* viewer = Run("0.9", "0.5", "3");
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
  ClearBoxes();

  const std::string base = Folder() + "layers";
  // A folder where layer 1's file should go: that file cannot be written.
  fs::create_directory(base + "1.spm");
  testkit::OnNextModal([&](QDialog* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr);
    files->selectFile(QString::fromStdString(base + ".lst"));
    static_cast<QDialog*>(files)->accept();
  });
  viewer->Save();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Couldn't save " + base + "1.spm"});
  std::ifstream in(base + ".lst", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), base + "0.spm 0.90\r\n" + base + "2.spm 0.50\r\n");

  // The first channel header (slot 0, the topography) holds the layer's own
  // smallest and largest value.
  for (int layer : {0, 2}) {
    TSPMData* topography = viewer->Layers[layer]->FindByIndex(0);
    ASSERT_NE(topography, nullptr);
    int32_t low = 0, high = 0;
    {
      TChannelLock lock(*topography);
      const auto [lo, hi] = std::minmax_element(topography->Values(), topography->Values() + topography->PointCount());
      low = *lo;
      high = *hi;
    }
    ASSERT_LT(low, high);
    std::ifstream file(base + std::to_string(layer) + ".spm", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    const size_t at = 224 + 56;
    ASSERT_GE(bytes.size(), at + 8);
    int32_t min = 0, max = 0;
    std::memcpy(&min, bytes.data() + at, 4);
    std::memcpy(&max, bytes.data() + at + 4, 4);
    EXPECT_EQ(min, low) << layer;
    EXPECT_EQ(max, high) << layer;
  }
}

TEST_F(MultilayerViewer, ClosingMidScanRefusesThenStopWaitsForTheWorker) {
  SetIni("Movement", "NumPointX", "128");
  Start();
  ASSERT_TRUE(Approach());
  TFViewTomography* viewer = Run("1", "0.5", "4");
  ASSERT_NE(viewer, nullptr);
  // No event has been served yet, so the run cannot have ended.
  viewer->parentWidget()->close();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Process not stopped!"});
  EXPECT_FALSE(viewer->Idle);
  // The program's end stops the run, waits for the worker and frees the view.
  Stop();
}

TEST_F(MultilayerViewer, StopEndsTheRunAsAborted) {
  SetIni("Movement", "NumPointX", "128");
  Start();
  ASSERT_TRUE(Approach());
  TFViewTomography* viewer = Run("1", "0.5", "4");
  ASSERT_NE(viewer, nullptr);
  FMain->AStopExecute();
  ASSERT_TRUE(testkit::WaitUntil([&] { return FMain->Task == taskNone; }, 60000));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Scan aborted!"});
  EXPECT_TRUE(viewer->Idle);
}

// Its size is set before it goes into its frame: the frame opens large
// enough for it (a frame sized from the viewer's hint was a strip about 205
// pixels wide, with no layer picture).
TEST_F(MultilayerViewer, OpensLargeEnoughToShowItsPicture) {
  Start();
  ASSERT_TRUE(Approach());
  TFViewTomography* viewer = Run("0.9", "0.5", "2");
  ASSERT_NE(viewer, nullptr);
  auto* frame = qobject_cast<QMdiSubWindow*>(viewer->parentWidget());
  ASSERT_NE(frame, nullptr);
  const QSize room = FMain->MdiArea()->viewport()->size();
  EXPECT_GE(frame->width(), std::min(640, room.width()));
  EXPECT_GE(frame->height(), std::min(480, room.height()));
  EXPECT_GE(viewer->IMSPM->width(), 200);
  EXPECT_GE(viewer->IMSPM->height(), 200);
  ASSERT_TRUE(testkit::WaitUntil([viewer] { return viewer->Idle; }, 120000));
}

TEST_F(MultilayerViewer, InvalidParametersAreRefused) {
  Start();
  // Rsp is a share of the reference: outside 0..1 the set point would be
  // clamped while the viewer and the list recorded the figure asked for.
  for (auto [start, end, layers] : {std::tuple{"0.5", "0.9", "3"}, std::tuple{"1", "0.5", "1"},
                                    std::tuple{"x", "0.5", "3"}, std::tuple{"1.5", "0.5", "3"},
                                    std::tuple{"0.9", "-0.5", "3"}}) {
    ClearBoxes();
    EXPECT_EQ(Run(start, end, layers), nullptr);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Invalid parameters"}) << start << end << layers;
    EXPECT_EQ(FMain->Task, taskNone);
  }
}

TEST_F(MultilayerViewer, ScanArgumentsReachTheLibrary) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");  // the run-in's moves arrive at once
  SetIni("Movement", "Pattern", "1");
  Start();
  ClearDeviceCalls();
  TFViewTomography* viewer = Run("0.9", "0.5", "5");
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle; }, 60000));
  std::vector<std::string> scans;
  bool feedbackOn = false;
  for (const std::string& call : DeviceCalls()) {
    if (call.rfind("IScanning.ScanTomography", 0) == 0) scans.push_back(call);
    if (call.rfind("IFeedBack.FeedbackOn", 0) == 0) feedbackOn = true;
  }
  ASSERT_EQ(scans.size(), 1u);
  // Five layers, the whole field, 16 x 16, pattern 1, static mode, the five
  // pointer arrays, then the codes nearest to 0.9 and 0.5 of the reference
  // 65535 (58981.498 in single precision, and 32767.5, taken half up).
  EXPECT_EQ(scans[0], "IScanning.ScanTomography ptr 5 0 0 65535 65535 16 16 1 0 ptr ptr ptr ptr ptr 58981 32768");
  EXPECT_FALSE(feedbackOn);  // the layers are measured with the feedback as the operator left it
  EXPECT_EQ(viewer->LinesPerLayer, 16);
}

// Typed Rsp go out as the set points nearest to them: 0.9 of 40000 is 36000,
// although the edit's single-precision 0.9 times 40000 falls a hair short.
TEST_F(MultilayerViewer, TypedRspGoOutAsTheNearestSetPoints) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  Start();
  ASSERT_NE(FIndicator, nullptr);
  FIndicator->StaticRefValue = 40000;
  ClearDeviceCalls();
  TFViewTomography* viewer = Run("0.9", "0.5", "5");
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->StartSetPoint, 36000);
  EXPECT_EQ(viewer->EndSetPoint, 20000);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle; }, 60000));
  const std::vector<std::string> scans = DeviceCalls("IScanning.ScanTomography");
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0].substr(scans[0].size() - 12), " 36000 20000");
}

// On the simulated controller, after a reference reset in the dynamic mode
// and one in the static mode: every line is measured at the three set points
// that 0.9, 0.7 and 0.5 of the dynamic reference give above MinDSP, as the
// viewer records them, and the level of before comes back at the end.
TEST_F(MultilayerViewer, TheLayersReachTheControllerAtTheSetPointsTheyRecord) {
  Start();
  ASSERT_TRUE(FIndicator && FFeedBack && FScanProperties);
  FScanProperties->SetMode(mdDynamic);
  FIndicator->SetValues(0, 0, 50000, 0);
  FIndicator->ResetRefValue();  // 17233 above MinDSP
  FScanProperties->SetMode(mdStatic);
  FIndicator->SetValues(0, 0, 60000, 0);
  FIndicator->ResetRefValue();
  FScanProperties->SetMode(mdDynamic);
  const uint16_t before = FFeedBack->ReferenceLevel;
  testkit::SimRegisterLog log;
  log.Clear();
  TFViewTomography* viewer = Run("0.9", "0.5", "3");
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Complete!"});
  const std::vector<uint16_t> levels = log.Writes(kSetPointPort);
  ASSERT_EQ(levels.size(), 16u * 3 + 1) << ::testing::PrintToString(levels);
  for (size_t line = 0; line < 16; ++line) {
    const std::vector<uint16_t> layers(levels.begin() + 3 * line, levels.begin() + 3 * line + 3);
    EXPECT_EQ(layers, (std::vector<uint16_t>{48277, 44830, 41384})) << line;
  }
  EXPECT_EQ(levels.back(), before);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(viewer->LayerRsp(i), 0.9 - 0.2 * i, 1e-6) << i;
}

// Every layer's set point must lie in the mode's set-point range, and the
// layers must get set points of their own when their Rsp differ: otherwise
// the run is refused before it starts, with the figures, and nothing is
// sent. Each mode counts from the reference of its own group.
TEST_F(MultilayerViewer, LayersOutsideTheModesRangeOrSharingASetPointAreRefused) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  Start();
  ASSERT_TRUE(FIndicator && FFeedBack && FScanProperties);
  auto run = [&](TModeAFM mode, const char* start, const char* end, const char* layers) {
    FScanProperties->SetMode(mode);
    ClearBoxes();
    ClearDeviceCalls();
    TFViewTomography* viewer = Run(start, end, layers);
    if (viewer) EXPECT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
    const std::vector<std::string> scans = DeviceCalls("IScanning.ScanTomography");
    return scans.empty() ? std::string() : scans.back().substr(scans.back().rfind(" ptr ") + 5);
  };
  auto refused = [&](const std::string& figures) {
    EXPECT_EQ(FMain->Task, taskNone);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find(figures), std::string::npos) << BoxTexts()[0];
  };

  // The dynamic reference untouched: Rsp 1 lies 65535 above MinDSP. The box
  // is shown as the program shows it, for a look.
  const std::string separator(1, platform::DecimalSeparator());
  const std::string refusal = "Rsp 1" + separator + "00 to 0" + separator +
                              "50 give the set points 98302 to 65535, outside this mode's set-point range of 32767 "
                              "to 65535. Press \"Reset Rsp to 100%\" in this mode, or choose Rsp inside the range.";
  ShowBox(refusal);
  FScanProperties->SetMode(mdDynamic);
  ClearBoxes();
  ClearDeviceCalls();
  testkit::OnNextModal([](QDialog* d) {
    auto* dialog = static_cast<TFTomographyParam*>(d);
    dialog->EDStartRsp->setText("1");
    dialog->EDEndRsp->setText("0.5");
    dialog->EDNumLayers->setText("3");
    testkit::OnNextModal([](QDialog* box) {
      testkit::SaveScreenshot(box, "multilayer-set-points-refused");
      box->accept();
    });
    dialog->accept();
  });
  FMain->ATomographyExecute();
  EXPECT_EQ(CountCalls("IScanning.ScanTomography"), 0);
  refused(refusal);
  // In the static mode beyond a MaxSSP of 50000.
  FFeedBack->MaxSSP = 50000;
  EXPECT_EQ(run(mdStatic, "1", "0.5", "3"), "");
  refused("set points 65535 to 32768, outside this mode's set-point range of 0 to 50000");
  EXPECT_EQ(run(mdStatic, "0.75", "0.5", "3"), "49151 32768");

  // A static reference of 3 codes: 0.9 and 0.5 of it are 3 and 2, one set
  // point short of three layers, enough for two.
  FIndicator->SetValues(0, 0, 3, 0);
  FIndicator->ResetRefValue();
  EXPECT_EQ(run(mdStatic, "0.9", "0.5", "3"), "");
  refused("give the set points 3 to 2, too close for 3 layers");
  EXPECT_EQ(run(mdStatic, "0.9", "0.5", "2"), "3 2");

  // A dynamic reference of 17233 is the dynamic mode's and the Kelvin mode's
  // alone; equal Rsp are layers at one set point, as asked.
  FScanProperties->SetMode(mdDynamic);
  FIndicator->SetValues(0, 0, 50000, 0);
  FIndicator->ResetRefValue();
  EXPECT_EQ(run(mdKelvin, "1", "0.5", "3"), "50000 41384");
  EXPECT_EQ(run(mdDynamic, "0.6", "0.6", "3"), "43107 43107");
  EXPECT_EQ(run(mdStatic, "1", "0.5", "2"), "3 2");
}

TEST_F(MultilayerViewer, DialogProposesTheReferenceRatioHeldAtOne) {
  Start();
  ASSERT_NE(FFeedBack, nullptr);
  ASSERT_NE(FIndicator, nullptr);
  FIndicator->StaticRefValue = 40000;
  for (auto [level, text] : {std::pair{30000, "0.8"}, std::pair{50000, "1.0"}}) {
    FFeedBack->StaticReferenceLevel = static_cast<uint16_t>(level);
    TFTomographyParam dialog(FMain);
    EXPECT_EQ(dialog.EDStartRsp->text().toStdString(), text) << level;
    EXPECT_EQ(dialog.EDEndRsp->text().toStdString(), text) << level;
  }
  // The number of layers is remembered for the next dialog.
  {
    TFTomographyParam dialog(FMain);
    dialog.EDNumLayers->setText("7");
  }
  TFTomographyParam again(FMain);
  EXPECT_EQ(again.EDNumLayers->text().toStdString(), "7");
}

TEST_F(MultilayerViewer, AlternateShowsEachLayerAsItsLineArrives) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  Start();
  TFViewTomography* viewer = Run("1", "0.5", "3");
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle; }, 60000));
  // The recording library posts no lines: play them as the library would.
  viewer->CBSyncImage->setChecked(true);
  for (int layer : {0, 1, 2, 0}) {
    viewer->ScanLine(1, layer);
    EXPECT_EQ(viewer->CurrentLayer, layer);
    EXPECT_EQ(viewer->CBCurrentLayer->currentIndex(), layer);
    EXPECT_EQ(viewer->Shown, viewer->Layers[layer]->FindByName("Topography"));
  }
  viewer->CBSyncImage->setChecked(false);
  viewer->ScanLine(2, 1);
  EXPECT_EQ(viewer->CurrentLayer, 0);
  EXPECT_EQ(viewer->LBLayerRsp->text().toStdString(), "1.00");
}

// The offset of the mode's set-point range is part of the set point the
// layers are measured at: the proposal reproduces the current one.
TEST_F(MultilayerViewer, DialogProposesTheCurrentSetPointInEveryMode) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  Start();
  ASSERT_NE(FFeedBack, nullptr);
  ASSERT_NE(FIndicator, nullptr);
  ASSERT_NE(FScanProperties, nullptr);
  FIndicator->StaticRefValue = 20000;
  FIndicator->DynamicRefValue = 20000;
  FFeedBack->MinSSP = 0;
  FFeedBack->MinDSP = 32767;
  struct Case {
    TModeAFM mode;
    uint16_t level;
    const char* text;
  } cases[] = {{mdStatic, 12000, "0.6"}, {mdDynamic, 44767, "0.6"}, {mdKelvin, 36767, "0.2"},
               {mdDynamic, 30000, "1.0"}};
  for (const Case& c : cases) {
    FScanProperties->SetMode(c.mode);
    (c.mode == mdStatic ? FFeedBack->StaticReferenceLevel : FFeedBack->DynamicReferenceLevel) = c.level;
    TFTomographyParam dialog(FMain);
    EXPECT_EQ(dialog.EDStartRsp->text().toStdString(), c.text) << c.mode << " " << c.level;
    EXPECT_EQ(dialog.EDEndRsp->text().toStdString(), c.text) << c.mode << " " << c.level;
  }
  // "Temp. static" sends the static set point; the layers are still
  // measured in the dynamic mode, from its own.
  FScanProperties->SetMode(mdDynamic);
  FFeedBack->DynamicReferenceLevel = 44767;
  FFeedBack->StaticReferenceLevel = 12000;
  ASSERT_NE(FLaser, nullptr);
  FLaser->SBTemp->click();
  ASSERT_EQ(FFeedBack->ReferenceLevel, 12000);
  {
    TFTomographyParam dialog(FMain);
    EXPECT_EQ(dialog.EDStartRsp->text().toStdString(), "0.6");
  }
  // Run as proposed, the first layer's set point is the current one; the
  // run ends the temporary static mode first.
  testkit::OnNextModal([](QDialog* d) {
    static_cast<TFTomographyParam*>(d)->EDNumLayers->setText("2");
    d->accept();
  });
  FMain->ATomographyExecute();
  auto* viewer = qobject_cast<TFViewTomography*>(FMain->ViewTomography);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->StartSetPoint, 44767);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle; }, 60000));
}

// A run that the library refuses or loses the link on measured nothing:
// nothing goes to the container, whatever the option; a stopped run is kept
// as the option says, and only when a line of it came.
TEST_F(MultilayerViewer, ARefusedRunKeepsNothingAndAStoppedOneFollowsTheOption) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  Start();
  ASSERT_NE(ProgramOptions, nullptr);
  ProgramOptions->SaveOriginalData = true;
  SetRecorder("Returns", "IScanning.ScanTomography", "1");
  TFViewTomography* viewer = Run("1", "0.5", "3");
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
  EXPECT_EQ(CountCalls("IScanning.ScanTomography"), 1);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(FMain->Container->LVCont->count(), 0);

  SetRecorder("Returns", "IScanning.ScanTomography", "0");
  // Lasts until the library's stop, as a real scan does.
  SetRecorder("Runs", "IScanning.ScanTomography", "1");
  const struct {
    bool keep;
    int lines;
    int kept;
  } cases[] = {{true, 1, 3}, {true, 0, 0}, {false, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "keep " << c.keep << ", lines " << c.lines);
    ProgramOptions->SaveOriginalData = c.keep;
    FMain->Container->LVCont->clear();
    ClearDeviceCalls();
    ClearBoxes();
    viewer = Run("1", "0.5", "3");
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("IScanning.ScanTomography") == 1; }));
    for (int line = 0; line < c.lines; ++line) viewer->ScanLine(line, 0);
    FMain->AStopExecute();
    ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Scan aborted!"});
    EXPECT_EQ(FMain->Container->LVCont->count(), c.kept);
  }
}

// A viewer started again shows this run's read-outs from its start, none of
// the run before.
TEST_F(MultilayerViewer, ARestartedViewerShowsNothingOfTheRunBefore) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  SetRecorder("Runs", "IScanning.ScanTomography", "1");
  Start();
  ProgramOptions->SingleObjectData = true;
  auto stopped = [&](const char* start, const char* end, const char* layers, int lines) {
    ClearDeviceCalls();
    TFViewTomography* viewer = Run(start, end, layers);
    EXPECT_NE(viewer, nullptr);
    if (!viewer) return viewer;
    EXPECT_TRUE(testkit::WaitUntil([&] { return CountCalls("IScanning.ScanTomography") == 1; }));
    for (int line = 0; line < lines; ++line)
      for (int layer = 0; layer < viewer->NumLayers; ++layer) viewer->ScanLine(line, layer);
    return viewer;
  };
  TFViewTomography* viewer = stopped("0.9", "0.5", "3", 2);
  ASSERT_NE(viewer, nullptr);
  ASSERT_EQ(viewer->ProgressBar->value(), 6);
  ASSERT_EQ(viewer->PBRsp->value(), 50);
  FMain->AStopExecute();
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
  ASSERT_EQ(stopped("1", "0.2", "2", 0), viewer);
  EXPECT_EQ(viewer->ProgressBar->value(), 0);
  EXPECT_EQ(viewer->PBRsp->value(), 100);
  EXPECT_EQ(viewer->Line, 0);
  for (QLabel* label : {viewer->LBElapsedTime, viewer->LBTotalTime})
    EXPECT_EQ(label->text().toStdString(), "00:00") << label->objectName().toStdString();
  EXPECT_EQ(viewer->LBNumLayers->text().toStdString(), "2");
  EXPECT_EQ(viewer->LBLayerRsp->text().toStdString(), "1.00");
  EXPECT_EQ(viewer->CBCurrentLayer->count(), 2);
  FMain->AStopExecute();
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
}

// What the library would refuse starts nothing: no viewer, no layers, no
// task.
TEST_F(MultilayerViewer, ALineTooLongForTheControllerOpensNothing) {
  UseRecordingLibrary();
  SetIni("Movement", "NumPointX", "4681");
  Start();
  ClearDeviceCalls();
  EXPECT_EQ(Run("1", "0.5", "3"), nullptr);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find("at most 4680"), std::string::npos) << BoxTexts()[0];
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_TRUE(FMain->MdiArea()->subWindowList().isEmpty());
  EXPECT_EQ(CountCalls("IScanning.ScanTomography"), 0);
}

// A range cell the layers take their steps or scales from that does not
// convert refuses the run with the conversion's box, as the scan does:
// the layers would otherwise carry an older or a built-in scale.
TEST_F(MultilayerViewer, ACalibrationThatDoesNotConvertOpensNothing) {
  UseRecordingLibrary();
  Start();
  auto* grid = testkit::Find<QTableWidget>("SGParameters");
  ASSERT_NE(grid, nullptr);
  for (int row : {0, 1, 2, 3, 4}) {
    const QString kept = grid->item(row, 1)->text();
    grid->item(row, 1)->setText("");
    ClearBoxes();
    ClearDeviceCalls();
    EXPECT_EQ(Run("1", "0.5", "3"), nullptr) << row;
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"'' is not a valid integer value"}) << row;
    EXPECT_EQ(FMain->Task, taskNone);
    EXPECT_TRUE(FMain->MdiArea()->subWindowList().isEmpty()) << row;
    EXPECT_EQ(CountCalls("IScanning.ScanTomography"), 0);
    grid->item(row, 1)->setText(kept);
  }
}

// Save while the layers are measured is refused, as closing is; after the
// end it writes the list.
TEST_F(MultilayerViewer, SavingWaitsForTheEndOfTheRun) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  Start();
  testkit::HeldWorkers<TScanTomographyThread> hold;
  TFViewTomography* viewer = Run("1", "0.5", "3");
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return hold.Held(); }));
  // One dialog answer for both saves: the refused one must not reach it.
  const std::string list = Folder() + "after.lst";
  bool ended = false, askedEarly = false;
  testkit::OnNextModal([&](QDialog* dialog) {
    askedEarly = !ended;
    qobject_cast<QFileDialog*>(dialog)->selectFile(QString::fromStdString(list));
    dialog->QDialog::accept();
  });
  ClearBoxes();
  viewer->Save();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Process not stopped!"});
  EXPECT_FALSE(fs::exists(list));
  hold.Release();
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
  ended = true;
  viewer->Save();
  EXPECT_FALSE(askedEarly);
  EXPECT_TRUE(fs::exists(list));
}

// The real dialog gives a name typed without extension its ".lst", and asks
// about the layer files named from it as well as about the list: No leaves
// an earlier layer file as it was and writes nothing.
TEST_F(MultilayerViewer, TheDialogAsksAboutTheLayerFilesTheSaveReplaces) {
  TFViewTomography* viewer = RecordedRun("2");
  ASSERT_NE(viewer, nullptr);
  const std::string base = Folder() + "layers";
  auto saveAs = [&](const std::string& typed, int answer) {
    ClearBoxes();
    QueueAnswer(answer);
    testkit::AnswerSaveDialog(typed);
    viewer->Save();
  };
  std::ofstream(base + "1.spm") << "earlier";
  saveAs(base, platform::IDNO);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"layers1.spm already exists.\nDo you want to replace it?"});
  EXPECT_TRUE(testkit::ReadAll(base + "1.spm") == "earlier") << "replaced";
  EXPECT_FALSE(fs::exists(base + ".lst"));
  EXPECT_FALSE(fs::exists(base + "0.spm"));

  saveAs(base, platform::IDYES);
  EXPECT_EQ(testkit::ReadAll(base + ".lst"), base + "0.spm 1.00\r\n" + base + "1.spm 0.50\r\n");
  EXPECT_TRUE(testkit::ReadAll(base + "1.spm") != "earlier");

  // Saved again: one question names every file that would go.
  saveAs(base + ".lst", platform::IDNO);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"These files already exist:\nlayers.lst\nlayers0.spm\nlayers1.spm\n"
                                                 "Do you want to replace them?"});
}

// A save that writes no layer leaves an earlier list as it was: it still
// names the layer files that were written then.
TEST_F(MultilayerViewer, ASaveThatWritesNoLayerKeepsTheEarlierList) {
  TFViewTomography* viewer = RecordedRun("2");
  ASSERT_NE(viewer, nullptr);
  const std::string base = Folder() + "layers";
  auto save = [&] { SaveList(viewer, base + ".lst"); };
  auto read = [&] {
    std::ifstream in(base + ".lst", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  save();
  const std::string good = read();
  ASSERT_EQ(good, base + "0.spm 1.00\r\n" + base + "1.spm 0.50\r\n");
  // Folders where both layer files should go: neither can be written now.
  for (int i : {0, 1}) {
    fs::remove(base + std::to_string(i) + ".spm");
    fs::create_directory(base + std::to_string(i) + ".spm");
  }
  ClearBoxes();
  save();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Couldn't save " + base + "0.spm\nCouldn't save " + base + "1.spm"});
  EXPECT_EQ(read(), good);
}

// A save whose layers all fail names a few of them in its box and counts
// the others, so that the box fits the screen however many layers there are.
TEST_F(MultilayerViewer, ManyLayersThatFailAreNamedAFewAndCounted) {
  TFViewTomography* viewer = RecordedRun("12");
  ASSERT_NE(viewer, nullptr);
  const std::string base = Folder() + "layers";
  for (int i = 0; i < 12; ++i) fs::create_directory(base + std::to_string(i) + ".spm");
  ClearBoxes();
  SaveList(viewer, base + ".lst");
  std::string named;
  for (int i = 0; i < 8; ++i) named += "Couldn't save " + base + std::to_string(i) + ".spm\n";
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().back(), named + "and 4 more");
}

// A list that cannot be made writes nothing of the run; one that fails
// after the layer files were written says which files hold the run. Either
// way the box names the list.
TEST_F(MultilayerViewer, AListThatCannotBeWrittenIsNamedWithTheFilesOfTheRun) {
  TFViewTomography* viewer = RecordedRun("3");
  ASSERT_NE(viewer, nullptr);
  auto save = [&](const std::string& list) {
    ClearBoxes();
    SaveList(viewer, list);
  };
  // No file can be made there, not even by root.
  save("/proc/sys/layers.lst");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Couldn't save /proc/sys/layers.lst"});

  // A folder in the list's place: the layers are written, the list is not.
  const std::string base = Folder() + "layers";
  fs::create_directories(base + ".lst/inside");
  save(base + ".lst");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Couldn't save " + base + ".lst\nThe list was not written; the layers of "
                                                 "this run are in " + base + "0.spm to " + base + "2.spm."});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(fs::exists(base + std::to_string(i) + ".spm")) << i;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A count whose layers the memory cannot hold is refused before a layer is
// made, naming the largest count that fits, which the dialog then proposes;
// a count that fits runs. The address space is capped a little above what the
// program uses (sanitizer builds reserve too much for such a cap).
TEST_F(MultilayerViewer, TooManyLayersAreRefusedBeforeAnyIsMade) {
  SetIni("Movement", "NumPointX", "128");
  Start();
  ASSERT_TRUE(Approach());
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  rlimit saved{};
  getrlimit(RLIMIT_AS, &saved);
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_AS, &limit); }
  } restore{saved};
  rlimit capped = saved;
  capped.rlim_cur = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + (size_t{2} << 30);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);

  ClearBoxes();
  EXPECT_EQ(Run("0.9", "0.5", "5000"), nullptr);
  EXPECT_EQ(FMain->Task, taskNone);
  const std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 1u);
  int fit = 0;
  ASSERT_EQ(std::sscanf(boxes[0].c_str(), "Too many layers: at most %d", &fit), 1) << boxes[0];
  EXPECT_EQ(boxes[0], "Too many layers: at most " + std::to_string(fit) +
                          " layers of 128 x 128 points fit in the memory available.");
  // Half of the room left, at 3 channels of 128 x 128 and 64 KiB beside them.
  EXPECT_GT(fit, 2000);
  EXPECT_LT(fit, 4200);
  EXPECT_EQ(TFTomographyParam::RememberedLayers(), fit);

  ClearBoxes();
  EXPECT_EQ(Run("0.9", "0.5", std::to_string(fit + 50).c_str()), nullptr);
  EXPECT_EQ(BoxTexts().size(), 1u);
  // What the program maps grows as it runs (a thread's memory pool takes
  // its own share of the address space): a count clearly below runs.
  const int fewer = fit / 2;
  TFViewTomography* viewer = Run("0.9", "0.5", std::to_string(fewer).c_str());
  ASSERT_NE(viewer, nullptr) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(viewer->Layers.size(), static_cast<size_t>(fewer));
  FMain->AStopExecute();
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
}
#endif

// A run refused in a reused viewer leaves that viewer's layers as they were
// measured: their Rsp in the list are those of their own run.
TEST_F(MultilayerViewer, ARefusedRunInAReusedViewerKeepsTheLayersRsp) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  Start();
  ProgramOptions->SingleObjectData = true;
  TFViewTomography* viewer = Run("0.9", "0.5", "3");
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
  auto* grid = testkit::Find<QTableWidget>("SGParameters");
  ASSERT_NE(grid, nullptr);
  const QString kept = grid->item(0, 1)->text();
  grid->item(0, 1)->setText("");
  ClearBoxes();
  EXPECT_EQ(Run("1", "0.2", "2"), viewer);
  grid->item(0, 1)->setText(kept);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"'' is not a valid integer value"});
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_EQ(viewer->Layers.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(viewer->LayerRsp(i), 0.9 - 0.2 * i, 1e-6) << i;
  EXPECT_EQ(viewer->StartSetPoint, 58981);
}

// A multilayer scan on the recording library that lasts until the library's
// stop, as a real one does, ended by a lost link or by an error: failed,
// neither aborted nor complete, and nothing kept even with the originals.
TEST_F(MultilayerViewer, ARunALostLinkOrAnErrorEndedIsNeitherAbortedNorKept) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  SetRecorder("Runs", "IScanning.ScanTomography", "1");
  Start();
  ProgramOptions->SaveOriginalData = true;
  for (const bool linkLost : {true, false}) {
    SCOPED_TRACE(linkLost ? "link lost" : "error");
    SetRecorder("Throws", "IScanning.ScanTomography", linkLost ? "" : "Controller memory exhausted");
    SetRecorder("Runs", "IScanning.ScanTomography", linkLost ? "1" : "0");
    ClearDeviceCalls();
    ClearBoxes();
    TFViewTomography* viewer = Run("0.9", "0.5", "3");
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("IScanning.ScanTomography") == 1; }));
    if (linkLost) FMain->Dispatch(platform::WM_CONNECTION_INTERRUPT, 0, 0);
    ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle; }));
    EXPECT_EQ(BoxTexts(), linkLost ? std::vector<std::string>{}
                                   : std::vector<std::string>{"Controller memory exhausted"});
    EXPECT_EQ(FMain->Container->LVCont->count(), 0);
    EXPECT_EQ(FMain->Task, taskNone);
  }
}

// The program ends while the worker has entered the library's call and the
// library has not yet cleared its stop flag: the viewer's stop must reach
// the scan that then begins, or the program would wait for its last line.
TEST_F(MultilayerViewer, AStopBeforeTheLibraryBeganStillEndsTheScanWhenTheProgramEnds) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  SetRecorder("Hold", "IScanning.ScanTomography", "1");
  SetRecorder("Runs", "IScanning.ScanTomography", "1");
  Start();
  TFViewTomography* viewer = Run("0.9", "0.5", "3");
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("IScanning.ScanTomography") == 1; }));
  // Lets the library begin once the program's end has given its stop.
  std::thread release([this] {
    while (CountCalls("IScanning.Stop") == 0) std::this_thread::yield();
    SetRecorder("Hold", "IScanning.ScanTomography", "0");
  });
  Stop();
  release.join();
  EXPECT_GE(CountCalls("IScanning.Stop"), 2);
}

// The cross-layer profile follows every line of a running scan: filling a
// curve point by point must not repaint the chart for each point.
TEST_F(MultilayerViewer, AProfileLineIsOnePaintOfTheChart) {
  Start();
  TLayerArray layers;
  for (int i = 0; i < 2; ++i) {
    layers.push_back(std::make_unique<TAFMData>(64, 4));
    layers.back()->Pattern = 0;
    layers.back()->NewChannel(0, "Topography")->Pattern = 0;
  }
  TFViewTomographyProfile profile(nullptr);
  profile.ChannelName = "Topography";
  profile.SetLayers(&layers);
  profile.show();
  ASSERT_TRUE(testkit::WaitUntil([&] { return profile.isVisible(); }));
  profile.LineUpdate(1, 0);
  int paints = 0;
  profile.KvChart->OnPaint = [&paints](KvC::TObject*) { ++paints; };
  profile.LineUpdate(1, 1);
  profile.KvChart->OnPaint = nullptr;
  ASSERT_EQ(profile.KvChart->LineSeries()->Count(), 2);
  EXPECT_EQ(profile.KvChart->LineSeries()->GetItem(1)->GetCount(), 64);
  EXPECT_EQ(paints, 1);
}

// The profile's label step is a tenth of the span it shows: at its first
// showing and after every channel switch, also back to a channel shown
// before and to one whose line is flat, whose value is then labelled. A
// layer view's palette bar keeps the same rule.
TEST_F(MultilayerViewer, AProfileAndALayerViewLabelATenthOfWhatTheyShowAfterEveryChannelSwitch) {
  Start();
  struct Channel {
    const char* name;
    float zScale;
    int32_t (*value)(int layer, int x);
  } channels[] = {{"Topography", 1.0f, [](int layer, int x) { return x * 16 + layer * 100; }},
                  {"Error", 0.5f, [](int, int x) { return x % 8; }},
                  {"Flat", 2.0f, [](int, int) { return 40; }}};
  TLayerArray layers;
  for (int i = 0; i < 3; ++i) {
    layers.push_back(std::make_unique<TAFMData>(64, 4));
    layers.back()->Pattern = 0;
    for (int c = 0; c < 3; ++c) {
      TSPMData* channel = layers.back()->NewChannel(c, channels[c].name);
      channel->Pattern = 0;
      channel->XStep = 10;
      channel->ZScale = channels[c].zScale;
      TChannelLock lock(*channel);
      for (int y = 0; y < channel->Height(); ++y)
        for (int x = 0; x < channel->Width(); ++x) channel->Values()[y * channel->Width() + x] = channels[c].value(i, x);
    }
  }
  TFViewTomographyProfile profile(nullptr);
  profile.ChannelName = "Topography";
  profile.SetLayers(&layers);
  profile.show();
  ASSERT_TRUE(testkit::WaitUntil([&] { return profile.isVisible(); }));
  KvC::TKvChart* chart = profile.KvChart;
  const auto tenth = [&](const std::string& what, double low, double high) {
    SCOPED_TRACE(what);
    chart->Display();
    KvC::TKvChartAxis* left = chart->LeftAxis();
    KvC::TKvChartAxis* bottom = chart->BottomAxis();
    EXPECT_DOUBLE_EQ(bottom->Min(), 0);
    EXPECT_DOUBLE_EQ(bottom->Max(), 630);
    EXPECT_LE(left->Min(), low);
    EXPECT_GE(left->Max(), high);
    for (KvC::TKvChartAxis* axis : {left, bottom}) {
      EXPECT_DOUBLE_EQ(axis->Frequency(), (axis->Max() - axis->Min()) / 10);
      const KvC::TKvLabelList labels = KvC::BuildAxisLabels(*axis, 0, nullptr);
      // About ten: the step is cut to the labels' decimals.
      EXPECT_GE(labels.size(), 6u);
      EXPECT_LE(labels.size(), 21u);
    }
    // The flat line's value has a label of its own.
    if (low == high) {
      const KvC::TKvLabelList labels = KvC::BuildAxisLabels(*left, 0, nullptr);
      EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                              [&](const KvC::TKvChartLabelsInfo& l) { return std::fabs(l.Value - low) < 1e-6; }));
    }
  };
  // The popup's "New profile" makes every layer's curve at once.
  profile.LineUpdate(1, 2);
  tenth("first showing", 0, 63 * 16 + 200);
  profile.SelectChannel("Error");
  tenth("Error", 0, 3.5);
  profile.SelectChannel("Flat");
  tenth("Flat", 80, 80);
  testkit::SaveScreenshot(&profile, "tomography-profile-flat");
  profile.SelectChannel("Topography");
  tenth("back to Topography", 0, 63 * 16 + 200);

  // A layer view's palette bar, whose range is its channel's own, likewise.
  TFView2D view(nullptr);
  view.NumLayers = 3;
  view.Layer = 1;
  view.Line = 4;
  view.ChannelName = "Topography";
  view.SetLayers(&layers);
  view.show();
  ASSERT_TRUE(testkit::WaitUntil([&] { return view.isVisible(); }));
  view.Update();
  const auto barTenth = [&](const std::string& what, double low, double high) {
    SCOPED_TRACE(what);
    const KvC::TKvChartAxis* axis = view.KvPaletteBar->RightAxis();
    EXPECT_DOUBLE_EQ(axis->Min(), low);
    EXPECT_DOUBLE_EQ(axis->Max(), high);
    EXPECT_DOUBLE_EQ(axis->Frequency(), (high - low) / 10);
  };
  barTenth("first showing", 100, 63 * 16 + 100);
  view.SelectChannel("Error");
  barTenth("Error", 0, 3.5);
  view.SelectChannel("Flat");
  barTenth("Flat", 80, 81);  // one unit above a flat layer's value
  view.SelectChannel("Topography");
  barTenth("back to Topography", 100, 63 * 16 + 100);
}

// Each point of a finished layer in the colour of its value, in every scan
// direction: the data picture that the container's thumbnails are made of,
// what the viewer paints of it line by line (the same as one full redraw),
// and a layer view opened afterwards.
TEST_F(MultilayerViewer, AFinishedLayerShowsEveryLineInEveryScanDirection) {
  SetIni("Movement", "NumPointY", "8");
  Start();
  ASSERT_TRUE(Approach());
  // The points whose colour is not that of their value.
  const auto miscoloured = [](KvC::TKvMatrixImage* image, TSPMData& channel, int32_t min, int32_t max) {
    TChannelLock lock(channel);
    KvC::TBitmap* picture = image->GetDataBitmap();
    EXPECT_EQ(picture->Width(), channel.Width());
    EXPECT_EQ(picture->Height(), channel.Height());
    const double span = max == min ? 1.0 : static_cast<double>(max) - min;
    int wrong = 0;
    for (int y = 0; y < std::min<int>(picture->Height(), channel.Height()); ++y)
      for (int x = 0; x < std::min<int>(picture->Width(), channel.Width()); ++x) {
        uint8_t r = 0, g = 0, b = 0;
        LevelColorBytes((channel.Value(y, x) - static_cast<double>(min)) / span, r, g, b);
        // Data row 0 is the picture's top line.
        wrong += picture->Canvas()->Pixel(x, y) != KvC::RGBColor(r, g, b);
      }
    return wrong;
  };
  for (int pattern = 0; pattern < 8; ++pattern) {
    SCOPED_TRACE(pattern);
    FMovement->CBMatrixPatternChange(pattern);
    ClearBoxes();
    const int items = FMain->Container->LVCont->count();
    TFViewTomography* viewer = Run("0.9", "0.5", "2");
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Complete!"});
    ASSERT_EQ(viewer->Pattern, pattern);
    EXPECT_EQ(FMain->Container->LVCont->count(), items + 2);
    ASSERT_NE(viewer->Shown, nullptr);
    EXPECT_EQ(miscoloured(viewer->IMSPM, *viewer->Shown, viewer->Min, viewer->Max), 0);
    const QImage painted = viewer->IMSPM->grab().toImage();
    viewer->CBCurrentLayerChange();
    EXPECT_EQ(miscoloured(viewer->IMSPM, *viewer->Shown, viewer->Min, viewer->Max), 0);
    EXPECT_TRUE(painted == viewer->IMSPM->grab().toImage());
    if (pattern == 0) testkit::SaveScreenshot(viewer, "tomography-viewer-finished");
    TFView2D* view = viewer->MINewWindowClick();
    ASSERT_NE(view, nullptr);
    view->SelectLayer("1");
    ASSERT_NE(view->Shown, nullptr);
    EXPECT_EQ(miscoloured(view->IMSPM, *view->Shown, view->Min, view->Max), 0);
    view->parentWidget()->close();
  }
}

// After a stop, the profile across the layers cuts only the layers that
// measured the line: the layer the run stopped in before it reached that
// line adds no curve, and a line no layer reached leaves the frame empty.
// A finished run still cuts every layer.
TEST_F(MultilayerViewer, AStoppedRunsProfileCutsOnlyTheLayersThatMeasuredTheLine) {
  UseRecordingLibrary();
  SetRecorder("Returns", "IScanning.GetPosOk", "1");
  SetRecorder("Runs", "IScanning.ScanTomography", "1");
  Start();
  struct Case {
    int lines;      // lines every layer reported
    int extra;      // layers that also reported the next line
    int curves;     // curves of the profile at the last reported line
  };
  for (const Case c : {Case{2, 1, 1}, Case{2, 0, 3}, Case{0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.lines << " " << c.extra);
    ClearDeviceCalls();
    TFViewTomography* viewer = Run("0.9", "0.5", "3");
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("IScanning.ScanTomography") == 1; }));
    for (int line = 0; line < c.lines; ++line)
      for (int layer = 0; layer < viewer->NumLayers; ++layer) viewer->ScanLine(line, layer);
    for (int layer = 0; layer < c.extra; ++layer) viewer->ScanLine(c.lines, layer);
    FMain->AStopExecute();
    ASSERT_TRUE(testkit::WaitUntil([&] { return viewer->Idle && FMain->Task == taskNone; }, 60000));
    // The viewer shows the last layer, which is behind the line reported last.
    viewer->CBCurrentLayer->setCurrentIndex(viewer->NumLayers - 1);
    viewer->CBCurrentLayerChange();
    TFViewTomographyProfile* profile = viewer->MINewProfileClick();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->KvChart->LineSeries()->Count(), c.curves);
    profile->parentWidget()->close();
  }
}

// A worker without a scanning object cannot scan: its run fails, so that the
// viewer keeps no layer of it and calls nothing complete.
TEST(MultilayerWorker, WithoutAScanningObjectTheRunFails) {
  TScanTomographyThread thread;
  TAFMData layer(4, 4);
  layer.NewChannel(0, "Topography");
  thread.NumLayers = 1;
  thread.Layers = {&layer};
  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(thread.Failed);
  EXPECT_FALSE(layer.Channel(0)->Locked());
}
