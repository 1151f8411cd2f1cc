#include "app/control/Drives.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include "app/control/Calibrate.h"
#include "app/control/DriveThread.h"
#include "app/control/ScanProperties.h"
#include "app/control/ToolWindow.h"
#include "app/main/Main.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"

TFDrives* FDrives = nullptr;

namespace {

const char* const kSection = "Drives";
constexpr int kClientWidth = 226;
constexpr int kClientHeight = 301;

int TagOf(const QToolButton* button) { return button->property("Tag").toInt(); }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(x, y, 92, 22);
  return label;
}

}  // namespace

TFDrives::TFDrives(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("FDrives");
  setWindowTitle("Drives");
  resize(kClientWidth, kClientHeight);

  GBPositioning = new QGroupBox(" XY Positioning ", this);
  GBPositioning->setObjectName("GBPositioning");
  GBPositioning->setGeometry(4, 4, kClientWidth - 8, 238);

  SBUp = MakeDirectionButton("SBUp", "+Y motion", 6, 89, 22);
  SBLeft = MakeDirectionButton("SBLeft", "-X motion", 4, 45, 66);
  SBRight = MakeDirectionButton("SBRight", "+X motion", 5, 133, 66);
  SBDown = MakeDirectionButton("SBDown", "-Y motion", 7, 89, 110);
  SBUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  SBLeft->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
  SBRight->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  SBDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));

  SBStopXY = new QToolButton(GBPositioning);
  SBStopXY->setObjectName("SBStopXY");
  SBStopXY->setToolTip("Stop motion");
  SBStopXY->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
  SBStopXY->setIconSize(QSize(24, 24));
  SBStopXY->setGeometry(89, 66, 40, 40);
  connect(SBStopXY, &QToolButton::clicked, this, [this] { SBStopXYClick(); });

  CBAutoMove = new QCheckBox("Auto", GBPositioning);
  CBAutoMove->setObjectName("CBAutoMove");
  CBAutoMove->setGeometry(150, 22, 60, 20);
  // Ticked or cleared from code too (the main window's drive actions), the
  // handler runs, but not when the state stays.
  connect(CBAutoMove, &QCheckBox::toggled, this, [this] { CBAutoMoveClick(); });

  MakeLabel(GBPositioning, "LBDriveDelay", "Drive delay:", 8, 160);
  CBDriveVelocity = new QComboBox(GBPositioning);
  CBDriveVelocity->setObjectName("CBDriveVelocity");
  CBDriveVelocity->setGeometry(102, 160, 104, 22);
  connect(CBDriveVelocity, &QComboBox::activated, this, [this] { CBDriveVelocityChange(); });

  MakeLabel(GBPositioning, "LBNumberSteps", "Number steps:", 8, 186);
  EDNumberStepsXY = new QLineEdit(GBPositioning);
  EDNumberStepsXY->setObjectName("EDNumberStepsXY");
  EDNumberStepsXY->setGeometry(102, 186, 104, 22);
  // Also when the settings set the text: that parses the stored steps.
  connect(EDNumberStepsXY, &QLineEdit::textChanged, this, [this] { EDNumberStepsXYChange(); });

  MakeLabel(GBPositioning, "LBLengthXY", QString::fromUtf8("Length (µm):"), 8, 212);
  EDLengthXY = new QLineEdit(GBPositioning);
  EDLengthXY->setObjectName("EDLengthXY");
  EDLengthXY->setReadOnly(true);
  EDLengthXY->setGeometry(102, 212, 104, 22);

  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
  ProgressBar->setGeometry(4, 250, kClientWidth - 8, 16);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  StatusBar->setGeometry(0, kClientHeight - 22, kClientWidth, 22);
  SetStatusText("Drives stopped");

  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, &TFDrives::FocusChanged);
}

TFDrives::~TFDrives() = default;

QToolButton* TFDrives::MakeDirectionButton(const char* name, const char* hint, int tag, int x, int y) {
  auto* button = new QToolButton(GBPositioning);
  button->setObjectName(name);
  button->setToolTip(hint);
  button->setProperty("Tag", tag);
  button->setCheckable(true);
  button->setIconSize(QSize(24, 24));
  button->setGeometry(x, y, 40, 40);
  connect(button, &QToolButton::clicked, this, [this, button] { SBDoMotor(button); });
  return button;
}

void TFDrives::FormCreate() {
  if (FMain) FMain->AddLockControl(GBPositioning);
  motion_ = std::make_unique<TDriveMotion>();
  motion_->OnThreadEnded = [this] {
    SetStatusText("Drives stopped");
    // Nothing moves any more: a button left down would stop instead of
    // move on its next click.
    ReleaseDirectionButtons();
  };
  if (FCalibrate)
    for (const std::string& item : FCalibrate->VelocityDriveXY) CBDriveVelocity->addItem(QString::fromStdString(item));
  CBDriveVelocity->setCurrentIndex(-1);
  LoadSettings();
  // Without a drives object the window closes itself and sends nothing.
  if (!HwDrives) {
    ShowPanel(false);
    selfHidden_ = true;
    if (FMain && FMain->ADrives)
      connect(FMain->ADrives, &QAction::triggered, this, [this] { selfHidden_ = false; });
  }
}

void TFDrives::ShowPanel(bool show) {
  if (FScanProperties && FScanProperties->HostsPage(this))
    FScanProperties->SetPageVisible(this, show);
  else
    setVisible(show);
  if (FMain && FMain->ADrives) FMain->ADrives->setChecked(show);
}

void TFDrives::FormDestroy() {
  // Whatever still runs ends before the panel and the library go, a manual
  // move of up to 65535 steps included.
  if (motion_) motion_->Stop();
  motion_.reset();
  SaveSettings();
}

void TFDrives::LoadSettings() {
  const QRect desktop = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                         : QRect(0, 0, 1024, 768);
  platform::IniFile* file = SettingsFile;
  auto readInt = [file](const char* key, int value) { return file ? file->ReadInteger(kSection, key, value) : value; };
  docked_ = file ? file->ReadBool(kSection, "Docked", true) : true;
  const bool show = file ? file->ReadBool(kSection, "Show", true) : true;
  storedShow_ = show;
  const int left = readInt("Left", -1000);
  const int top = readInt("Top", -1000);
  auto motor = [&readInt](const char* key, int code) { return StoredWordOr(readInt(key, code), code); };
  SBRight->setProperty("Tag", motor("MotorRight", 5));
  SBLeft->setProperty("Tag", motor("MotorLeft", 4));
  SBUp->setProperty("Tag", motor("MotorOnward", 6));
  SBDown->setProperty("Tag", motor("MotorBack", 7));
  MotorStepXY = file ? file->ReadFloat(kSection, "MotorStepXY", 2.5) : 2.5;
  EDNumberStepsXY->setText(QString::fromStdString(file ? file->ReadString(kSection, "NumberStepsXY", "10000") : "10000"));
  SetVelocity(readInt("VelocityDriveXY", -1));

  const QRect outer = frameGeometry();
  if (left > 10 - outer.width() && left < desktop.width() - 10) move(left, pos().y());
  if (top >= 0 && top < desktop.height() - 10) move(pos().x(), top);
  if (docked_ && FScanProperties) FScanProperties->HostPage(this, "Drives");
  ShowPanel(show);
}

void TFDrives::SaveSettings() {
  platform::IniFile* file = SettingsFile;
  if (!file) return;
  // Closed by the program for want of a drives object, the panel keeps the
  // operator's Show unless the operator has chosen again since.
  const bool show = selfHidden_ ? storedShow_ : FMain && FMain->ADrives ? FMain->ADrives->isChecked() : isVisible();
  file->WriteBool(kSection, "Show", show);
  file->WriteBool(kSection, "Docked", FScanProperties ? FScanProperties->HostsPage(this) : docked_);
  if (PlacedOnScreen(this)) {
    file->WriteInteger(kSection, "Left", pos().x());
    file->WriteInteger(kSection, "Top", pos().y());
  }
  file->WriteFloat(kSection, "MotorStepXY", MotorStepXY);
  file->WriteString(kSection, "NumberStepsXY", EDNumberStepsXY->text().toStdString());
  file->WriteInteger(kSection, "VelocityDriveXY", Velocity);
}

void TFDrives::SetStatusText(const QString& text) { StatusBar->showMessage(text); }

void TFDrives::ReleaseDirectionButtons() {
  for (QToolButton* button : {SBLeft, SBRight, SBUp, SBDown}) button->setChecked(false);
}

void TFDrives::SetDrivesEnabled(bool enabled) {
  // Every status refresh lands here, also during a measurement or a sweep:
  // a withdrawn Z must not unlock the motors that it has locked.
  if (FMain && FMain->Measuring()) enabled = false;
  GBPositioning->setEnabled(enabled);
  if (!enabled)
    SetStatusText("Drives disabled");
  else if (!moving_ && !AutoMoving())
    // A move that runs keeps its text.
    SetStatusText("Drives stopped");
}

void TFDrives::StepCountChanged(uint16_t count) {
  if (CBAutoMove->isChecked()) return;
  if (count != 0) {
    ProgressBar->setValue(ManualProgress(ProgressBar->maximum(), count));
    return;
  }
  moving_ = false;
  ProgressBar->setValue(0);
  // Runs right after SetDrivesEnabled on every refresh: a locked panel keeps
  // saying so.
  if (!GBPositioning->testAttribute(Qt::WA_Disabled)) SetStatusText("Drives stopped");
  if (CurrentButton) CurrentButton->setChecked(false);
}

void TFDrives::SetVelocity(int velocity) {
  if (velocity == Velocity) return;
  CBDriveVelocity->setCurrentIndex(velocity);
  CBDriveVelocityChange();
}

bool TFDrives::PressDirection(QToolButton* button, bool autoMove) {
  // A panel locked by a task, or while Z is not withdrawn, ignores the keys
  // as it ignores the mouse: the motors must not drag the tip.
  if (!button || !button->isEnabled()) return false;
  CBAutoMove->setChecked(autoMove);
  button->setChecked(true);
  SBDoMotor(button);
  return true;
}

void TFDrives::SBDoMotor(QToolButton* button) {
  CurrentButton = button;
  if (!button->isChecked()) {
    SBStopXYClick();
    return;
  }
  // At most one direction is down.
  for (QToolButton* other : {SBLeft, SBRight, SBUp, SBDown})
    if (other != button) other->setChecked(false);
  // One drives object serves X, Y and Z: the control panel's automatic
  // withdraw would go on sending its bursts to this motor, and its automatic
  // approach (during which Z may read withdrawn) would step Z beside it.
  if (FScanProperties) {
    FScanProperties->EndAutoMoves();
    FScanProperties->EndManualMove();
  }
  SetStatusText("Drive moving");
  const auto motor = static_cast<uint16_t>(TagOf(button));
  if (CBAutoMove->isChecked()) {
    motion_->MoveContinuously(motor, Velocity);
    return;
  }
  moving_ = true;
  motion_->MoveSteps(motor, Velocity, NumberSteps);
  ProgressBar->setMaximum(NumberSteps);
  ProgressBar->setValue(0);
}

void TFDrives::SBStopXYClick() {
  if (!motion_) return;
  motion_->Stop();
  if (CBAutoMove->isChecked()) {
    ReleaseDirectionButtons();
    // The stopped thread's end handler is ignored, so the text is set here.
    SetStatusText("Drives stopped");
  } else {
    StepCountChanged(0);
  }
}

void TFDrives::CBAutoMoveClick() {
  const bool manual = !CBAutoMove->isChecked();
  EDNumberStepsXY->setEnabled(manual);
  EDLengthXY->setEnabled(manual);
  SBStopXYClick();
  ProgressBar->setVisible(manual);
}

void TFDrives::CBDriveVelocityChange() {
  const int index = CBDriveVelocity->currentIndex();
  if (index < 0) return;
  Velocity = index;
  if (HwDrives) HwDrives->SetDriveDelay(static_cast<uint16_t>(index));
}

void TFDrives::EDNumberStepsXYChange() {
  const std::string text = EDNumberStepsXY->text().toStdString();
  if (text.empty()) {
    EDLengthXY->setText("0");
    NumberSteps = 0;
    return;
  }
  // A text that is no count of steps puts the last count back, and this
  // handler runs again with it: the field shows the steps a move goes.
  const uint16_t steps = ParseNumberSteps(text, NumberSteps);
  if (QString::number(steps) != EDNumberStepsXY->text()) {
    EDNumberStepsXY->setText(QString::number(steps));
    return;
  }
  NumberSteps = steps;
  LengthXY = NumberSteps * MotorStepXY;
  EDLengthXY->setText(QString::fromStdString(platform::FloatToStr(LengthXY)));
}

void TFDrives::FormDeactivate() {
  if (motion_) motion_->Leave();
}

void TFDrives::EndMove() {
  if (!motion_ || (!moving_ && !AutoMoving() && !motion_->Thread())) return;
  SBStopXYClick();
  if (!GBPositioning->isEnabled()) SetStatusText("Drives disabled");
}

bool TFDrives::eventFilter(QObject* watched, QEvent* event) {
  // A locked panel cannot be stopped by its own buttons, and its move need
  // not have the focus to run on: locking it ends the move.
  if (watched == GBPositioning && event->type() == QEvent::EnabledChange && !GBPositioning->isEnabled())
    EndMove();
  // Key preview: Esc stops the motors wherever the focus is on the panel.
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    EscapeReleased();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TFDrives::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    EscapeReleased();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void TFDrives::EscapeReleased() {
  // A run locks the panel and its STOP with it, and the key goes with the
  // button: the AFD run drives the coarse motor itself and would take a
  // stopped motor for one that arrived. The main Stop ends such a run.
  if (FMain && FMain->Measuring()) return;
  SBStopXYClick();
}

void TFDrives::FocusChanged(QWidget* old, QWidget* now) {
  // Docked as a page, the panel shares its window with the others: leaving
  // it means the focus going from the panel to anything outside it.
  auto inside = [this](QWidget* widget) { return widget && (widget == this || isAncestorOf(widget)); };
  if (inside(old) && !inside(now)) FormDeactivate();
}

void TFDrives::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Docked as a page, the panel fills it: the status bar keeps to the bottom.
  StatusBar->setGeometry(0, height() - 22, width(), 22);
}

void TFDrives::closeEvent(QCloseEvent* event) {
  if (FMain && FMain->ADrives) FMain->ADrives->setChecked(false);
  QWidget::closeEvent(event);
}
