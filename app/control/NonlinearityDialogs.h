#pragma once
// The nonlinearity correction dialogs, reached through the calibration
// dialog's "..." button: the simple cubic one (one polynomial pair for both
// axes, applied as it is typed) and the advanced one (a pair per axis and
// fast scan direction, taken on OK), and the "Curve" dialog that plots a
// coefficient set for their Test buttons. Both keep their values in section
// "Nonlinearity correction" and publish them to CorrectionMirror() for the
// scan workers.
#include <QDialog>

#include "app/control/Nonlinearity.h"

class QPushButton;
class QTableWidget;

namespace KvC {
class TKvChart;
class TKvEdit;
class TKvLineSeries;
}  // namespace KvC

// The modal result that asks the calibration dialog to show a correction
// dialog again: a coefficient set failed the check on OK.
constexpr int mrRetry = 4;

class TFncCheckGraph : public QDialog {
  Q_OBJECT

 public:
  explicit TFncCheckGraph(QWidget* parent = nullptr);

  double a01 = 0, b01 = 0, c01 = 0, a10 = 0, b10 = 0, c10 = 0;

  void SetA01(double value);
  void SetB01(double value);
  void SetC01(double value);
  void SetA10(double value);
  void SetB10(double value);
  void SetC10(double value);
  void SetAll(const double (&values)[6]);
  void UpdateCurves();
  // Tag 0..5: a01, b01, c01, a10, b10, c10.
  void EDA10EnterValue(int tag);

  KvC::TKvChart* Chart() const { return KvChart; }

 private:
  void SetMember(int tag, double value);
  double& Member(int tag);

  KvC::TKvChart* KvChart = nullptr;
  KvC::TKvLineSeries* Zero = nullptr;
  KvC::TKvLineSeries* Forward = nullptr;
  KvC::TKvLineSeries* Backward = nullptr;
  KvC::TKvEdit* Edits[6] = {};
};

extern TFncCheckGraph* FncCheckGraph;

class TFncSimpleCubic : public QDialog {
  Q_OBJECT

 public:
  explicit TFncSimpleCubic(QWidget* parent = nullptr);

  // Publishes the values once the global is set, so the calibration's
  // ranges see them.
  void FormCreate() { Publish(); }
  void FormDestroy();
  void LoadSettings();
  void SaveSettings();

  // Both the smaller of the two ranges.
  int32_t XRange() const { return Values.Range(); }
  int32_t YRange() const { return Values.Range(); }

  TSimpleCubicValues Values;

 public slots:
  void BBOkClick();
  void BBCancelClick();
  void BBTestClick();

 protected:
  void showEvent(QShowEvent* event) override;
  // Esc is the Cancel button's; the title bar's close keeps what was typed.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormShow();
  void ShowValues();
  void EDFastDirRangeEnterValue(int tag);
  void EDA01EnterValue(int tag);
  void Publish();

  KvC::TKvEdit* EDFastDirRange = nullptr;
  KvC::TKvEdit* EDSlowDirRange = nullptr;
  KvC::TKvEdit* Coefficients[6] = {};
  QPushButton* BBTest = nullptr;
  QPushButton* BBOk = nullptr;
  QPushButton* BBCancel = nullptr;
  TSimpleCubicValues saved_;
};

extern TFncSimpleCubic* FncSimpleCubic;

class TFncAdvancedCubic : public QDialog {
  Q_OBJECT

 public:
  explicit TFncAdvancedCubic(QWidget* parent = nullptr);

  // Publishes the values once the global is set, so the calibration's
  // ranges see them.
  void FormCreate() { Publish(); }
  void FormDestroy();
  void LoadSettings();
  void SaveSettings();

  // The smaller range of the scan pattern's fast direction.
  int32_t XRange() const;
  int32_t YRange() const { return XRange(); }

  TAdvancedCubicValues Values;
  char DecimalSeparator;

 public slots:
  void BBOkClick();
  void BBTestClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void SGDataSelectCell(int row, int column);
  void Publish();

  QTableWidget* SGData = nullptr;
  QPushButton* BBTest = nullptr;
  QPushButton* BBOk = nullptr;
  QPushButton* BBCancel = nullptr;
};

extern TFncAdvancedCubic* FncAdvancedCubic;
