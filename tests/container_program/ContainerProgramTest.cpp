// The result container inside the whole program on the simulated controller:
// scans handed over as the scan viewer does, saved and read back, and the
// temporary files gone with the program.
#include <QListWidget>
#include <QMainWindow>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/data/AFMData.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "components/KvMatrixImage.h"
#include "device/KelvoInterfaces.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "tests/support/ProgramFixture.h"

namespace fs = std::filesystem;

namespace {

class ContainerProgram : public testkit::ProgramFixture {
 protected:
  // Brings the tip to the surface as the control panel's approach does.
  static bool Approach() {
    if (HwLaser == nullptr || HwFeedBack == nullptr || HwDrives == nullptr) return false;
    if (!HwLaser->LaserOn() || !HwFeedBack->FeedbackOn() || !HwDrives->AutoMove(1, 49151)) return false;
    const bool reached = testkit::WaitUntil([] {
      const uint16_t state = HwDrives->GetAutoApproachStatus();
      return state == 2 || state == 3;
    });
    return HwDrives->AutoMove(0, 65535) && reached;
  }

  // One scan of n x n points over a field of the scanner's codes, its
  // channels in a data set and its topography in `image`, as the live viewer
  // shows it when the scan ends.
  static std::unique_ptr<TAFMData> Scan(const int32_t field[4], int32_t n, KvC::TKvMatrixImage& image) {
    std::vector<std::vector<int32_t>> buffers(10, std::vector<int32_t>(static_cast<std::size_t>(n) * n));
    HWND window = platform::CreateWindowHandle([](platform::UINT, platform::WPARAM, platform::LPARAM) {
      return platform::LRESULT{0};
    });
    const int32_t result = HwScanning->ScanMatrix(
        window, field[0], field[1], field[2], field[3], n, n, 0, mdStatic, false, buffers[0].data(),
        buffers[1].data(), buffers[2].data(), buffers[3].data(), buffers[4].data(), buffers[5].data(),
        buffers[6].data(), buffers[7].data(), buffers[8].data(), buffers[9].data(), nullptr);
    platform::PumpMessages();
    platform::DestroyWindowHandle(window);
    if (result != 0) return nullptr;
    auto data = std::make_unique<TAFMData>(n, n);
    const char* names[] = {"Topography", "Deflection", "Torsion"};
    for (int k = 0; k < 3; ++k) {
      TSPMData* channel = data->NewChannel(n, n, names[k], k);
      // 20 µm of scanner over 65535 codes.
      channel->XStep = static_cast<float>((field[2] - field[0]) * 20000.0 / 65535 / n);
      channel->YStep = static_cast<float>((field[3] - field[1]) * 20000.0 / 65535 / n);
      TChannelLock lock(*channel);
      std::copy(buffers[k].begin(), buffers[k].end(), channel->Values());
    }
    // Heights from dark brown to pale yellow over the middle 98 %.
    std::vector<int32_t> sorted = buffers[0];
    std::sort(sorted.begin(), sorted.end());
    const double low = sorted[sorted.size() / 100];
    const double range = std::max(1.0, double(sorted[sorted.size() - 1 - sorted.size() / 100]) - low);
    image.OnGetValueColor = [low, range](KvC::TObject*, int, int, int value, uint8_t& r, uint8_t& g, uint8_t& b) {
      const double f = std::clamp((value - low) / range, 0.0, 1.0);
      r = static_cast<uint8_t>(60 + 195 * f);
      g = static_cast<uint8_t>(25 + 205 * f * f);
      b = static_cast<uint8_t>(10 + 140 * f * f * f);
    };
    image.SetNewData(buffers[0].data(), n, n);
    return data;
  }
};

TEST_F(ContainerProgram, KeepsScansSavesThemAndLeavesNothingBehind) {
  SetIni("Main", "Container", "1");
  Start();
  ASSERT_NE(FMain, nullptr);
  TResultContainer* container = FMain->Container;
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(testkit::Find<QWidget>("PanelCont"), container->PanelCont);
  EXPECT_TRUE(container->PanelCont->isVisible());
  EXPECT_TRUE(container->Splitter->isVisible());
  const std::string tempDir = container->TempDir;
  ASSERT_FALSE(tempDir.empty());
  EXPECT_TRUE(fs::is_directory(tempDir));
  ASSERT_TRUE(Approach());

  const int32_t fields[3][4] = {
      {4096, 4096, 61440, 61440}, {16384, 16384, 49152, 49152}, {24576, 20480, 40960, 36864}};
  KvC::TKvMatrixImage image;
  image.resize(160, 160);
  image.Loaded();
  for (const auto& field : fields) {
    std::unique_ptr<TAFMData> data = Scan(field, 48, image);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(container->AddScanItem(*data, image.GetDataBitmap()));
  }
  ASSERT_EQ(container->LVCont->count(), 3);
  EXPECT_EQ(container->Item(0)->Caption(), "1. 17.5\xC2\xB5m x 17.5\xC2\xB5m\tNot saved");
  EXPECT_EQ(container->Item(2)->Caption(), "3. 5.0\xC2\xB5m x 5.0\xC2\xB5m\tNot saved");

  // The first scan saved as channel files reads back as it was measured.
  container->LVCont->setCurrentRow(0);
  // Through the real dialog: its second filter is the per-channel one.
  testkit::AnswerSaveDialog(Folder() + "first.spm", 2);
  container->MIContSaveClick();
  std::vector<std::string> problems;
  std::unique_ptr<TAFMData> kept = container->LoadItem(*container->Item(0)->Info(), problems);
  EXPECT_TRUE(problems.empty());
  TSPMData saved(Folder() + "first.spm_Topography.spm", 0, "Topography");
  ASSERT_EQ(saved.Width(), 48);
  {
    TChannelLock a(saved), b(*kept->Channel(0));
    EXPECT_TRUE(std::equal(saved.Values(), saved.Values() + saved.PointCount(), kept->Channel(0)->Values()));
  }
  EXPECT_EQ(container->Item(0)->Caption(), "1. 17.5\xC2\xB5m x 17.5\xC2\xB5m\tfirst.spm");
  container->LVCont->setCurrentRow(2);
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  testkit::SaveScreenshot(FMain, "container-program");

  Stop();
  EXPECT_FALSE(fs::exists(tempDir));
  EXPECT_FALSE(fs::exists(Folder() + "Temp"));
  platform::IniFile ini(Folder() + "Tarnwell.ini");
  EXPECT_TRUE(ini.ReadBool("Main", "Container", false));
  EXPECT_EQ(ini.ReadInteger("Main", "ContainerHeight", 0), 96);
}

// The end deletes the temporary files, the only copy of a result no save
// has taken: Exit asks first, once, after the running task's refusal; No
// keeps the program and every result as they are.
TEST_F(ContainerProgram, ExitAsksBeforeResultsThatNoSaveHasTakenGo) {
  Start();
  ASSERT_NE(FMain, nullptr);
  TResultContainer* container = FMain->Container;
  TAFMData data(4, 4);
  data.NewChannel(4, 4, "Topography", 0);
  ASSERT_TRUE(container->AddScanItem(data, nullptr));
  ASSERT_TRUE(container->AddScanItem(data, nullptr));
  ASSERT_TRUE(container->AddAFDItem(data, nullptr));
  const std::string file = container->Item(0)->Info()->files[0];
  int saves = 0;
  container->ExecuteSaveDialog = [&](TSaveChoice& choice) {
    choice.FileName = Folder() + "kept" + std::to_string(++saves) + ".spm";
    choice.FilterIndex = 1;
    return true;
  };
  auto closeAnswering = [&](int answer) {
    ClearBoxes();
    QueueAnswer(answer);
    FMain->AExitExecute();
    return BoxTexts();
  };

  EXPECT_EQ(closeAnswering(platform::IDNO), std::vector<std::string>{"3 results are not saved. Exit anyway?"});
  EXPECT_TRUE(FMain->isVisible());
  EXPECT_EQ(container->LVCont->count(), 3);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(Boxes().front().buttons, platform::BoxButtons::YesNo);

  // An AFD item's caption says nothing of its save, yet it counts as saved.
  container->LVCont->setCurrentRow(2);
  container->MIContSaveClick();
  container->LVCont->setCurrentRow(0);
  container->MIContSaveClick();
  EXPECT_EQ(closeAnswering(platform::IDNO), std::vector<std::string>{"1 result is not saved. Exit anyway?"});
  EXPECT_TRUE(FMain->isVisible());

  // A running task refuses first, and alone.
  FMain->Task = taskSpecPoint;
  EXPECT_EQ(closeAnswering(platform::IDYES), std::vector<std::string>{"Process not stopped!"});
  EXPECT_TRUE(FMain->isVisible());
  FMain->Task = taskNone;

  container->LVCont->setCurrentRow(1);
  container->MIContSaveClick();
  EXPECT_EQ(closeAnswering(platform::IDNO), std::vector<std::string>{});
  EXPECT_FALSE(FMain->isVisible());
  Stop();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ContainerProgram, ExitWithUnsavedResultsAnsweredYesEnds) {
  Start();
  TResultContainer* container = FMain->Container;
  TAFMData data(4, 4);
  data.NewChannel(4, 4, "Topography", 0);
  ASSERT_TRUE(container->AddScanItem(data, nullptr));
  QueueAnswer(platform::IDYES);
  // The window's own close, as the title bar's button or Alt+F4 asks it.
  FMain->close();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"1 result is not saved. Exit anyway?"});
  EXPECT_FALSE(FMain->isVisible());
}

TEST_F(ContainerProgram, UnusedContainerMakesNoFolderAndTakesNothing) {
  SetIni("Main", "UseContainer", "0");
  SetIni("Main", "Container", "1");
  Start();
  ASSERT_NE(FMain, nullptr);
  TResultContainer* container = FMain->Container;
  EXPECT_FALSE(container->UseContainer);
  EXPECT_TRUE(container->PanelCont->isVisible());
  TAFMData data(4, 4);
  data.NewChannel(4, 4, "Topography", 0);
  EXPECT_FALSE(container->AddScanItem(data, nullptr));
  EXPECT_EQ(container->LVCont->count(), 0);
  EXPECT_FALSE(fs::exists(Folder() + "Temp"));
  Stop();
  // Read at start and never written back.
  platform::IniFile ini(Folder() + "Tarnwell.ini");
  EXPECT_FALSE(ini.ReadBool("Main", "UseContainer", true));
}

}  // namespace
