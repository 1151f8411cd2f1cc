#pragma once
// The feedback panel: loop speed, proportional gain, set point, tip voltage
// and the P, I, D coefficients of the controller's feedback loop. It keeps
// one set point for the static mode and one for the dynamic and Kelvin
// modes, and lets the operator take the set point from the last quick curve.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "device/KelvoInterfaces.h"

class QGroupBox;
class QLabel;
class QFrame;

namespace KvC {
class TKvEdit;
class TKvImage;
class TKvRotateLabel;
class TKvTrackBar;
}  // namespace KvC

class TFFeedBack : public QWidget {
  Q_OBJECT

 public:
  explicit TFFeedBack(QWidget* parent = nullptr);
  ~TFFeedBack() override;

  void FormCreate();
  void FormDestroy();

  // Re-ranges the set-point and tip-voltage sliders for the current mode and
  // sends that mode's stored set point, last of all.
  void ApplyMode();
  // Speed, proportional gain, set point, then the loop switched on.
  void SendAll();
  // A quick curve to pick the set point on, or none (`picture` null) when the
  // curve stopped early. The samples are copied: the caller's buffer may be
  // refilled or shrunk by the next curve.
  void SetRefLevelCurve(const QImage* picture, const std::vector<uint16_t>& samples, int points, double xScale,
                        double yScale, int positions);

  void SetSpeedPosition(uint8_t speed);
  void SetGainCoeffPosition(uint8_t value);
  void SetReferenceLevelPosition(uint16_t code);
  void SetTipVoltagePosition(uint16_t code);
  void SelectNearestSample();

  void LoadSettings();
  void SaveSettings();

  uint8_t Speed = 0;
  uint8_t GainCoeff = 0;
  // The set point the panel keeps for `mode`'s group. ReferenceLevel is the
  // one last sent, of the mode the controller works in; the two differ while
  // the laser panel's "Temp. static" holds a dynamic or Kelvin mode static.
  uint16_t StoredReferenceLevel(TModeAFM mode) const {
    return mode == mdStatic ? StaticReferenceLevel : DynamicReferenceLevel;
  }

  uint16_t ReferenceLevel = 0;
  uint16_t StaticReferenceLevel = 0;
  uint16_t DynamicReferenceLevel = 0;
  uint16_t TipVoltage = 0;
  int MinSSP = 0;
  int MaxSSP = 65535;
  int MinDSP = 32767;
  int MaxDSP = 65535;
  QImage CurveBitmap;
  std::vector<uint16_t> CurveSamples;
  int CurvePoints = 0;
  double CurveXScale = 0;
  double CurveYScale = 0;
  TModeAFM CurveMode = mdStatic;
  bool Docked = true;

  // Handlers.
  void TBSpeedChange();
  void TBGainCoeffChange();
  void TBReferenceLevelChange();
  void TBTipVoltageChange();
  void TBSelectRefLevelChange();
  void TBPChange();
  void TBPChanged();
  void TBIChange();
  void TBIChanged();
  void TBDChange();
  void TBDChanged();
  void EDSpeedEnterValue();
  void EDGainCoeffEnterValue();
  void EDReferenceLevelEnterValue();
  void EDTipVoltageEnterValue();
  void EDPEnterValue();
  void EDIEnterValue();
  void EDDEnterValue();

  QGroupBox* GBPropertiyFB = nullptr;
  KvC::TKvTrackBar* TBSpeed = nullptr;
  KvC::TKvTrackBar* TBGainCoeff = nullptr;
  KvC::TKvTrackBar* TBReferenceLevel = nullptr;
  KvC::TKvTrackBar* TBTipVoltage = nullptr;
  KvC::TKvTrackBar* TBP = nullptr;
  KvC::TKvTrackBar* TBI = nullptr;
  KvC::TKvTrackBar* TBD = nullptr;
  KvC::TKvEdit* EDSpeed = nullptr;
  KvC::TKvEdit* EDGainCoeff = nullptr;
  KvC::TKvEdit* EDReferenceLevel = nullptr;
  KvC::TKvEdit* EDTipVoltage = nullptr;
  KvC::TKvEdit* EDP = nullptr;
  KvC::TKvEdit* EDI = nullptr;
  KvC::TKvEdit* EDD = nullptr;
  QFrame* Panel1 = nullptr;
  KvC::TKvImage* IMCurve = nullptr;
  QLabel* LBNone = nullptr;
  KvC::TKvTrackBar* TBSelectRefLevel = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool settingsLoaded_ = false;
  void SendCoeff(KvC::TKvTrackBar* bar, bool (IFeedBack::*send)(uint8_t));
  void EnterCoeff(KvC::TKvEdit* edit, KvC::TKvTrackBar* bar, void (TFFeedBack::*changed)());
  // The figure of what a slider holds, in its edit.
  void ShowSpeed();
  void ShowCoeff(KvC::TKvEdit* edit, const KvC::TKvTrackBar* bar);
  void ShowSetPoint();
  void ShowTipVoltage();
  void ShowCurve(const QImage& picture);
};

extern TFFeedBack* FFeedBack;
