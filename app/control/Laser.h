#pragma once
// The laser panel: laser and camera light switches, the reflected spot on the
// photodetector with its brightness, and a temporary static mode for
// adjusting the detector while the instrument works in a dynamic or Kelvin
// mode.
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;
class QToolButton;

namespace KvC {
class TKvBufferedImage;
}

class TFLaser : public QWidget {
  Q_OBJECT

 public:
  explicit TFLaser(QWidget* parent = nullptr);
  ~TFLaser() override;

  void FormCreate();
  void FormDestroy();

  // x: torsion, y: deflection signal of the status record.
  void SetValues(uint16_t x, uint16_t y, uint8_t intensity);
  void ModeChanged();
  void SendLaserState();
  void ShowModeLabel(int mode);
  // Releases "Temp. static" when it is down, bringing the controller back to
  // the program's mode (before a measurement starts).
  void EndTempStatic();

  void LoadSettings();
  void SaveSettings();

  uint16_t LastX = 0x7FFF;
  uint16_t LastY = 0x7FFF;
  uint8_t LastIntensity = 0;
  uint16_t StaticX = 0x7FFF;
  uint16_t StaticY = 0x7FFF;
  int SavedMode = 0;
  double kI = 1.0;
  uint8_t TopIntensity = 255;
  uint8_t BottomIntensity = 0;
  uint8_t IntensityPrecision = 0;
  std::string IntensityUnit;
  bool Docked = true;

  // Handlers.
  void FormDeactivate();
  void SBLaserClick() { SendLaserState(); }
  void SBCameraLightClick();
  void SBTempClick();

  KvC::TKvBufferedImage* IMSpot = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* LBX = nullptr;
  QLabel* LBY = nullptr;
  QLabel* LBI = nullptr;
  QLabel* LBSwitch = nullptr;
  QProgressBar* PBIntensity = nullptr;
  QLabel* Label2 = nullptr;
  QToolButton* SBLaser = nullptr;
  QToolButton* SBCameraLight = nullptr;
  QToolButton* SBTemp = nullptr;
  QLabel* Label3 = nullptr;
  // Whether the picture shows LBSwitch's banner.
  bool SwitchShown() const { return switchShown_; }

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The laser and the camera light exclude each other, and either may be off.
  void PressLight(QToolButton* pressed);
  void ApplyMode(int mode);

  bool switchShown_ = false;
  // Everything the spot picture was last painted from: a status record that
  // would paint the same picture leaves it alone.
  QStringList shownPicture_;
};

extern TFLaser* FLaser;
