#pragma once
// The calibration dialog "Calibrate AFM Data": the scanner's travel, the
// signal scales and the bounds of every oscillator, feedback and lock-in
// quantity, kept in section "Calibrate" of the settings file. Every
// conversion between codes and physical units of the program goes through
// this form's members and accessors; workers read CalibrationMirror().
//
// Rows 0 to 4 of the grid are not copied into members: each accessor parses
// the cell when it is called, so edits in the open dialog count at once. An
// empty cell, or one beyond the 32-bit range, makes the accessor throw
// platform::ConvertError; callers catch it at their handler boundary.
#include <QDialog>
#include <QStringList>
#include <string>
#include <vector>

#include "app/control/Calibration.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

class TFCalibrate : public QDialog, public TCalibrationBounds {
  Q_OBJECT

 public:
  explicit TFCalibrate(QWidget* parent = nullptr);
  ~TFCalibrate() override;

  void FormCreate();
  void FormDestroy();

  void LoadSettings();
  void SaveSettings();

  // 0 none, 1 simple cubic, 2 advanced cubic; -1 when the stored choice was
  // none of them. Always the combo's item index.
  int32_t NonlinearityCorrection = 0;
  std::vector<std::string> VelocityDriveXY;
  std::vector<std::string> VelocityDriveZ;

  int32_t XRange() const;
  int32_t YRange() const;
  int32_t ZRange() const;
  int32_t DeflectionRange() const;
  int32_t TorsionRange() const;

  double XStep() const;
  double YStep() const;
  double ZPerCode() const { return PerCode(ZRange()); }
  double DeflectionPerCode() const { return PerCode(DeflectionRange()); }
  double TorsionPerCode() const { return PerCode(TorsionRange()); }

  // Channel index 0..9 in the control panel's current mode.
  double ChannelScale(int32_t index) const;
  int32_t ChannelOffset(int32_t index) const;
  using TCalibrationBounds::ChannelOffset;

  // Publishes the current values to CalibrationMirror(); rows that do not
  // parse keep what was published for them before. Call it after changing a
  // member from outside (Kf from the frequency sweep).
  void PublishCalibration();

  // The library's per-point correction; `data` is the form. Runs on the scan
  // worker: it reads the worker's correction snapshot or the published copy
  // (Nonlinearity.h), never a form.
  static void CorrectCoordinates(void* data, uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases);

  // The grid's column 1 as shown.
  QStringList Column() const;

 public slots:
  void BBOkClick();
  void BBCancelClick();
  void CBncCorrectionChange();
  void SBncMoreClick();

 protected:
  void showEvent(QShowEvent* event) override;
  // Every way of closing ends here (OK, Cancel, Esc, the title bar).
  void done(int result) override;

 private:
  void FormShow();
  void FormClose();
  int32_t RowValue(int row) const;
  void SetColumn(const QStringList& values);

  QTableWidget* SGParameters = nullptr;
  QComboBox* CBncCorrection = nullptr;
  QPushButton* SBncMore = nullptr;
  QPushButton* BBOk = nullptr;
  QPushButton* BBCancel = nullptr;
  QStringList SavedParameters;
  TCalibrationSnapshot published_;
  TMirroredDataCalibration dataCalibration_;
};

extern TFCalibrate* FCalibrate;

// Converts every range cell that new channels take their steps and scales
// from (XStep, YStep, ChannelScale); throws platform::ConvertError for the
// first that does not. A task runs it before it makes its channels: they
// read the published calibration, which keeps the last value that
// converted, or the built-in one, in place of such a cell.
// Also refuses a range of 0 or below, and a bound pair of zero width behind
// a channel scale of the current mode.
void CheckChannelCalibration();
// Throws platform::ConvertError naming the bound pair of zero width behind a
// scale of `mode` (ZeroWidthBoundPair), for the measurements that convert
// amplitude and phase codes without making channels.
void CheckBoundScales(TModeAFM mode);

// The form's bounds, or the built-in ones while the form does not exist
// (panels created before it, or in tests without it).
const TCalibrationBounds& CalibrationBounds();
