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
  void SendFrequencyAndAmplitude();
  void SendTracking(bool autoFrequency);
};

// Frequency and amplitude reach the controller: in every mode but the
// static one, in which the oscillator is off and a sweep would measure
// nothing.
bool OscillatorDriven();

extern TFGenerator* FGenerator;
