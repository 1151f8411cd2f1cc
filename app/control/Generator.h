#pragma once
// The oscillator panel: drive frequency and amplitude, phase, the
// auto-generator's bounds, the reduction and the tuning fork. Frequency and
// amplitude reach the controller only in the dynamic and Kelvin modes, and a
// frequency change is walked there in bounded steps, never as one jump.
#include <QWidget>
#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace KvC {
class TKvTrackBar;
}

class TFGenerator : public QWidget {
  Q_OBJECT

 public:
  explicit TFGenerator(QWidget* parent = nullptr);
  ~TFGenerator() override;

  void FormCreate();
  void FormDestroy();

  // Moves the frequency slider; its handler shows the frequency and, in the
  // dynamic and Kelvin modes, walks the controller there.
  void SetFrequency(float hz);
  bool AutoFrequency() const;
  // The panel's frequency, amplitude and tracking choice, sent at once.
  void RestoreOutput();
  void ZeroOutput();
  void SendAll();

  void SetAmplitudePosition(int value);
  void SetPhasePosition(int value);
  void SetLeftBoundPosition(int value);
  void SetRightBoundPosition(int value);
  void SetReductPosition(int value);

  void LoadSettings();
  void SaveSettings();

  float Frequency = 0;
  int Amplitude = 0;
  int Phase = 0;
  int LeftBound = 0;
  int RightBound = 0;
  int Reduct = 0;
  double FrequencyStepHz = 0;
  bool Docked = true;
  // The amplitude code the panel last put in force: 0 while the mode has
  // switched the oscillator off or the operator has set no amplitude.
  uint16_t OutputAmplitude = 0;

  // Handlers.
  void RBAutoPhaseClick();
  void RBAutoFrequencyClick();
  void BBGetFreqSweepClick();
  void TBFrequencyChange();
  void TBAmplitudeChange();
  void TBPhaseChange();
  void TBLeftBoundChange();
  void TBRightBoundChange();
  void TBReductChange();
  void EDFrequencyExit();
  void EDAmplitudeExit(QLineEdit* edit);
  void SBTuningForkClick();

  QWidget* KvRotateLabel1 = nullptr;
  QWidget* KvRotateLabel2 = nullptr;
  QWidget* KvRotateLabel3 = nullptr;
  QWidget* KvRotateLabel4 = nullptr;
  QWidget* KvRotateLabel5 = nullptr;
  QGroupBox* GBFeedBackMode = nullptr;
  QRadioButton* RBAutoPhase = nullptr;
  QRadioButton* RBAutoFrequency = nullptr;
  QGroupBox* GBSettings = nullptr;
  KvC::TKvTrackBar* TBAmplitude = nullptr;
  KvC::TKvTrackBar* TBFrequency = nullptr;
  QLineEdit* EDAmplitude = nullptr;
  QLineEdit* EDFrequency = nullptr;
  QGroupBox* GBBoundsSettings = nullptr;
  KvC::TKvTrackBar* TBPhase = nullptr;
  KvC::TKvTrackBar* TBLeftBound = nullptr;
  KvC::TKvTrackBar* TBRightBound = nullptr;
  QLineEdit* EDPhase = nullptr;
  QLineEdit* EDLeftBound = nullptr;
  QLineEdit* EDRightBound = nullptr;
  KvC::TKvTrackBar* TBReduct = nullptr;
  QLabel* STReduct = nullptr;
  QToolButton* SBTuningFork = nullptr;
  QPushButton* BBGetFreqSweep = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetRanges();
  // Columns as wide as the figures of the calibrated ranges need.
  void LayOutColumns();
  uint16_t AmplitudeCode() const;
  void SendAmplitude(uint16_t code);
  void SendFrequencyAndAmplitude();
  // The amplitude the panel shows, put in force by the operator.
  void SendShownAmplitude();
  // The controller's frequency to the panel's, in steps of FrequencyStepHz.
  void WalkFrequency();
  void SendTracking(bool autoFrequency);
};

// The oscillator oscillates: a mode that sends frequency and amplitude (not
// the static one) and a non-zero amplitude in force, not the 0 that the
// Kelvin mode sends. Only then does a frequency sweep measure anything.
bool OscillatorDriven();

extern TFGenerator* FGenerator;
