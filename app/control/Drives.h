#pragma once
// The drives panel: moves the coarse XY positioning motors, either by a
// number of steps or continuously ("Auto") until it is stopped, and shows
// the controller's remaining step count. The main window enables it only
// while Z is fully withdrawn.
#include <QWidget>
#include <cstdint>
#include <memory>

#include "app/control/DriveMotion.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStatusBar;
class QToolButton;

class TFDrives : public QWidget {
  Q_OBJECT

 public:
  explicit TFDrives(QWidget* parent = nullptr);
  ~TFDrives() override;

  void FormCreate();
  void FormDestroy();

  void LoadSettings();
  void SaveSettings();

  // Every status refresh: enabled exactly when Z reads 0xFFFF.
  void SetDrivesEnabled(bool enabled);
  // Every status refresh, with the record's CountStep.
  void StepCountChanged(uint16_t count);
  void SetVelocity(int velocity);
  // The main window's drive actions: Auto ticked or cleared (its handler
  // runs), then the direction button pressed.
  // Does nothing and returns false while the button is disabled.
  bool PressDirection(QToolButton* button, bool autoMove);

  // Stops whatever move runs, manual or continuous; nothing when the
  // motors stand. Runs whenever the panel is locked and before a
  // measurement or a Z move starts.
  void EndMove();

  // A continuous movement runs (the main window's Stop reads it).
  bool AutoMoving() const { return motion_ && motion_->AutoMoving(); }
  TDriveThread* DriveThread() const { return motion_ ? motion_->Thread() : nullptr; }

  uint16_t NumberSteps = 0;
  double LengthXY = 0;
  double MotorStepXY = 2.5;
  QToolButton* CurrentButton = nullptr;
  int Velocity = -1;

  QGroupBox* GBPositioning = nullptr;
  QToolButton* SBLeft = nullptr;
  QToolButton* SBRight = nullptr;
  QToolButton* SBUp = nullptr;
  QToolButton* SBDown = nullptr;
  QToolButton* SBStopXY = nullptr;
  QCheckBox* CBAutoMove = nullptr;
  QComboBox* CBDriveVelocity = nullptr;
  QLineEdit* EDNumberStepsXY = nullptr;
  QLineEdit* EDLengthXY = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QStatusBar* StatusBar = nullptr;

 public slots:
  // Every direction button; `button` is the one clicked, already toggled.
  void SBDoMotor(QToolButton* button);
  void SBStopXYClick();
  void CBAutoMoveClick();
  void CBDriveVelocityChange();
  void EDNumberStepsXYChange();
  void FormDeactivate();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetStatusText(const QString& text);
  // Esc anywhere on the panel: its STOP, unless a run has locked it.
  void EscapeReleased();
  // As a page of the control panel or as a window; ADrives follows.
  void ShowPanel(bool show);
  void FocusChanged(QWidget* old, QWidget* now);
  void ReleaseDirectionButtons();
  QToolButton* MakeDirectionButton(const char* name, const char* hint, int tag, int x, int y);

  std::unique_ptr<TDriveMotion> motion_;
  // A manual move runs: from a direction click until CountStep reads 0.
  bool moving_ = false;
  // As read; written back as it is when there is no control panel to dock in.
  bool docked_ = true;
  // Show as the file had it, and whether the panel closed itself since.
  bool storedShow_ = true;
  bool selfHidden_ = false;
};

extern TFDrives* FDrives;
