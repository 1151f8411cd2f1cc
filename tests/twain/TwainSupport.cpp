/*
 * Stages the capture tests and reads back their outcome. A test writes the SANE configuration and
 * holds a CameraActionSetting, which swaps in its own program options, program folder and box
 * handler and puts them back when it ends. The window helpers look into the running program
 * through FMain and Qt's top-level widgets, pumping events until the expected windows exist.
 * MakeDib stands apart and builds bitmaps in memory from given pixels.
 */
#include "tests/twain/TwainSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "platform/Process.h"
#include "platform/Messages.h"
#include "platform/twain/Twain.h"

// SANE_CONFIG_DIR must already be set, since a std::string cannot be built from null. Both files
// are truncated, so each call replaces the earlier setup.
void WriteSaneConfig(const std::string& mode, int devices, int depth) {
  const std::string folder = std::getenv("SANE_CONFIG_DIR");
  std::ofstream(folder + "/dll.conf") << (devices > 0 ? "test\n" : "");
  std::ofstream test(folder + "/test.conf");
  test << "number_of_devices " << devices << "\nmode " << mode << "\ndepth " << depth
       << "\ntest-picture \"Color pattern\"\nresolution 50\ntl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 60.0\n";
}

QList<QMdiSubWindow*> ImageWindows() {
  QList<QMdiSubWindow*> images;
  if (!FMain) return images;
  for (QMdiSubWindow* child : FMain->MdiArea()->subWindowList())
    if (child->widget() && child->widget()->objectName() == "FTwainImage") images << child;
  return images;
}

bool WaitForImageWindows(int count) {
  return platform::PumpUntil(
      [count] {
        QCoreApplication::processEvents();
        // processEvents alone does not deliver deferred deletions, so a window already given to
        // deleteLater would still be counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ImageWindows().size() == count;
      },
      20000);
}

QWidget* SourceWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "SourceWindow" && widget->isVisible()) return widget;
  return nullptr;
}

void PressSourceButton(const char* name) {
  QWidget* window = SourceWindow();
  if (!window) return;
  if (auto* button = window->findChild<QPushButton*>(name)) button->click();
}

bool HasSeveralColours(const QImage& image) {
  if (image.isNull()) return false;
  // A QImage that is not null has at least one pixel, so this read is in range.
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != first) return true;
  return false;
}

bool SaveScreenshot(QWidget* widget, const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(folder);
  const QImage picture = widget->grab().toImage();
  picture.save(folder + "/" + name + ".png");
  return HasSeveralColours(picture);
}

std::vector<uint8_t> MakeDib(int width, int height, const std::vector<uint32_t>& rgb, bool writeSize, bool topDown,
                             uint16_t bits) {
  // Rows are rounded up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes, the last 3 of them padding.
  const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  // The 256 palette entries of an 8-bit bitmap take 1024 bytes before the pixels and stay zero.
  const size_t colours = bits == 8 ? 256 : 0;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  // A negative height marks the rows as stored top line first.
  header.biHeight = topDown ? -height : height;
  header.biPlanes = 1;
  header.biBitCount = bits;
  header.biCompression = BI_RGB;
  header.biSizeImage = writeSize ? uint32_t(stride * size_t(height)) : 0;
  header.biClrUsed = uint32_t(colours);
  std::vector<uint8_t> dib(sizeof header + colours * 4 + stride * size_t(height), 0);
  std::memcpy(dib.data(), &header, sizeof header);
  uint8_t* pixels = dib.data() + sizeof header + colours * 4;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + size_t(topDown ? y : height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const uint32_t c = rgb[size_t(y) * size_t(width) + size_t(x)];
      if (bits == 24) {
        // 0x112233 is stored as 33 22 11, blue first.
        row[3 * x] = uint8_t(c);
        row[3 * x + 1] = uint8_t(c >> 8);
        row[3 * x + 2] = uint8_t(c >> 16);
      } else {
        // At other depths the low byte is taken as the palette index.
        row[x] = uint8_t(c);
      }
    }
  }
  return dib;
}

CameraActionSetting::CameraActionSetting() {
  folder_ = (std::filesystem::temp_directory_path() / "tarnwell-camera-XXXXXX").string();
  if (!mkdtemp(folder_.data())) folder_.clear();
  // The source manager beside the program, as it is installed: a bare name
  // is found through the loading library's search path only where nothing
  // stands between it and dlopen, which a sanitizer's interception does.
  std::error_code ignored;
  std::filesystem::create_symlink(QCoreApplication::applicationDirPath().toStdString() + "/libTWAIN_32.so",
                                  folder_ + "/libTWAIN_32.so", ignored);
  platform::SetExeDirOverride(folder_ + "/");
  ProgramOptions = new TProgramOptions;
  // The handler captures this, so the destructor must put the previous one back before the object
  // goes.
  previous_ = platform::SetBoxHandler([this](const platform::BoxRequest& box) {
    boxes.push_back(box.text);
    return platform::FirstButtonAnswer(box.buttons);
  });
}

CameraActionSetting::~CameraActionSetting() {
  platform::SetBoxHandler(previous_);
  delete ProgramOptions;
  ProgramOptions = nullptr;
  platform::SetExeDirOverride("");
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}
