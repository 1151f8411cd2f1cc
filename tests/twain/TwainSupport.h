#pragma once
// What the capture tests share: the SANE test backend's configuration, the
// image windows of the main window, and pictures of windows.
#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

class QMdiSubWindow;
class QWidget;

// Writes dll.conf and test.conf into $SANE_CONFIG_DIR: the test backend
// with `devices` devices delivering frames in `mode` ("Color", "Gray") at
// `depth` bits, or no backend at all when devices is 0.
void WriteSaneConfig(const std::string& mode, int devices, int depth = 8);

QList<QMdiSubWindow*> ImageWindows();
// Pumps the platform's and Qt's queues until `count` image windows exist.
bool WaitForImageWindows(int count);
// The source's own window while it is shown, else null.
QWidget* SourceWindow();
void PressSourceButton(const char* name);

// Saves build/screenshots/<name>.png; false when the picture is blank or
// of one colour.
bool SaveScreenshot(QWidget* widget, const QString& name);
bool HasSeveralColours(const QImage& image);

// A device-independent bitmap: the header and bottom-up (or top-down) rows
// of BGR pixels padded to 4; `rgb` is given top line first.
std::vector<uint8_t> MakeDib(int width, int height, const std::vector<uint32_t>& rgb, bool writeSize = true,
                             bool topDown = false, uint16_t bits = 24);

// While it lives: the program's options in a folder of their own (internal
// video, as by default), and every box recorded and answered with its first
// button.
class CameraActionSetting {
 public:
  CameraActionSetting();
  ~CameraActionSetting();
  CameraActionSetting(const CameraActionSetting&) = delete;
  CameraActionSetting& operator=(const CameraActionSetting&) = delete;

  std::vector<std::string> boxes;

 private:
  std::string folder_;
  platform::BoxHandler previous_;
};
