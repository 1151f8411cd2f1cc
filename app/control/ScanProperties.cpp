#include "app/control/ScanProperties.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/control/Calibrate.h"
#include "app/control/Calibration.h"
#include "app/control/DriveMotion.h"
#include "app/control/DriveThread.h"
#include "app/control/Drives.h"
#include "app/control/FeedBack.h"
#include "app/control/Generator.h"
#include "app/control/Indicator.h"
#include "app/control/Laser.h"
#include "app/control/PageControl.h"
#include "app/control/ToolWindow.h"
#include "app/main/Main.h"
#include "app/measure/SpecSet.h"
#include "components/KvEdit.h"
#include "components/KvTrackBar.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

TFScanProperties* FScanProperties = nullptr;

namespace scanprops {

int StoredMode(int value) { return value >= mdStatic && value <= mdKelvin ? value : mdStatic; }

bool LiftAllowed(double value, int zRangeNm) { return std::fabs(value) < zRangeNm; }

int ClampRsp(int value) { return value < 0 ? 0 : (value > 100 ? 100 : value); }

int LimitSteps(int steps, bool approachEnabled) { return !approachEnabled && steps > 20 ? 20 : steps; }

bool StepCountAllowed(int64_t steps) { return steps >= 0 && steps <= 0xFFFF; }

std::string CaptionSuffix(int mode) {
  switch (mode) {
    case mdStatic:
      return "     <STATIC>";
    case mdDynamic:
      return "     <DYNAMIC>";
    case mdKelvin:
      return "     <KELVIN>";
    default:
      return "";
  }
}

}  // namespace scanprops

namespace {

const char* const kMain = "Main";
const char* const kDrives = "Drives";
const char* const kTag = "Tag";
// The designed 247 x 404 is too small for this platform's fonts: this holds
// every group of the MAIN page.
const QSize kClientMinimum(300, 560);

// The rules read a control's own enabled flag, not the one inherited from a
// locked group around it.
bool OwnEnabled(const QWidget* widget) { return !widget->testAttribute(Qt::WA_ForceDisabled); }

template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                         bool grouped) {
  auto* button = Named(new QToolButton(parent), name);
  button->setText(text);
  button->setToolTip(hint);
  button->setCheckable(grouped);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setMinimumSize(48, 26);
  return button;
}

void MakeStopLook(QToolButton* button) {
  button->setStyleSheet("QToolButton { color: red; font-weight: bold; }");
}

KvC::TKvEdit* NumberEdit(QWidget* parent, const char* name, KvC::TTypeValue kind, bool isSigned,
                         const QString& text) {
  auto* edit = Named(new KvC::TKvEdit(parent), name);
  edit->SetTypeValue(kind);
  edit->SetSigned(isSigned);
  edit->DefaultValue = text;
  edit->setText(text);
  return edit;
}

}  // namespace

TFScanProperties::TFScanProperties(QWidget* parent) : QDockWidget(parent) {
  setObjectName("FScanProperties");
  setWindowTitle("Control panel");
  setAllowedAreas(Qt::RightDockWidgetArea);
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  BuildControls();
  connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) { FormEndDock(floating); });
}

TFScanProperties::~TFScanProperties() { StopDriveThread(); }

void TFScanProperties::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName("ScanPropertiesClient");
  auto* clientLayout = new QVBoxLayout(client);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  // Several tab rows: every docked page's caption whole at the panel's width.
  pcPropertyPages = Named(new TPageControl(client), "pcPropertyPages");
  clientLayout->addWidget(pcPropertyPages);
  setWidget(client);

  tsGeneral = Named(new QWidget(pcPropertyPages), "tsGeneral");
  pcPropertyPages->addTab(tsGeneral, "MAIN");
  // The page that loses the front is told before the change.
  connect(pcPropertyPages, &QTabWidget::currentChanged, this, [this](int index) {
    // Leaving the laser panel's page ends its temporary static mode.
    if (FLaser && currentPage_ >= 0 && pcPropertyPages->widget(currentPage_) == FLaser) FLaser->FormDeactivate();
    currentPage_ = index;
  });

  auto* page = new QVBoxLayout(tsGeneral);
  page->setContentsMargins(4, 4, 4, 4);
  page->setSpacing(4);

  auto* choices = new QGridLayout();
  choices->addWidget(new QLabel("Task", tsGeneral), 0, 0);
  CBTask = Named(new QComboBox(tsGeneral), "CBTask");
  CBTask->addItems({"Scanning matrix", "Two-pass scanning", "Multilayer scanning", "Spectroscopy in point"});
  choices->addWidget(CBTask, 0, 1);
  choices->addWidget(new QLabel("Mode:", tsGeneral), 1, 0);
  CBMode = Named(new QComboBox(tsGeneral), "CBMode");
  CBMode->addItems({"STATIC", "DYNAMIC", "KELVIN"});
  choices->addWidget(CBMode, 1, 1);
  choices->setColumnStretch(1, 1);
  page->addLayout(choices);
  // Choices of the operator only; code selects through SetTask and SetMode.
  connect(CBTask, &QComboBox::activated, this, [this] { CBTaskChange(); });
  connect(CBMode, &QComboBox::activated, this, [this] { CBModeChange(); });

  gbScanMatrixParam = Named(new QGroupBox(" Scanning options ", tsGeneral), "gbScanMatrixParam");
  auto* scan = new QGridLayout(gbScanMatrixParam);
  CBSaveBackwardData = Named(new QCheckBox("&Collect backward data", gbScanMatrixParam), "CBSaveBackwardData");
  CBUseRspControl = Named(new QCheckBox("Use load control", gbScanMatrixParam), "CBUseRspControl");
  EDRsp1 = NumberEdit(gbScanMatrixParam, "EDRsp1", KvC::tvDecimal, false, "0");
  EDRsp2 = NumberEdit(gbScanMatrixParam, "EDRsp2", KvC::tvDecimal, false, "0");
  scan->addWidget(CBSaveBackwardData, 0, 0, 1, 2);
  scan->addWidget(CBUseRspControl, 1, 0, 1, 2);
  scan->addWidget(new QLabel("Start, %", gbScanMatrixParam), 2, 0);
  scan->addWidget(new QLabel("End, %", gbScanMatrixParam), 2, 1);
  scan->addWidget(EDRsp1, 3, 0);
  scan->addWidget(EDRsp2, 3, 1);
  for (KvC::TKvEdit* edit : {EDRsp1, EDRsp2})
    edit->OnEnterValue = [this, edit](KvC::TObject*) { EDRsp1EnterValue(edit); };
  page->addWidget(gbScanMatrixParam);

  gbLIFTModeParam = Named(new QGroupBox("TWO-PASS parameters ", tsGeneral), "gbLIFTModeParam");
  auto* lift = new QGridLayout(gbLIFTModeParam);
  kveLIFTDelta = NumberEdit(gbLIFTModeParam, "kveLIFTDelta", KvC::tvFloat, true, "10");
  kveLIFTEndDelta = NumberEdit(gbLIFTModeParam, "kveLIFTEndDelta", KvC::tvFloat, true, "10");
  lift->addWidget(new QLabel("Start lift, nm", gbLIFTModeParam), 0, 0);
  lift->addWidget(new QLabel("End lift, nm", gbLIFTModeParam), 0, 1);
  lift->addWidget(kveLIFTDelta, 1, 0);
  lift->addWidget(kveLIFTEndDelta, 1, 1);
  for (KvC::TKvEdit* edit : {kveLIFTDelta, kveLIFTEndDelta})
    edit->OnEnterValue = [this, edit](KvC::TObject*) { kveLIFTDeltaEnterValue(edit); };
  page->addWidget(gbLIFTModeParam);

  GBZApproach = Named(new QGroupBox(" Z Approach ", tsGeneral), "GBZApproach");
  auto* approach = new QVBoxLayout(GBZApproach);
  approach->setSpacing(3);
  auto* velocity = new QHBoxLayout();
  velocity->addWidget(new QLabel("Drive delay:", GBZApproach));
  CBDriveVelocity = Named(new QComboBox(GBZApproach), "CBDriveVelocity");
  velocity->addWidget(CBDriveVelocity, 1);
  approach->addLayout(velocity);
  connect(CBDriveVelocity, &QComboBox::activated, this, [this] { CBDriveVelocityChange(); });

  GBManualApproach = Named(new QGroupBox(" Manual ", GBZApproach), "GBManualApproach");
  auto* manual = new QGridLayout(GBManualApproach);
  manual->setVerticalSpacing(3);
  SBApproachFrom = SpeedButton(GBManualApproach, "SBApproachFrom", QString::fromUtf8("\u25B2"), "Withdraw", true);
  SBStopZ = SpeedButton(GBManualApproach, "SBStopZ", "STOP", "Stop drive", false);
  MakeStopLook(SBStopZ);
  SBApproachTo = SpeedButton(GBManualApproach, "SBApproachTo", QString::fromUtf8("\u25BC"), "Approach", true);
  manual->addWidget(SBApproachFrom, 0, 0);
  manual->addWidget(SBStopZ, 0, 1);
  manual->addWidget(SBApproachTo, 0, 2);
  manual->addWidget(new QLabel("Number of steps:", GBManualApproach), 1, 0, 1, 2);
  EDNumberStepsZ = Named(new QLineEdit(GBManualApproach), "EDNumberStepsZ");
  EDNumberStepsZ->installEventFilter(this);
  // As the program's other numeric edits: no paste through the menu.
  EDNumberStepsZ->setContextMenuPolicy(Qt::NoContextMenu);
  EDNumberStepsZ->setAcceptDrops(false);
  manual->addWidget(EDNumberStepsZ, 1, 2);
  manual->addWidget(new QLabel(QString::fromUtf8("Distance (\u00B5m):"), GBManualApproach), 2, 0, 1, 2);
  EDLengthZ = Named(new QLineEdit("0", GBManualApproach), "EDLengthZ");
  EDLengthZ->setReadOnly(true);
  manual->addWidget(EDLengthZ, 2, 2);
  BBStoreRefVal = Named(new QToolButton(GBManualApproach), "BBStoreRefVal");
  BBStoreRefVal->setText("Reset Rsp to 100%");
  BBStoreRefVal->setToolTip(
      "Press this button to count current set-point value as 100% in Rsp indicator.");
  BBStoreRefVal->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  manual->addWidget(BBStoreRefVal, 3, 0, 1, 3);
  ProgressBar = Named(new QProgressBar(GBManualApproach), "ProgressBar");
  ProgressBar->setTextVisible(false);
  ProgressBar->setMaximumHeight(10);
  ProgressBar->setValue(0);
  manual->addWidget(ProgressBar, 4, 0, 1, 3);
  approach->addWidget(GBManualApproach);
  connect(SBApproachFrom, &QToolButton::clicked, this, [this] { ClickButton(SBApproachFrom); });
  connect(SBApproachTo, &QToolButton::clicked, this, [this] { ClickButton(SBApproachTo); });
  connect(SBStopZ, &QToolButton::clicked, this, [this] { SBStopZClick(); });
  // Like the original edit, a text set from code is handled as typed.
  connect(EDNumberStepsZ, &QLineEdit::textChanged, this, [this] { EDNumberStepsZChange(); });
  connect(BBStoreRefVal, &QToolButton::clicked, this, [this] { BBStoreRefValClick(); });

  GBAutoApproach = Named(new QGroupBox(" Auto ", GBZApproach), "GBAutoApproach");
  auto* autoRow = new QHBoxLayout(GBAutoApproach);
  SBAutoApproachFrom =
      SpeedButton(GBAutoApproach, "SBAutoApproachFrom", QString::fromUtf8("\u25B2\u25B2"), "Auto withdraw", true);
  SBAutoStop = SpeedButton(GBAutoApproach, "SBAutoStop", "STOP", "Stop motion", false);
  MakeStopLook(SBAutoStop);
  SBAutoApproachTo =
      SpeedButton(GBAutoApproach, "SBAutoApproachTo", QString::fromUtf8("\u25BC\u25BC"), "Auto approach", true);
  autoRow->addWidget(SBAutoApproachFrom);
  autoRow->addWidget(SBAutoStop);
  autoRow->addWidget(SBAutoApproachTo);
  approach->addWidget(GBAutoApproach);
  connect(SBAutoApproachFrom, &QToolButton::clicked, this, [this] { ClickButton(SBAutoApproachFrom); });
  connect(SBAutoApproachTo, &QToolButton::clicked, this, [this] { ClickButton(SBAutoApproachTo); });
  connect(SBAutoStop, &QToolButton::clicked, this, [this] { SBAutoStopClick(); });
  page->addWidget(GBZApproach);

  auto* start = new QHBoxLayout();
  BBStart = Named(new QPushButton("START", tsGeneral), "BBStart");
  BBStart->setToolTip("START measurement");
  BBStop = Named(new QPushButton("&Stop", tsGeneral), "BBStop");
  start->addWidget(BBStart);
  start->addWidget(BBStop);
  page->addLayout(start);
  page->addStretch(1);
  connect(BBStart, &QPushButton::clicked, this, [this] { BBStartClick(); });
  client->setMinimumSize(kClientMinimum);
  connect(BBStop, &QPushButton::clicked, this, [] {
    if (FMain && FMain->AStop) FMain->AStop->trigger();
  });
}

void TFScanProperties::FormCreate() {
  if (FMain) {
    FMain->AddLockControl(GBZApproach);
    FMain->AddLockControl(CBTask);
    FMain->AddLockControl(CBMode);
    FMain->addDockWidget(Qt::RightDockWidgetArea, this);
    // Hidden first, so that floating does not show it: the settings do.
    hide();
    setFloating(true);
    // The page control is lowered only while docked in the main window.
    FormEndDock(true);
  }
  if (FCalibrate)
    for (const std::string& text : FCalibrate->VelocityDriveZ) CBDriveVelocity->addItem(QString::fromStdString(text));
  // Qt selects the first item it is given; until a velocity is chosen the
  // list must show none, as the drive delay sent is then "none" too.
  CBDriveVelocity->setCurrentIndex(-1);
  LoadSettings();
  AutoApproachRunning = false;
  DriveThread = nullptr;
  if (HwDrives) HwDrives->SetZLimit(0);
}

void TFScanProperties::FormDestroy() {
  // Nobody watches the Z motor once the program has gone: a manual move,
  // the automatic withdraw and the automatic approach end with it.
  if (AutoApproachRunning && HwDrives) HwDrives->AutoMove(0, 0xFFFF);
  AutoApproachRunning = false;
  StopDriveThread();
  if (HwDrives) HwDrives->Stop();
  SaveSettings();
}

void TFScanProperties::LoadSettings() {
  platform::IniFile* ini = SettingsFile;
  const bool show = ini ? ini->ReadBool(kMain, "Show", true) : true;
  storedLeft_ = ini ? ini->ReadInteger(kMain, "Left", -1000) : -1000;
  storedTop_ = ini ? ini->ReadInteger(kMain, "Top", -1000) : -1000;
  if (FMain && FMain->AGeneralProperties) FMain->AGeneralProperties->setChecked(show);
  if (FMain && !FMain->isVisible()) {
    // Placed by the sizes both windows have once the main window is shown.
    AfterMainWindowShown(this, [this] {
      // Never shown yet, it has no size of its own.
      if (isFloating()) resize(minimumSizeHint());
      Place();
      if (!FMain || !FMain->AGeneralProperties || FMain->AGeneralProperties->isChecked()) this->show();
    });
  } else {
    Place();
    setVisible(show);
  }

  SetMode(scanprops::StoredMode(ini ? ini->ReadInteger(kMain, "ModeAFM", 0) : 0));
  const int task = ini ? ini->ReadInteger(kMain, "Task", 0) : 0;
  // An index the list does not have selects nothing and reads as -1.
  CBTask->setCurrentIndex(task >= 0 && task < CBTask->count() ? task : -1);
  CBTaskChange();

  // Values that go out in 16-bit fields take their defaults when they do
  // not fit.
  auto word = [ini](const char* key, int fallback) {
    return ini ? StoredWordOr(ini->ReadInteger(kDrives, key, fallback), fallback) : fallback;
  };
  const int withdraw = word("MotorWithdraw", 2);
  const int approach = word("MotorApproach", 3);
  SBApproachFrom->setProperty(kTag, withdraw);
  SBAutoApproachFrom->setProperty(kTag, withdraw);
  SBApproachTo->setProperty(kTag, approach);
  SBAutoApproachTo->setProperty(kTag, approach);
  if (ini) {
    MotorStepZ = ini->ReadFloat(kDrives, "MotorStepZ", 0.175);
    AutoDriveDelay = ini->ReadInteger(kDrives, "AutoDriveDelay", 5);
    CountAutoSteps = static_cast<uint16_t>(word("CountAutoSteps", 50));
    ApproachFBSpeed = word("ApproachFBSpeed", 5);
    ApproachFBPropK = static_cast<uint16_t>(word("ApproachFBPropK", 5));
  }
  EDNumberStepsZ->setText(QString::fromStdString(ini ? ini->ReadString(kDrives, "NumberStepsZ", "1") : "1"));
  SetVelocityZ(ini ? ini->ReadInteger(kDrives, "VelocityDriveZ", -1) : -1);
}

void TFScanProperties::Place() {
  const QRect desktop = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                         : QRect(0, 0, 1024, 768);
  const QRect outer = frameGeometry();
  QRect main = FMain ? FMain->frameGeometry() : desktop;
  QPoint clientTop = FMain && FMain->centralWidget() ? FMain->centralWidget()->mapToGlobal(QPoint(0, 0))
                                                     : main.topLeft();
  if (FMain && FMain->isMaximized() && FMain->screen()) {
    // Just shown, the main window may not have its maximised size yet.
    main = FMain->screen()->availableGeometry();
    if (FMain->centralWidget()) clientTop = main.topLeft() + FMain->centralWidget()->mapTo(FMain, QPoint(0, 0));
  }
  const int left = storedLeft_, top = storedTop_;
  const int x = (left > 10 - outer.width() && left < desktop.width() - 10)
                    ? left
                    : main.left() + main.width() - outer.width() - 10;
  const int y = (top >= 0 && top < desktop.height() - 10) ? top : clientTop.y() + 30;
  move(x, y);
}

void TFScanProperties::SaveSettings() {
  platform::IniFile* ini = SettingsFile;
  if (!ini) return;
  ini->WriteBool(kMain, "Show", FMain && FMain->AGeneralProperties ? FMain->AGeneralProperties->isChecked()
                                                                    : isVisible());
  if (PlacedOnScreen(this)) {
    ini->WriteInteger(kMain, "Left", pos().x());
    ini->WriteInteger(kMain, "Top", pos().y());
  }
  ini->WriteInteger(kMain, "ModeAFM", Mode <= mdKelvin ? static_cast<int>(Mode) : 0);
  ini->WriteInteger(kMain, "Task", TaskIndex < 0 ? 0 : TaskIndex);
  ini->WriteString(kDrives, "NumberStepsZ", EDNumberStepsZ->text().toStdString());
  ini->WriteInteger(kDrives, "ApproachFBSpeed", ApproachFBSpeed);
  ini->WriteInteger(kDrives, "ApproachFBPropK", ApproachFBPropK);
  ini->WriteInteger(kDrives, "VelocityDriveZ", velocityZ_);
}

// ---- mode and task ------------------------------------------------------------

void TFScanProperties::SetMode(int mode) {
  CBMode->setCurrentIndex(mode);
  CBModeChange();
}

void TFScanProperties::CBModeChange() {
  const int index = CBMode->currentIndex();
  if (index < 0 || index == static_cast<int>(Mode)) return;
  // The main window's mode combo is not locked by a measurement; a mode
  // sent now would switch the controller under it.
  if (FMain && FMain->Measuring()) {
    CBMode->setCurrentIndex(Mode);
    if (FMain->CBPanelMode) FMain->CBPanelMode->setCurrentIndex(Mode);
    return;
  }
  Mode = static_cast<TModeAFM>(index);
  CalibrationMirror().PublishMode(Mode);
  if (FMain && FMain->CBPanelMode) FMain->CBPanelMode->setCurrentIndex(index);
  if (FMain && FMain->AGenerator) {
    // The oscillator panel is shown in the dynamic mode, hidden in the
    // static one and left as it is in the Kelvin mode.
    QAction* generator = FMain->AGenerator;
    // A disabled action does not run: the lock of the previous mode must
    // not keep the panel from following the new one.
    generator->setEnabled(true);
    if (FGenerator && Mode == mdStatic && generator->isChecked()) generator->trigger();
    if (FGenerator && Mode == mdDynamic && !generator->isChecked()) generator->trigger();
    generator->setEnabled(Mode == mdDynamic);
  }
  if (FFeedBack) FFeedBack->TBSelectRefLevel->hide();
  if (FMain) FMain->setWindowTitle(QString::fromStdString(FMain->BaseCaption + scanprops::CaptionSuffix(Mode)));
  SendMode();
  if (FGenerator) {
    if (Mode == mdDynamic)
      FGenerator->RestoreOutput();
    else
      FGenerator->ZeroOutput();
  }
  if (FFeedBack) FFeedBack->ApplyMode();
  if (FIndicator) FIndicator->ApplyModeAndColors();
  if (FLaser) FLaser->ModeChanged();
  if (FSpecSet) FSpecSet->UpdateZRange();
}

void TFScanProperties::SendMode() {
  if (!HwConnect) return;
  switch (Mode) {
    case mdStatic:
      HwConnect->SetStaticMode();
      break;
    case mdDynamic:
      HwConnect->SetDynamicMode();
      break;
    case mdKelvin:
      HwConnect->SetKelvinMode();
      break;
  }
}

void TFScanProperties::ResendMode() { SendMode(); }

void TFScanProperties::SetTask(int index) {
  if (index == TaskIndex) return;
  CBTask->setCurrentIndex(index);
  CBTaskChange();
}

void TFScanProperties::CBTaskChange() {
  TaskIndex = CBTask->currentIndex();
  gbScanMatrixParam->setVisible(TaskIndex == 0);
  gbLIFTModeParam->setVisible(TaskIndex == 1);
}

void TFScanProperties::BBStartClick() {
  if (!FMain) return;
  switch (TaskIndex) {
    case 0:
    case 1:
      FMain->AScanMatrixExecute(nullptr);
      break;
    case 2:
      FMain->ATomographyExecute();
      break;
    case 3:
      FMain->ASpecPointExecute();
      break;
    default:
      break;
  }
}

float TFScanProperties::LiftStart() const {
  try {
    return kveLIFTDelta->GetValueFloat();
  } catch (const platform::ConvertError&) {
    return 0;
  }
}

float TFScanProperties::LiftEnd() const {
  try {
    return kveLIFTEndDelta->GetValueFloat();
  } catch (const platform::ConvertError&) {
    return 0;
  }
}

bool TFScanProperties::CollectBackwardData() const { return CBSaveBackwardData->isChecked(); }

bool TFScanProperties::CheckScanValues() {
  bool valid = true;
  if (IsTwoPass())
    for (KvC::TKvEdit* edit : {kveLIFTDelta, kveLIFTEndDelta}) valid = kveLIFTDeltaEnterValue(edit) && valid;
  for (KvC::TKvEdit* edit : {EDRsp1, EDRsp2}) valid = EDRsp1EnterValue(edit) && valid;
  return valid;
}

bool TFScanProperties::kveLIFTDeltaEnterValue(KvC::TKvEdit* edit) {
  try {
    const int range = FCalibrate ? FCalibrate->ZRange() : 0;
    if (scanprops::LiftAllowed(edit->GetValueFloat(), range)) return true;
    char text[96];
    std::snprintf(text, sizeof text, "Out of range!\nValue limit -%d - %d", range, range);
    platform::MessageBox(nullptr, text, "Error", platform::BoxIcon::Error);
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
  }
  edit->setText("0");
  return false;
}

bool TFScanProperties::EDRsp1EnterValue(KvC::TKvEdit* edit) {
  int value = 0;
  try {
    value = edit->GetValueInt();
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
    edit->setText("0");
    return false;
  }
  const int clamped = scanprops::ClampRsp(value);
  if (clamped != value) edit->setText(QString::number(clamped));
  return true;
}

// ---- manual Z moves -------------------------------------------------------------

bool TFScanProperties::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EDNumberStepsZ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      EDNumberStepsZ->selectAll();
      return true;
    }
    // A pasted text would pass by the filter below.
    if (key->matches(QKeySequence::Paste)) return true;
    // Only typed characters are filtered; editing keys pass.
    const QString text = key->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isDigit()) return true;
  }
  return QDockWidget::eventFilter(watched, event);
}

void TFScanProperties::EDNumberStepsZChange() {
  const std::string text = EDNumberStepsZ->text().toStdString();
  if (text.empty()) {
    EDLengthZ->setText("0");
    NumberStepsZ = 0;
    return;
  }
  int32_t steps = 0;
  // However the text came in (typed, pasted, dropped, from the settings), a
  // count the controller would take as another number is refused.
  if (!platform::TryStrToInt(text, steps) || !scanprops::StepCountAllowed(steps)) {
    EDNumberStepsZ->setText(QString::number(previousSteps_));
    return;
  }
  steps = scanprops::LimitSteps(steps, OwnEnabled(SBAutoApproachTo));
  NumberStepsZ = steps;
  previousSteps_ = steps;
  if (QString::number(steps) != EDNumberStepsZ->text()) {
    EDNumberStepsZ->setText(QString::number(steps));
    return;
  }
  LengthZ = static_cast<uint16_t>(steps) * MotorStepZ;
  EDLengthZ->setText(QString::fromStdString(platform::FloatToStr(LengthZ)));
}

void TFScanProperties::SetCountStep(uint16_t steps) {
  // Shown by the panels until the next status read overwrites it.
  if (HwStatus) kelvo::StoreField(HwStatus->CountStep, steps);
}

void TFScanProperties::SBDoMotor(QAbstractButton* sender) {
  if (!sender) return;
  if (!sender->isChecked()) {
    SBStopZClick();
    return;
  }
  // One drives object serves X, Y and Z: a running XY move would take
  // over the Z motor.
  if (FDrives) FDrives->EndMove();
  SetCountStep(static_cast<uint16_t>(NumberStepsZ));
  if (HwDrives) {
    if (sender == SBApproachTo) HwDrives->SetZLimit(1);
    HwDrives->SetMotor(static_cast<uint16_t>(sender->property(kTag).toInt()));
    SendDriveVelocity(velocityZ_);
    HwDrives->SetStepCount(static_cast<uint16_t>(NumberStepsZ));
  }
  ProgressBar->setMaximum(NumberStepsZ);
  ProgressBar->setValue(0);
  platform::Sleep(200);
}

void TFScanProperties::SBStopZClick() {
  if (HwDrives) HwDrives->Stop();
  ShowManualProgress(0);
}

void TFScanProperties::ShowManualProgress(uint16_t stepsLeft) {
  if (!OwnEnabled(GBManualApproach)) return;
  if (stepsLeft != 0) {
    ProgressBar->setValue(ProgressBar->maximum() - stepsLeft);
    return;
  }
  ProgressBar->setValue(0);
  SBApproachFrom->setChecked(false);
  SBApproachTo->setChecked(false);
}

// ---- automatic Z moves ----------------------------------------------------------

void TFScanProperties::StopDriveThread() {
  TDriveThread* thread = std::exchange(DriveThread, nullptr);
  if (!thread) return;
  // Joined before anything else is sent, so that no burst follows a Stop;
  // deleted before its end handler ran, it never runs.
  thread->Stop();
  delete thread;
  GBManualApproach->setEnabled(true);
}

void TFScanProperties::DriveThreadEnded(platform::Thread* thread) {
  // The end of a thread that was replaced or stopped meanwhile is not ours.
  if (thread != DriveThread) return;
  DriveThread = nullptr;
  if (!thread->Raised()) {
    GBManualApproach->setEnabled(true);
  } else {
    // A burst that failed leaves the motor running the steps last sent: the
    // withdraw ends as Auto STOP ends it, and the operator reads why.
    SBAutoStopClick();
    platform::ReportRaised(thread);
  }
  delete static_cast<TDriveThread*>(thread);
}

void TFScanProperties::SBDoMotorAuto(QAbstractButton*) {
  GBManualApproach->setEnabled(false);
  if (DriveThread) {
    SBAutoStopClick();
    return;
  }
  if (FDrives) FDrives->EndMove();
  SetCountStep(CountAutoSteps);
  auto* thread = new TDriveThread();
  // The withdraw motor's code is fixed here, whatever MotorWithdraw says.
  thread->SetMotor(2);
  thread->StepCount = CountAutoSteps;
  thread->Delay = AutoDriveDelay;
  thread->SetOnTerminate([this](platform::Thread* ended) { DriveThreadEnded(ended); });
  DriveThread = thread;
  if (HwDrives) {
    HwDrives->SetZLimit(1);
    SendDriveVelocity(velocityZ_);
  }
  thread->Resume();
}

bool TFScanProperties::RefuseApproachInTheDark() {
  if (!FLaser || !HwLaser || FLaser->SBLaser->isChecked()) return false;
  // Nothing started: the buttons and keys show what still runs.
  SBAutoApproachTo->setChecked(false);
  if (DriveThread) SBAutoApproachFrom->setChecked(true);
  if (FMain && FMain->AAutoApproach) {
    FMain->AAutoApproach->setChecked(false);
    if (DriveThread && FMain->AAutoWithdraw) FMain->AAutoWithdraw->setChecked(true);
  }
  platform::MessageBox(nullptr, "Laser is off!\r\nSwitch the laser on before the auto-approach.", "Approach",
                       platform::BoxIcon::Warning);
  return true;
}

void TFScanProperties::SBAutoApproachToClick(QAbstractButton*) {
  if (SBAutoApproachTo->isChecked() && RefuseApproachInTheDark()) return;
  if (!SBAutoApproachTo->isChecked()) {
    if (HwDrives) HwDrives->AutoMove(0, 0xFFFF);
    AutoApproachRunning = false;
    if (FFeedBack) FFeedBack->SendAll();
    GBManualApproach->setEnabled(true);
    return;
  }
  if (DriveThread) {
    StopDriveThread();
    if (HwDrives) HwDrives->Stop();
  }
  if (FDrives) FDrives->EndMove();
  if (HwFeedBack) {
    HwFeedBack->SetSpeed(static_cast<uint16_t>(ApproachFBSpeed));
    HwFeedBack->SetPropCoeff(ApproachFBPropK);
  }
  if (HwDrives) {
    // The approach steps at the last velocity any panel sent: it is to be
    // the one chosen for Z, when one is.
    SendDriveVelocity(velocityZ_);
    HwDrives->AutoMove(1, 0xBFFF);
  }
  // A record read before the start would show the approach ended at once.
  if (HwStatus) kelvo::StoreField(HwStatus->ApproachStat, uint8_t{1});
  GBManualApproach->setEnabled(false);
  AutoApproachRunning = true;
}

void TFScanProperties::ApproachEndedWithoutFind() {
  inApproachState_ = true;
  if (HwDrives) HwDrives->AutoMove(0, 0xFFFF);
  if (FFeedBack) FFeedBack->SendAll();
  AutoApproachRunning = false;
  // No surface is near: the approach may be tried again.
  SBAutoApproachTo->setChecked(false);
  if (FMain && FMain->AAutoApproach) FMain->AAutoApproach->setChecked(false);
  GBManualApproach->setEnabled(true);
  platform::MessageBox(nullptr, "Surface is not found!\r\nAuto-approach movement is completed!", "Approach",
                       platform::BoxIcon::Warning);
  inApproachState_ = false;
}

void TFScanProperties::ApproachStateChanged(uint8_t state) {
  // No approach runs during a measurement (its start ended it), but a
  // controller may go on reporting the end of the last one: the feedback
  // panel's state sent on each record would switch the feedback on under a
  // curve and overwrite a layer's set point.
  if (FMain && FMain->Measuring()) return;
  // The controller went idle during an approach started here: it ran its
  // motor to the end of travel without finding the surface. The register
  // tells that from a record read before the start. A register read after
  // the library closed the link sent nothing and reads 0: no end to report.
  if (state == 0 && AutoApproachRunning && !inApproachState_) {
    if (HwDrives && HwDrives->GetAutoApproachStatus() == 0 && FMain && FMain->LinkOpen()) ApproachEndedWithoutFind();
    return;
  }
  if (state != 2 && state != 3) return;
  // The box below runs a nested loop in which further status records
  // arrive; they must not pile up boxes.
  if (inApproachState_) return;
  inApproachState_ = true;
  if (HwDrives) HwDrives->AutoMove(0, 0xFFFF);
  if (FFeedBack) FFeedBack->SendAll();
  const bool wasRunning = AutoApproachRunning;
  AutoApproachRunning = false;
  SBAutoApproachTo->setChecked(false);
  SBAutoApproachTo->setEnabled(false);
  EDNumberStepsZ->setText("3");
  GBManualApproach->setEnabled(true);
  if (wasRunning)
    platform::MessageBox(nullptr,
                         state == 2 ? "Surface is near!\r\nAuto-approach movement is completed!"
                                    : "Laser beam in center!\r\nAuto-approach movement is completed!",
                         "Approach", platform::BoxIcon::Warning);
  inApproachState_ = false;
}

void TFScanProperties::SBAutoStopClick() {
  if (FMain) {
    if (FMain->AAutoApproach) FMain->AAutoApproach->setChecked(false);
    if (FMain->AAutoWithdraw) FMain->AAutoWithdraw->setChecked(false);
  }
  if (AutoApproachRunning) {
    if (HwDrives) HwDrives->AutoMove(0, 0xFFFF);
    AutoApproachRunning = false;
  }
  StopDriveThread();
  if (HwDrives) HwDrives->Stop();
  SBAutoApproachFrom->setChecked(false);
  SBAutoApproachTo->setChecked(false);
  if (OwnEnabled(SBAutoApproachTo))
    GBManualApproach->setEnabled(true);
  else if (HwDrives && HwDrives->GetZProbe() == 0xFFFF)
    SBAutoApproachTo->setEnabled(true);
}

void TFScanProperties::EndAutoMoves() {
  if (DriveThread || AutoApproachRunning) SBAutoStopClick();
}

void TFScanProperties::EndManualMove() {
  if (SBApproachFrom->isChecked() || SBApproachTo->isChecked()) SBStopZClick();
}

void TFScanProperties::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // A run locks the Z group and its Auto STOP with it, and the key goes
    // with the button: the AFD run drives the coarse motor itself and would
    // take a stopped motor for one that arrived. The main Stop ends a run.
    if (!(FMain && FMain->Measuring())) SBAutoStopClick();
    event->accept();
    return;
  }
  QDockWidget::keyReleaseEvent(event);
}

// ---- buttons ----------------------------------------------------------------------

void TFScanProperties::RaiseSibling(QAbstractButton* button) {
  // Each pair is a group in which at most one is down and both may be up.
  QAbstractButton* sibling = nullptr;
  if (button == SBApproachFrom) sibling = SBApproachTo;
  if (button == SBApproachTo) sibling = SBApproachFrom;
  if (button == SBAutoApproachFrom) sibling = SBAutoApproachTo;
  if (button == SBAutoApproachTo) sibling = SBAutoApproachFrom;
  if (sibling && button->isChecked()) sibling->setChecked(false);
}

void TFScanProperties::ClickButton(QAbstractButton* button) {
  RaiseSibling(button);
  if (button == SBApproachFrom || button == SBApproachTo)
    SBDoMotor(button);
  else if (button == SBAutoApproachFrom)
    SBDoMotorAuto(button);
  else if (button == SBAutoApproachTo)
    SBAutoApproachToClick(button);
  else if (button == SBStopZ)
    SBStopZClick();
  else if (button == SBAutoStop)
    SBAutoStopClick();
}

bool TFScanProperties::PressButton(QAbstractButton* button) {
  // isEnabled() here on purpose: a button in a group locked by a running
  // task must not move the tip when its key is pressed.
  if (!button || !button->isEnabled()) return false;
  if (button->isCheckable()) button->setChecked(true);
  ClickButton(button);
  return true;
}

void TFScanProperties::BBStoreRefValClick() {
  if (FIndicator) FIndicator->ResetRefValue();
}

void TFScanProperties::SetVelocityZ(int index) {
  if (index == velocityZ_) return;
  CBDriveVelocity->setCurrentIndex(index);
  CBDriveVelocityChange();
}

void TFScanProperties::CBDriveVelocityChange() {
  const int index = CBDriveVelocity->currentIndex();
  if (index < 0) return;
  velocityZ_ = index;
  if (HwDrives) HwDrives->SetDriveDelay(static_cast<uint16_t>(index));
}

// ---- docking ------------------------------------------------------------------------

void TFScanProperties::FormEndDock(bool floating) {
  if (!floating && FMain && QGuiApplication::mouseButtons() != Qt::NoButton) {
    // Dropped by the operator: only where the main window takes it.
    QRect place;
    const QPoint pointer = FMain->centralWidget()->mapFromGlobal(QCursor::pos());
    if (!FMain->FormDockOver(this, pointer, place)) {
      setFloating(true);
      return;
    }
  }
  if (auto* layout = widget() ? widget()->layout() : nullptr) layout->setContentsMargins(0, floating ? 0 : 10, 0, 0);
}

void TFScanProperties::HostPage(QWidget* window, const QString& caption) {
  if (!window || HostsPage(window)) return;
  window->setParent(pcPropertyPages);
  window->setWindowFlags(Qt::Widget);
  // The page control shows a page only while its tab is in front.
  pcPropertyPages->addTab(window, caption);
  FitPages();
}

void TFScanProperties::FitPages() {
  // Every page is shown whole: the panel grows to its widest page and keeps
  // any larger width the operator gives it.
  widget()->setMinimumSize(kClientMinimum.expandedTo(QSize(pcPropertyPages->minimumSizeHint().width(), 0)));
}

void TFScanProperties::ReleasePage(QWidget* window) {
  const int index = window ? pcPropertyPages->indexOf(window) : -1;
  if (index < 0) return;
  pcPropertyPages->removeTab(index);
  FitPages();
  window->setParent(nullptr);
  window->setWindowFlags(Qt::Tool);
}

bool TFScanProperties::HostsPage(const QWidget* window) const {
  return window && pcPropertyPages->indexOf(const_cast<QWidget*>(window)) >= 0;
}

void TFScanProperties::SetPageVisible(QWidget* window, bool visible) {
  const int index = pcPropertyPages->indexOf(window);
  SetPageShown(pcPropertyPages, index, visible);
}

void TFScanProperties::closeEvent(QCloseEvent* event) {
  if (FMain && FMain->AGeneralProperties) FMain->AGeneralProperties->setChecked(false);
  QDockWidget::closeEvent(event);
}
