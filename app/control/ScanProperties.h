#pragma once
// The control panel: the operating mode (the program's current mode), the
// measurement task and its scan options, START, and the coarse Z drive moved
// by hand or automatically. It floats as a stay-on-top tool window or docks
// at the right edge of the main window; its page control hosts the other
// tool windows that are docked as pages.
#include <QDockWidget>
#include <QPointer>
#include <cstdint>
#include <string>

#include "device/KelvoInterfaces.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class TDriveThread;
namespace KvC {
class TKvEdit;
}
namespace platform {
class Thread;
}

// The rules of the panel's numbers, free of widgets.
namespace scanprops {
// A stored ModeAFM outside 0..2 starts the static mode.
int StoredMode(int value);
// A lift height is refused when |value| is not below the Z range in nm.
bool LiftAllowed(double value, int zRangeNm);
// Load control percentages are kept within 0..100.
int ClampRsp(int value);
// After an ended approach manual moves are limited to 20 steps.
int LimitSteps(int steps, bool approachEnabled);
// A step count the controller can take: 0..65535.
bool StepCountAllowed(int64_t steps);
// "     <STATIC>", "     <DYNAMIC>", "     <KELVIN>".
std::string CaptionSuffix(int mode);
}  // namespace scanprops

class TFScanProperties : public QDockWidget {
  Q_OBJECT

 public:
  explicit TFScanProperties(QWidget* parent = nullptr);
  ~TFScanProperties() override;

  void FormCreate();
  void FormDestroy();
  void LoadSettings();
  void SaveSettings();

  // The program's current mode; 255 until the settings have set one.
  TModeAFM Mode = static_cast<TModeAFM>(255);
  int TaskIndex = 0;
  int NumberStepsZ = 0;
  double LengthZ = 0;
  double MotorStepZ = 0.175;
  int AutoDriveDelay = 5;
  uint16_t CountAutoSteps = 50;
  int ApproachFBSpeed = 5;
  uint16_t ApproachFBPropK = 5;
  bool AutoApproachRunning = false;
  // The running auto withdraw, or null; it frees itself.
  TDriveThread* DriveThread = nullptr;

  void SetMode(int mode);
  void SetTask(int index);
  bool IsTwoPass() const { return TaskIndex == 1; }
  // Lift heights in nm; an edit that holds no number reads as 0.
  float LiftStart() const;
  float LiftEnd() const;
  bool CollectBackwardData() const;
  void ResendMode();
  // Checks the lift heights (two-pass scanning) and the load control
  // percentages as leaving their edits would; false when a value was
  // refused and the scan must not start.
  bool CheckScanValues();
  // Ends an automatic withdraw or approach that runs, as Auto STOP does.
  void EndAutoMoves();
  // Stops a manual Z move that runs, as STOP does.
  void EndManualMove();
  void ShowManualProgress(uint16_t stepsLeft);
  void ApproachStateChanged(uint8_t state);
  int VelocityZ() const { return velocityZ_; }
  void SetVelocityZ(int index);

  // "Pressing" a speed button: set it down and run its click handler with
  // the button as sender. Returns false, doing nothing, when the button is
  // disabled (itself or through a locked group).
  bool PressButton(QAbstractButton* button);

  // Tool windows docked as pages of pcPropertyPages, filling their page.
  void HostPage(QWidget* window, const QString& caption);
  void ReleasePage(QWidget* window);
  bool HostsPage(const QWidget* window) const;
  void SetPageVisible(QWidget* window, bool visible);

  // Handlers.
  void CBModeChange();
  void CBTaskChange();
  void BBStartClick();
  // Both false when the value was refused.
  bool kveLIFTDeltaEnterValue(KvC::TKvEdit* edit);
  bool EDRsp1EnterValue(KvC::TKvEdit* edit);
  void EDNumberStepsZChange();
  void SBDoMotor(QAbstractButton* sender);
  void SBStopZClick();
  void SBDoMotorAuto(QAbstractButton* sender);
  void SBAutoApproachToClick(QAbstractButton* sender);
  void SBAutoStopClick();
  void BBStoreRefValClick();
  void CBDriveVelocityChange();
  void FormEndDock(bool floating);

  QTabWidget* pcPropertyPages = nullptr;
  QWidget* tsGeneral = nullptr;
  QComboBox* CBTask = nullptr;
  QComboBox* CBMode = nullptr;
  QGroupBox* gbScanMatrixParam = nullptr;
  QCheckBox* CBSaveBackwardData = nullptr;
  QCheckBox* CBUseRspControl = nullptr;
  KvC::TKvEdit* EDRsp1 = nullptr;
  KvC::TKvEdit* EDRsp2 = nullptr;
  QGroupBox* gbLIFTModeParam = nullptr;
  KvC::TKvEdit* kveLIFTDelta = nullptr;
  KvC::TKvEdit* kveLIFTEndDelta = nullptr;
  QGroupBox* GBZApproach = nullptr;
  QComboBox* CBDriveVelocity = nullptr;
  QGroupBox* GBManualApproach = nullptr;
  QToolButton* SBApproachFrom = nullptr;
  QToolButton* SBStopZ = nullptr;
  QToolButton* SBApproachTo = nullptr;
  QLineEdit* EDNumberStepsZ = nullptr;
  QLineEdit* EDLengthZ = nullptr;
  QToolButton* BBStoreRefVal = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QGroupBox* GBAutoApproach = nullptr;
  QToolButton* SBAutoApproachFrom = nullptr;
  QToolButton* SBAutoStop = nullptr;
  QToolButton* SBAutoApproachTo = nullptr;
  QPushButton* BBStart = nullptr;
  QPushButton* BBStop = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void FitPages();
  // Left and Top as stored, else beside the main window's right edge.
  void Place();
  void ClickButton(QAbstractButton* button);
  void RaiseSibling(QAbstractButton* button);
  void StopDriveThread();
  void DriveThreadEnded(platform::Thread* thread);
  void SendMode();
  void SetCountStep(uint16_t steps);
  // The laser is switched off: an approach would find no surface.
  bool RefuseApproachInTheDark();
  void ApproachEndedWithoutFind();

  int velocityZ_ = -1;
  int storedLeft_ = -1000;
  int storedTop_ = -1000;
  int previousSteps_ = 0;
  int currentPage_ = 0;
  bool inApproachState_ = false;
};

extern TFScanProperties* FScanProperties;
