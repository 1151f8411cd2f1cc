// The whole road on real library code: the program's connection, the
// source manager module and SANE's test backend standing in for a camera.
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QInputDialog>
#include <QTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sane/sane.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/control/TwainImage.h"
#include "app/control/TwainWrapper.h"
#include "app/main/Main.h"
#include "app/main/OptionsFrames.h"
#include "components/KvCanvas.h"
#include "components/KvImage.h"
#include "platform/Module.h"
#include "tests/twain/TwainSupport.h"

namespace {

class SaneCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    TwainImageCount = 0;
    FMain = new TFMain;
    FMain->resize(900, 700);
    FMain->show();
  }
  void TearDown() override {
    FreeTwainWrapper();
    delete FMain;
    FMain = nullptr;
  }
  void Start(const std::string& mode, int devices = 1) {
    WriteSaneConfig(mode, devices);
    CreateTwainWrapper();
  }
  static KvC::TBitmap* Picture(QMdiSubWindow* child) {
    return static_cast<TFTwainImage*>(child->widget())->KvImage->Background();
  }
};

TEST_F(SaneCapture, FramesBecomeNumberedImageWindowsAndTheSourceClosesOnRequest) {
  Start("Color");
  ASSERT_TRUE(TwainWrapper->ManagerOpen());
  ASSERT_TRUE(TwainWrapper->StartAcquisition(3));
  EXPECT_TRUE(TwainWrapper->SourceOpen());
  EXPECT_TRUE(TwainWrapper->SourceEnabled());
  EXPECT_EQ(TwainWrapper->TransferCount(), 3);
  // A second acquisition while the source is enabled does nothing.
  EXPECT_FALSE(TwainWrapper->StartAcquisition(3));
  EXPECT_TRUE(TwainWrapper->SourceEnabled());

  ASSERT_NE(SourceWindow(), nullptr);
  EXPECT_TRUE(SaveScreenshot(SourceWindow(), "TwainSourceWindow"));
  PressSourceButton("BCapture");
  ASSERT_TRUE(WaitForImageWindows(3));
  const auto images = ImageWindows();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(images[i]->windowTitle(), QString("Image %1").arg(i + 1));
    KvC::TBitmap* picture = Picture(images[i]);
    EXPECT_EQ(picture->PixelFormat(), KvC::pf24bit);
    EXPECT_EQ(picture->Width(), 157);  // 80 mm at 50 dpi
    EXPECT_EQ(picture->Height(), 118);
    EXPECT_EQ(images[i]->widget()->size(), QSize(157, 118));
    EXPECT_TRUE(HasSeveralColours(picture->Image()));
  }
  FMain->MdiArea()->setActiveSubWindow(images[0]);
  EXPECT_TRUE(SaveScreenshot(images[0], "TwainImage"));

  // What the save writes is the picture itself, in place of an earlier file
  // of the longest name a folder holds. Named for this process: runs of the
  // suite side by side must not share it.
  std::string stem = "tarnwell-twain-image-" + std::to_string(getpid()) + "-";
  stem.resize(251, 'i');
  const std::string file = (std::filesystem::temp_directory_path() / (stem + ".bmp")).string();
  std::ofstream(file) << "earlier";
  ASSERT_TRUE(static_cast<TFTwainImage*>(images[0]->widget())->SaveToFile(file));
  KvC::TBitmap reread;
  reread.LoadFromFile(file);
  std::filesystem::remove(file);
  EXPECT_EQ(reread.Image().convertToFormat(QImage::Format_RGB32),
            Picture(images[0])->Image().convertToFormat(QImage::Format_RGB32));

  // The user closes the source's window: the source is disabled and closed.
  PressSourceButton("BClose");
  ASSERT_TRUE(platform::PumpUntil([] { return !TwainWrapper->SourceOpen(); }, 10000));
  EXPECT_FALSE(TwainWrapper->SourceEnabled());
  EXPECT_EQ(SourceWindow(), nullptr);

  // Closed windows keep their numbers; the next acquisition opens the source
  // again and takes one picture a Capture.
  FMain->MdiArea()->closeAllSubWindows();
  ASSERT_TRUE(WaitForImageWindows(0));
  ASSERT_TRUE(TwainWrapper->StartAcquisition(-1));
  EXPECT_TRUE(TwainWrapper->SourceOpen());
  EXPECT_EQ(TwainWrapper->TransferCount(), -1);
  PressSourceButton("BCapture");
  ASSERT_TRUE(WaitForImageWindows(1));
  EXPECT_EQ(ImageWindows()[0]->windowTitle(), "Image 4");
}

TEST_F(SaneCapture, TheImageIsTheDevicesFrameTheRightWayUp) {
  Start("Color");
  ASSERT_TRUE(TwainWrapper->StartAcquisition(1));
  PressSourceButton("BCapture");
  ASSERT_TRUE(WaitForImageWindows(1));
  const QImage shown = Picture(ImageWindows()[0])->Image().convertToFormat(QImage::Format_RGB888);
  // Ends the manager's SANE session, so that the test can have its own.
  FreeTwainWrapper();

  SANE_Int version = 0;
  ASSERT_EQ(sane_init(&version, nullptr), SANE_STATUS_GOOD);
  SANE_Handle device = nullptr;
  ASSERT_EQ(sane_open("test:0", &device), SANE_STATUS_GOOD);
  ASSERT_EQ(sane_start(device), SANE_STATUS_GOOD);
  SANE_Parameters p{};
  ASSERT_EQ(sane_get_parameters(device, &p), SANE_STATUS_GOOD);
  std::vector<SANE_Byte> frame;
  SANE_Byte buffer[4096];
  SANE_Int length = 0;
  while (sane_read(device, buffer, sizeof buffer, &length) == SANE_STATUS_GOOD)
    frame.insert(frame.end(), buffer, buffer + length);
  sane_cancel(device);
  sane_close(device);
  sane_exit();

  ASSERT_EQ(p.format, SANE_FRAME_RGB);
  ASSERT_EQ(shown.width(), p.pixels_per_line);
  ASSERT_EQ(shown.height(), p.lines);
  ASSERT_EQ(frame.size(), size_t(p.bytes_per_line) * size_t(p.lines));
  int differing = 0;
  for (int y = 0; y < p.lines; ++y)
    if (std::memcmp(shown.constScanLine(y), frame.data() + size_t(y) * size_t(p.bytes_per_line),
                    size_t(p.pixels_per_line) * 3) != 0)
      ++differing;
  EXPECT_EQ(differing, 0);
}

TEST_F(SaneCapture, TheSourceChosenInTheManagersListIsTheOneOpened) {
  Start("Color", 2);
  QString offered;
  QTimer::singleShot(0, [&] {
    auto* list = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(list, nullptr);
    offered = list->comboBoxItems().join("|");
    list->setTextValue(list->comboBoxItems().value(1));
    list->accept();
  });
  ASSERT_TRUE(TwainWrapper->ChooseSource());
  EXPECT_TRUE(offered.contains("(test:0)")) << offered.toStdString();
  EXPECT_TRUE(offered.contains("(test:1)")) << offered.toStdString();
  EXPECT_STREQ(TwainWrapper->SourceIdentity().ProductName, "test:1");

  ASSERT_TRUE(TwainWrapper->StartAcquisition(-1));
  EXPECT_STREQ(TwainWrapper->SourceIdentity().ProductName, "test:1");
  EXPECT_TRUE(TwainWrapper->SourceEnabled());

  // A choice cancelled keeps the source chosen before.
  QTimer::singleShot(0, [] {
    if (auto* list = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) list->reject();
  });
  EXPECT_TRUE(TwainWrapper->ChooseSource());
  EXPECT_STREQ(TwainWrapper->SourceIdentity().ProductName, "test:1");

  // A new choice while a source is open is taken at the next opening; the
  // open source is still the one that is closed.
  QTimer::singleShot(0, [] {
    auto* list = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(list, nullptr);
    list->setTextValue(list->comboBoxItems().value(0));
    list->accept();
  });
  ASSERT_TRUE(TwainWrapper->ChooseSource());
  PressSourceButton("BClose");
  ASSERT_TRUE(platform::PumpUntil([] { return !TwainWrapper->SourceOpen(); }, 10000));
  EXPECT_EQ(TwainWrapper->ReturnCode(), TWRC_SUCCESS);
  ASSERT_TRUE(TwainWrapper->StartAcquisition(-1));
  EXPECT_STREQ(TwainWrapper->SourceIdentity().ProductName, "test:0");
}

TEST_F(SaneCapture, AnEightBitSourceOpensAnEmptyImageWindow) {
  Start("Gray");
  ASSERT_TRUE(TwainWrapper->StartAcquisition(-1));
  PressSourceButton("BCapture");
  ASSERT_TRUE(WaitForImageWindows(1));
  EXPECT_EQ(ImageWindows()[0]->windowTitle(), "Image 1");
  EXPECT_TRUE(Picture(ImageWindows()[0])->Empty());
  // The source stays ready for more.
  EXPECT_TRUE(TwainWrapper->SourceEnabled());
}

TEST_F(SaneCapture, WithoutManagerOrDeviceTheProgramGoesOnAndAcquisitionFails) {
  platform::SetModuleOverride("TWAIN_32.DLL", "/nonexistent/libTWAIN_32.so");
  Start("Color");
  platform::SetModuleOverride("TWAIN_32.DLL", "");
  EXPECT_FALSE(TwainWrapper->ManagerLoaded());
  EXPECT_FALSE(TwainWrapper->StartAcquisition(-1));
  EXPECT_EQ(TwainWrapper->ReturnCode(), TWRC_FAILURE);
  FreeTwainWrapper();

  Start("Color", 0);
  EXPECT_TRUE(TwainWrapper->ManagerOpen());
  EXPECT_FALSE(TwainWrapper->StartAcquisition(-1));
  EXPECT_EQ(TwainWrapper->ConditionCode(), TWCC_NODS);
  EXPECT_FALSE(TwainWrapper->SourceKnown());
  EXPECT_FALSE(TwainWrapper->SourceOpen());
  EXPECT_FALSE(TwainWrapper->SourceEnabled());
  EXPECT_EQ(SourceWindow(), nullptr);
  EXPECT_TRUE(ImageWindows().isEmpty());
  EXPECT_NE(FMain, nullptr);
}

// The camera action with internal video says why no window opens: no
// manager, no connection or no camera or scanner behind it. A source opens
// its window and nothing is said, also when the action comes again while
// that window is up.
TEST_F(SaneCapture, TheCameraActionSaysWhenNoCameraOrScannerIsThere) {
  CameraActionSetting setting;
  const std::vector<std::string> none{"No camera or scanner was found."};
  platform::SetModuleOverride("TWAIN_32.DLL", "/nonexistent/libTWAIN_32.so");
  Start("Color");
  platform::SetModuleOverride("TWAIN_32.DLL", "");
  FMain->AVideoCamExecute();
  EXPECT_EQ(setting.boxes, none) << "without a manager";
  FreeTwainWrapper();
  setting.boxes.clear();
  FMain->AVideoCamExecute();
  EXPECT_EQ(setting.boxes, none) << "without a connection";

  Start("Color", 0);
  setting.boxes.clear();
  FMain->AVideoCamExecute();
  EXPECT_EQ(setting.boxes, none) << "without a device";
  EXPECT_EQ(SourceWindow(), nullptr);
  FreeTwainWrapper();

  Start("Color");
  setting.boxes.clear();
  FMain->AVideoCamExecute();
  ASSERT_NE(SourceWindow(), nullptr);
  // It cannot go behind the main window, where the action again would seem
  // to do nothing.
  EXPECT_TRUE(SourceWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
  FMain->AVideoCamExecute();
  EXPECT_TRUE(setting.boxes.empty()) << setting.boxes.front();
  EXPECT_TRUE(TwainWrapper->SourceEnabled());
}

// The options' Source button shows the list of sources once, and says so
// when there is none to list.
TEST_F(SaneCapture, TheSourceButtonShowsTheListOnceOrSaysThatThereIsNone) {
  CameraActionSetting setting;
  TOptionsVideoFrame page;
  int lists = 0;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* list = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
      ++lists;
      list->reject();
    }
  });
  answer.start(5);
  Start("Color", 0);
  page.BBSelectSource->click();
  EXPECT_EQ(setting.boxes, std::vector<std::string>{"No camera or scanner was found."});
  EXPECT_EQ(lists, 0);
  FreeTwainWrapper();

  Start("Color", 2);
  setting.boxes.clear();
  page.BBSelectSource->click();
  EXPECT_EQ(lists, 1);
  EXPECT_TRUE(setting.boxes.empty()) << setting.boxes.front();
}

}  // namespace
