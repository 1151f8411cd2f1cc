// The container as the operator sees it after three scans of the simulated
// controller, each handed over with its picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <algorithm>
#include <filesystem>

#include "app/data/AFMData.h"
#include "app/main/Container.h"
#include "components/KvMatrixImage.h"
#include "tests/device_scan/ScanTestSupport.h"
#include "tests/device_scan/SimulatedController.h"

namespace {

// `<build>/screenshots/<name>.png`; false when the picture is blank or of one
// colour.
bool SaveScreenshot(QWidget& widget, const std::string& name) {
  const QImage picture = widget.grab().toImage();
  if (picture.isNull()) return false;
  bool varied = false;
  const QRgb first = picture.pixel(0, 0);
  // Both loops stop at the first pixel that differs from the corner, so only a picture of one
  // colour is read to its end.
  for (int y = 0; y < picture.height() && !varied; ++y)
    for (int x = 0; x < picture.width() && !varied; ++x) varied = picture.pixel(x, y) != first;
  const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(folder);
  // Saving comes before the test of varied, so a picture of one colour is still written and can be
  // looked at.
  return picture.save(folder + "/" + QString::fromStdString(name) + ".png") && varied;
}

// Heights from dark brown to pale yellow, as a scan viewer colours them.
void Colour(const int32_t* values, std::size_t count, KvC::TKvMatrixImage& image) {
  // A particle's peak would leave the rest dark: the range spans the middle
  // 98 % of the heights.
  std::vector<int32_t> sorted(values, values + count);
  std::sort(sorted.begin(), sorted.end());
  // For 48 x 48 points, count is 2304 and the bounds are the sorted heights at 23 and 2280. The
  // minimum of 1.0 keeps a flat field from dividing by zero.
  const double low = sorted[count / 100], range = std::max(1.0, double(sorted[count - 1 - count / 100]) - low);
  // The bounds are captured by value because the image calls this after Colour has returned.
  image.OnGetValueColor = [low, range](KvC::TObject*, int, int, int value, uint8_t& r, uint8_t& g, uint8_t& b) {
    const double f = std::clamp((value - low) / range, 0.0, 1.0);
    // Green rises with the square and blue with the cube of f, so they lag behind red: f = 0 gives
    // 60, 25, 10, f = 0.5 gives 157, 76, 27 and f = 1 gives 255, 230, 150.
    r = static_cast<uint8_t>(60 + 195 * f);
    g = static_cast<uint8_t>(25 + 205 * f * f);
    b = static_cast<uint8_t>(10 + 140 * f * f * f);
  };
}

}  // namespace

TEST(ContainerScreenshot, HoldsScansOfTheSimulatedController) {
  scantest::SimulatedController sim;
  // Start returns its error as text, and an empty one means that it succeeded.
  ASSERT_EQ(sim.Start("[Simulation]\nTimeScale=0\n", {{"FreeUSBTimeAtScanning", "0"}}), "");
  ASSERT_TRUE(sim.Approach());

  const auto folder = std::filesystem::temp_directory_path() / ("container-shot-" + std::to_string(::getpid()));
  QMainWindow window;
  window.setWindowTitle("Tarnwell");
  auto* mdi = new QMdiArea;
  window.setCentralWidget(mdi);
  window.resize(760, 420);
  auto* container = new TResultContainer(&window);
  std::filesystem::create_directories(folder);
  container->TempDir = folder.string() + "/Temp/";
  ASSERT_TRUE(container->CreateTempDir());
  container->SetPanelVisible(true);
  window.show();

  // Three fields of the sample, growing smaller, as an operator zooms in.
  const int32_t n = 48;
  // Each row holds two corners, x and y of the first and then of the second, in scanner codes. The
  // sides are 57344, 32768 and 16384 codes.
  const int32_t fields[3][4] = {{4096, 4096, 61440, 61440}, {16384, 16384, 49152, 49152}, {24576, 20480, 40960, 36864}};
  KvC::TKvMatrixImage image;
  image.resize(160, 160);
  image.Loaded();
  for (const auto& field : fields) {
    scantest::Channels channels(n, n);
    ASSERT_EQ(scantest::Scan(sim.scanning.get(), sim.window, field[0], field[1], field[2], field[3], n, n, 0, mdStatic,
                             false, channels),
              0);
    platform::PumpMessages();
    TAFMData data(n, n);
    const char* names[] = {"Topography", "Deflection", "Torsion"};
    for (int k = 0; k < 3; ++k) {
      TSPMData* channel = data.NewChannel(n, n, names[k], k);
      // 20 µm of scanner over 65535 codes.
      channel->XStep = static_cast<float>((field[2] - field[0]) * 20000.0 / 65535 / n);
      // The step is in nm: the first field is 57344 * 20000 / 65535 = 17500 nm wide, or about
      // 364.6 nm for each of its 48 points.
      channel->YStep = static_cast<float>((field[3] - field[1]) * 20000.0 / 65535 / n);
      // Held while the values are written and released at the end of each turn, before AddScanItem
      // is given the data.
      TChannelLock lock(*channel);
      std::copy(channels[k], channels[k] + n * n, channel->Values());
    }
    // The colour range is taken anew from each field's topography, since the one image serves all
    // three scans.
    Colour(channels[0], static_cast<std::size_t>(n) * n, image);
    image.SetNewData(channels[0], n, n);
    // The data ends with this turn and the image is drawn over in the next, so the item must not
    // depend on either afterwards.
    ASSERT_TRUE(container->AddScanItem(data, image.GetDataBitmap()));
  }
  EXPECT_EQ(scantest::SimulatedController::boxes(), "");
  ASSERT_EQ(container->LVCont->count(), 3);
  EXPECT_EQ(container->Item(2)->Caption().substr(0, 3), "3. ");
  // The scan added last is the selected one.
  EXPECT_TRUE(container->Item(2)->isSelected());

  platform::PumpUntil([&] { return container->LVCont->isVisible(); }, 1000);
  // EXPECT lets the shutdown and the removal of the folder run even when the picture is bad.
  EXPECT_TRUE(SaveScreenshot(window, "container"));
  // The container goes first, while the folder with its temporary files still exists.
  container->Shutdown();
  std::filesystem::remove_all(folder);
}
