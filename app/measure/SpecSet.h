#pragma once
// The spectroscopy settings window "FvsD": the controlled parameter, the top
// and bottom bounds of the ramp on two upside-down track bars with a Z gauge,
// the point and measurement counts and the Z step that a spectroscopy
// measurement takes when it starts, and the quick "Get curve", a worker that
// walks the probe over the bounds point by point with the feedback off and
// draws the signal, so that the feedback panel can pick a set-point from it.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "device/KelvoInterfaces.h"
#include "platform/Thread.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace tarndata {
struct TSpecBounds;
}
namespace KvC {
class TKvBufferedImage;
class TKvImage;
class TKvTrackBar;
}  // namespace KvC

// The quick curve's worker: everything it needs is copied in before the
// start; it reads no widget.
class TGetCurveThread : public platform::Thread {
 public:
  TGetCurveThread(int32_t top, int32_t bottom, int32_t points, int32_t measurements, uint16_t stepMove,
                  TModeAFM mode, std::function<void(uint16_t)> sendSample);
  ~TGetCurveThread() override;

 protected:
  void Execute() override;

 private:
  void MoveZ(uint16_t from, uint16_t to);

  int32_t top_;
  int32_t bottom_;
  int32_t points_;
  int32_t measurements_;
  uint16_t stepMove_;
  TModeAFM mode_;
  uint16_t z_ = 0;
  uint16_t sample_ = 0;
  std::function<void(uint16_t)> sendSample_;
};

class TFSpecSet : public QWidget {
  Q_OBJECT

 public:
  explicit TFSpecSet(QWidget* parent = nullptr);
  ~TFSpecSet() override;

  void FormCreate();
  void FormDestroy();
  void LoadSettings();
  void SaveSettings();

  void SetZProbeTop(int32_t code);
  void SetZProbeBottom(int32_t code);
  void SetTypeSpectroscopy(int32_t type);
  void UpdateZRange();
  void SetZPosition(int32_t code);
  void SetLoad(int32_t code);

  int32_t TopCode() const;
  int32_t BottomCode() const;
  // Grid rows 2 to 4; a malformed cell throws platform::ConvertError.
  int32_t NumberPoints() const;
  int32_t NumberMeasurement() const;
  int32_t StepMove() const;

  bool CurveRunning() const { return CurveThread != nullptr; }
  // The curve picture as last drawn.
  const QImage& CurvePicture() const;
  // What the feedback panel receives at the end of the last quick curve:
  // null when the curve stopped early.
  const QImage* HandedCurve() const { return handedCurve_; }

  int32_t ZProbeTop = 65535;
  int32_t ZProbeBottom = 0;
  int32_t TypeSpectroscopy = 0;
  int32_t ZPosition = -1;
  int32_t Load = 0;
  std::vector<uint16_t> Samples;
  int32_t SampleCount = 0;
  int32_t CurvePoints = 0;
  double CurveXScale = 0;
  double CurveYScale = 0;
  std::unique_ptr<TGetCurveThread> CurveThread;

 public slots:
  void TBZProbeTopChange();
  void TBZProbeBottomChange();
  void RGTypeSpecClick();
  void SBGetCurveClick();
  void SBStopClick();
  // Key handling of the grid; false drops the key.
  bool SGSpecSetKeyPress(int key);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddCurveSample(uint16_t sample);
  void GetCurveDone();
  void StopCurveAndWait();
  // The walk's task ends and the task controls come back.
  void EndCurveTask();
  // The bars' range for `type` in the current mode; the bounds are left
  // for the caller to place.
  void SetZRange(int32_t type);
  void DrawZGauge();
  void ClearCurve();
  int32_t CurveZero() const;
  void SetBarCode(KvC::TKvTrackBar* bar, int32_t code, void (TFSpecSet::*handler)());
  // Moves both bars to an ordered pair of codes of their range; with
  // `keepPlaces` the bounds' places stay those of the codes before.
  void PlaceBounds(tarndata::TSpecBounds bounds, bool keepPlaces);
  void ShowGridValue(int row, int32_t value);
  QString Cell(int row) const;

  KvC::TKvTrackBar* TBZProbeTop = nullptr;
  KvC::TKvTrackBar* TBZProbeBottom = nullptr;
  KvC::TKvBufferedImage* IMZProbe = nullptr;
  // The size, bounds and marker the gauge was last painted with: the status
  // records that move nothing on it leave it alone.
  std::vector<int32_t> shownGauge_;
  QLabel* LBTitile = nullptr;
  QGroupBox* RGTypeSpec = nullptr;
  QRadioButton* typeButtons_[2] = {nullptr, nullptr};
  QTableWidget* SGSpecSet = nullptr;
  QPushButton* SBGetCurve = nullptr;
  QPushButton* SBStop = nullptr;
  QProgressBar* PBGetCurve = nullptr;
  KvC::TKvImage* IMCurve = nullptr;
  QLabel* LBNone = nullptr;
  // Where each bound stands in its bar's range (0 at Min, 1 at Max) as the
  // operator, the settings or a typed figure last put it; a change of range
  // places the bounds from these.
  double topPlace_ = 1.0;
  double bottomPlace_ = 0.0;
  bool keepPlaces_ = false;
  TModeAFM curveMode_ = mdStatic;
  const QImage* handedCurve_ = nullptr;
  // Whether the link was open when the walk began.
  bool linkOpenAtStart_ = false;
  bool docked_ = true;
};

extern TFSpecSet* FSpecSet;
