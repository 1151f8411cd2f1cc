// The main window's actions, menus and toolbars, the task state that keeps
// measurements apart, Stop and Reset hardware, the library's two messages,
// and the outside programs.
#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "app/control/Calibrate.h"
#include "app/control/Commands.h"
#include "app/control/Drives.h"
#include "app/control/FeedBack.h"
#include "app/control/Gain.h"
#include "app/control/Generator.h"
#include "app/control/Indicator.h"
#include "app/control/Laser.h"
#include "app/control/Movement.h"
#include "app/control/ScanProperties.h"
#include "app/control/TwainImage.h"
#include "app/control/TwainWrapper.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/main/Options.h"
#include "app/main/ProgramOptions.h"
#include "app/measure/FrequencySweep.h"
#include "app/measure/SpecSet.h"
#include "app/measure/ViewSpecData.h"
#include "app/measure/ViewAFD.h"
#include "app/measure/ViewAFMData.h"
#include "app/measure/ViewProfile.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/qt/QtBinding.h"
#include "app/measure/TomographyRules.h"
#include "app/measure/ViewTomography.h"

namespace {

const char* const kCategory = "Category";
const char* const kTag = "Tag";

// A top-level window of this process titled exactly `title`.
QWidget* FindTopLevelWindow(const QString& title) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->windowTitle() == title) return widget;
  return nullptr;
}

void BringToForeground(QWidget* window) {
  window->raise();
  window->activateWindow();
}

// Topmost, keeping its place and size (changing the flags hides a window).
void MakeTopmost(QWidget* window) {
  if (window->windowFlags() & Qt::WindowStaysOnTopHint) return;
  const QRect place = window->geometry();
  window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  window->setGeometry(place);
  window->show();
}

bool SingleObjectData() { return ProgramOptions && ProgramOptions->SingleObjectData; }

// Deletes a viewer together with the MDI frame that holds it.
void DeleteViewer(QWidget* viewer) {
  if (auto* frame = qobject_cast<QMdiSubWindow*>(viewer->parentWidget())) {
    delete frame;
    return;
  }
  delete viewer;
}

}  // namespace

QAction* TFMain::AddAction(QAction*& slot, const char* name, const char* category, const QString& caption,
                           const QString& hint, const QKeySequence& shortcut) {
  slot = new QAction(caption, this);
  slot->setObjectName(name);
  slot->setProperty(kCategory, category);
  if (!hint.isEmpty()) {
    slot->setToolTip(hint);
    slot->setStatusTip(hint);
  }
  if (!shortcut.isEmpty()) slot->setShortcut(shortcut);
  Actions.push_back(slot);
  // Actions outside the menus (hidden items, keyboard actions) still need
  // a shown window for their shortcuts.
  addAction(slot);
  return slot;
}

QAction* TFMain::FindAction(const QString& name) const {
  for (QAction* action : Actions)
    if (action->objectName() == name) return action;
  return nullptr;
}

void TFMain::CreateActions() {
  auto on = [this](QAction* action, auto handler) { connect(action, &QAction::triggered, this, handler); };
  TFViewAFMData::InstallTaskViewer(this);
  TFViewSpecData::InstallTaskViewer(this);
  TFViewAFD::InstallTaskViewer(this);

  AddAction(ASave, "ASave", "File", "&Save", "Save data to file", QKeySequence("Ctrl+S"));
  AddAction(ASaveAs, "ASaveAs", "File", "Save &as ...", "Save to other file");
  AddAction(AOptions, "AOptions", "File", "&Options");
  AddAction(AExit, "AExit", "File", "&Exit", "Exit programm");
  on(ASave, [this] { ASaveAsExecute(); });
  on(ASaveAs, [this] { ASaveAsExecute(); });
  on(AOptions, [this] { AOptionsExecute(); });
  on(AExit, [this] { AExitExecute(); });

  // Editing of images has no handler: these stay disabled.
  AddAction(ACut, "ACut", "Edit", "C&ut", "Cut area of image");
  AddAction(ACopy, "ACopy", "Edit", "&Copy", "Copy to clipboard", QKeySequence("Ctrl+C"));
  AddAction(ALineFlattening, "ALineFlattening", "Edit", "&Line", "Image line flattening");
  AddAction(AParabolaFlattening, "AParabolaFlattening", "Edit", "Para&bola", "Image parabola flattening");
  AddAction(APlaneFlattening, "APlaneFlattening", "Edit", "&Plane", "Image plane flattening");
  AddAction(AParaboloidFlattening, "AParaboloidFlattening", "Edit", "Paraboloi&d", "Image paraboloid flattening");
  for (QAction* action : {ACut, ACopy, ALineFlattening, AParabolaFlattening, APlaneFlattening, AParaboloidFlattening})
    action->setEnabled(false);

  AddAction(AGeneralProperties, "AGeneralProperties", "View", "&Main", "Show general scan properties window");
  AddAction(ADrives, "ADrives", "View", "&Drives", "Show drives window");
  AddAction(ALaser, "ALaser", "View", "&Laser", "Show laser window");
  AddAction(AFeedBack, "AFeedBack", "View", "&Feedback", "Show feedback window");
  AddAction(AGenerator, "AGenerator", "View", "Ge&nerator", "Show generator window");
  AddAction(ASpecSet, "ASpecSet", "View", "F&vsD", "Spectroscopy settings");
  AddAction(AMovement, "AMovement", "View", "&Area", "Scanning settings");
  AddAction(AIndicator, "AIndicator", "View", "&Indicator", "Show indicator panel");
  AddAction(AContainer, "AContainer", "View", "&Container");
  AddAction(AGain, "AGain", "View", "Gain control");
  const QList<QAction*> views = {AGeneralProperties, ADrives,    AFeedBack, ALaser,     AGenerator,
                                 ASpecSet,           AMovement,  AIndicator, AContainer, AGain};
  for (QAction* action : views) {
    action->setCheckable(true);
    action->setChecked(true);
  }
  // Each form's global is read when the action runs: forms come and go
  // after the actions exist.
  on(AGeneralProperties, [this] { ToggleView(AGeneralProperties, FScanProperties); });
  on(AIndicator, [this] { ToggleView(AIndicator, FIndicator); });
  on(AContainer, [this] { ToggleView(AContainer, nullptr); });
  on(AMovement, [this] { ToggleView(AMovement, FMovement); });
  on(ADrives, [this] { ToggleView(ADrives, FDrives); });
  on(ALaser, [this] { ToggleView(ALaser, FLaser); });
  on(AFeedBack, [this] { ToggleView(AFeedBack, FFeedBack); });
  on(AGenerator, [this] { ToggleView(AGenerator, FGenerator); });
  on(AGain, [this] { ToggleView(AGain, FGain); });
  on(ASpecSet, [this] { ToggleView(ASpecSet, FSpecSet); });

  AddAction(AInit, "AInit", "Scan", "&Reset hardware", "Hardware initialize");
  AddAction(ACalibrate, "ACalibrate", "Scan", "&Calibrate");
  AddAction(AScanLine, "AScanLine", "Scan", "Scanning &Line", "Scan profile");
  AScanLine->setVisible(false);
  AScanLine->setEnabled(false);
  AddAction(AScanMatrix, "AScanMatrix", "Scan", "Scanning &Matrix", "Scan surface image");
  AScanMatrix->setProperty(kTag, 0);
  AddAction(ALiftScanning, "ALiftScanning", "Scan", "Two-pass scanning", "Two-pass scanning");
  ALiftScanning->setProperty(kTag, 1);
  AddAction(ATomography, "ATomography", "Scan", "Tomography (Multilayer scanning)", "Tomography (Multilayer scanning)");
  AddAction(ASpecPoint, "ASpecPoint", "Scan", "Spectroscopy in point", "Spectroscopy in point");
  AddAction(AAFD, "AAFD", "Scan", "Dynamic force spectroscopy",
            "Amplitude Frequency Distance analysis (Dynamic Force spectroscopy)");
  AddAction(AStop, "AStop", "Scan", "&Stop", "STOP");
  on(AInit, [this] { AInitExecute(); });
  on(ACalibrate, [this] { ACalibrateExecute(); });
  on(AScanMatrix, [this] { AScanMatrixExecute(AScanMatrix); });
  on(ALiftScanning, [this] { AScanMatrixExecute(ALiftScanning); });
  on(ATomography, [this] { ATomographyExecute(); });
  InstallTomographyViewer(this);
  on(ASpecPoint, [this] { ASpecPointExecute(); });
  on(AAFD, [this] { AAFDExecute(); });
  on(AStop, [this] { AStopExecute(); });

  AddAction(AVideoCam, "AVideoCam", "Tools", "&VideoCAM Express", {}, QKeySequence("Ctrl+Alt+V"));
  AddAction(ATarnlook, "ATarnlook", "Tools", "&Tarnlook", {}, QKeySequence("Ctrl+Alt+S"));
  on(AVideoCam, [this] { AVideoCamExecute(); });
  on(ATarnlook, [this] { ATarnlookExecute(); });
  AddAction(AAbout, "AAbout", "Help", "&About");
  on(AAbout, [this] { AAboutExecute(); });

  AddAction(AAutoApproach, "AAutoApproach", "Action", "To", {}, QKeySequence(Qt::SHIFT | Qt::Key_PageDown));
  AddAction(AAutoWithdraw, "AAutoWithdraw", "Action", "Off", {}, QKeySequence(Qt::SHIFT | Qt::Key_PageUp));
  AddAction(AApproach, "AApproach", "Action", "Approach", {}, QKeySequence(Qt::CTRL | Qt::Key_PageDown));
  AddAction(AWithdraw, "AWithdraw", "Action", "Withdraw", {}, QKeySequence(Qt::CTRL | Qt::Key_PageUp));
  AddAction(ADriveLeft, "ADriveLeft", "Action", "ADriveLeft", {}, QKeySequence(Qt::CTRL | Qt::Key_Left));
  AddAction(ADriveRight, "ADriveRight", "Action", "ADriveRight", {}, QKeySequence(Qt::CTRL | Qt::Key_Right));
  AddAction(ADriveUp, "ADriveUp", "Action", "ADriveUp", {}, QKeySequence(Qt::CTRL | Qt::Key_Up));
  AddAction(ADriveDown, "ADriveDown", "Action", "ADriveDown", {}, QKeySequence(Qt::CTRL | Qt::Key_Down));
  AddAction(AAutoDriveLeft, "AAutoDriveLeft", "Action", "ADriveLeft", {}, QKeySequence(Qt::SHIFT | Qt::Key_Left));
  AddAction(AAutoDriveRight, "AAutoDriveRight", "Action", "ADriveRight", {},
            QKeySequence(Qt::SHIFT | Qt::Key_Right));
  AddAction(AAutoDriveUp, "AAutoDriveUp", "Action", "ADriveUp", {}, QKeySequence(Qt::SHIFT | Qt::Key_Up));
  AddAction(AAutoDriveDown, "AAutoDriveDown", "Action", "ADriveDown", {}, QKeySequence(Qt::SHIFT | Qt::Key_Down));
  AddAction(ADriveStop, "ADriveStop", "Action", "Stop", {}, QKeySequence(Qt::Key_Escape));
  // Without an effect it must not take Esc from the panels that own it.
  ADriveStop->setEnabled(false);
  auto* autoGroup = new QActionGroup(this);
  autoGroup->setExclusive(true);
  for (QAction* action : {AAutoApproach, AAutoWithdraw}) {
    action->setCheckable(true);
    autoGroup->addAction(action);
  }
  on(AAutoApproach, [this] { PressAutoButton(AAutoApproach, "SBAutoApproachTo"); });
  on(AAutoWithdraw, [this] { PressAutoButton(AAutoWithdraw, "SBAutoApproachFrom"); });
  on(AApproach, [this] { PressZButton("SBApproachTo"); });
  on(AWithdraw, [this] { PressZButton("SBApproachFrom"); });
  const struct {
    QAction* action;
    QToolButton* TFDrives::*button;
    bool autoMove;
  } drives[] = {{ADriveLeft, &TFDrives::SBLeft, false},     {ADriveRight, &TFDrives::SBRight, false},
                {ADriveUp, &TFDrives::SBUp, false},         {ADriveDown, &TFDrives::SBDown, false},
                {AAutoDriveLeft, &TFDrives::SBLeft, true},  {AAutoDriveRight, &TFDrives::SBRight, true},
                {AAutoDriveUp, &TFDrives::SBUp, true},      {AAutoDriveDown, &TFDrives::SBDown, true}};
  for (const auto& drive : drives)
    on(drive.action, [button = drive.button, autoMove = drive.autoMove] {
      if (FDrives) FDrives->PressDirection(FDrives->*button, autoMove);
    });

  // Kept outside the menus: its shortcut works although the item is hidden.
  AddAction(ATestHardware, "ATestHardware", "View", "Test hardware", {}, QKeySequence("Ctrl+Alt+T"));
  ATestHardware->setShortcutContext(Qt::ApplicationShortcut);
  on(ATestHardware, [] {
    if (!FCommands) return;
    FCommands->show();
    FCommands->raise();
  });

  // ---- menus ----
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("MFile");
  file->addActions({ASave, ASaveAs});
  file->addSeparator();
  file->addAction(AOptions);
  file->addSeparator();
  file->addAction(AExit);

  QMenu* edit = menuBar()->addMenu("&Edit");
  edit->setObjectName("MEdit");
  edit->addActions({ACut, ACopy});
  edit->addSeparator();
  QMenu* flattening = edit->addMenu("&Flattening");
  flattening->addActions({ALineFlattening, AParabolaFlattening, APlaneFlattening, AParaboloidFlattening});
  edit->menuAction()->setVisible(false);

  QMenu* view = menuBar()->addMenu("&View");
  view->setObjectName("MView");
  view->addActions({AGeneralProperties, ADrives, ALaser, AFeedBack, AGenerator, ASpecSet, AMovement, AIndicator,
                    AContainer, AGain});
  QMenu* toolbar = view->addMenu("&Toolbar");
  toolbar->menuAction()->setVisible(false);
  auto* iconGroup = new QActionGroup(this);
  QAction* small = toolbar->addAction("&Small icons");
  small->setObjectName("MISmallIcons");
  small->setStatusTip("Show small icons in toolbar");
  QAction* large = toolbar->addAction("&Large icons");
  large->setObjectName("MILargeIcons");
  large->setStatusTip("Show large icons in toolbar");
  for (QAction* action : {small, large}) {
    action->setCheckable(true);
    iconGroup->addAction(action);
  }
  small->setChecked(true);
  connect(small, &QAction::triggered, this, [this] { SetLargeIcons(false); });
  connect(large, &QAction::triggered, this, [this] { SetLargeIcons(true); });
  toolbar->addAction("Show text labels")->setObjectName("MIShowTextLabels");

  QMenu* task = menuBar()->addMenu("&Task");
  task->setObjectName("MTask");
  task->addActions({AInit, ACalibrate});
  task->addSeparator();
  task->addActions({AScanLine, AScanMatrix, ALiftScanning, ATomography});
  task->addSeparator();
  task->addActions({ASpecPoint, AAFD});

  QMenu* tools = menuBar()->addMenu("T&ools");
  tools->setObjectName("MTools");
  tools->addActions({AVideoCam, ATarnlook});

  // The window items have no handlers.
  QMenu* window = menuBar()->addMenu("&Window");
  window->setObjectName("MWindow");
  for (const char* caption : {"&Tile", "&Cascade", "&Arrange All", "&Hide", "&Show..."}) window->addAction(caption);

  MHelp = menuBar()->addMenu("&Help");
  MHelp->setObjectName("MHelp");
  for (int i = 0; i < 3; ++i) MHelp->addAction(QString())->setVisible(false);
  MHelp->addAction(AAbout);

  // ---- toolbars ----
  auto makeBar = [this](QToolBar*& bar, const char* name) {
    bar = addToolBar(name);
    bar->setObjectName(name);
    bar->setMovable(false);
    bar->setIconSize(QSize(16, 16));
  };
  makeBar(TBFile, "TBFile");
  TBFile->addAction(ASave);
  makeBar(TBView, "TBView");
  TBView->addActions({AGeneralProperties, ADrives, ALaser, AFeedBack, AGenerator, ASpecSet, AMovement, AIndicator,
                      AContainer, AVideoCam, ATarnlook});
  // Without images the captions need the width of a second row.
  addToolBarBreak();
  makeBar(TBTask, "TBTask");
  TBTask->addActions({AInit, AScanLine, AScanMatrix, ALiftScanning, ATomography, ASpecPoint, AAFD});
  makeBar(TBAction, "TBAction");
  TBAction->setToolButtonStyle(Qt::ToolButtonTextOnly);
  TBAction->addActions({AAutoApproach, AAutoWithdraw, AStop});
  CBPanelMode = new QComboBox(TBAction);
  CBPanelMode->setObjectName("CBPanelMode");
  CBPanelMode->addItems({"STATIC", "DYNAMIC", "KELVIN"});
  // A user's choice only: the control panel mirrors its mode back here.
  connect(CBPanelMode, &QComboBox::activated, this, [this](int index) { CBPanelModeChange(index); });
  TBAction->addWidget(CBPanelMode);
  LBInfo = new QLabel(TBAction);
  LBInfo->setObjectName("LBInfo");
  LBInfo->setStyleSheet("QLabel { color: red; font-weight: bold; margin-left: 6px; }");
  TBAction->addWidget(LBInfo);

  statusBar()->setObjectName("StatusBar");
  // The status bar's simple text follows the application's hint.
  for (QAction* action : Actions)
    connect(action, &QAction::hovered, this, [this, action] { statusBar()->showMessage(action->statusTip()); });
}

void TFMain::SetLargeIcons(bool large) {
  const int image = large ? 32 : 16;
  for (QToolBar* bar : {TBFile, TBView, TBTask, TBAction}) {
    bar->setIconSize(QSize(image, image));
    bar->setMinimumHeight(large ? 50 : 0);
    for (QToolButton* button : bar->findChildren<QToolButton*>())
      if (large)
        button->setFixedSize(44, 44);
      else
        button->setMinimumSize(0, 0), button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

// ---- views ------------------------------------------------------------------

void TFMain::ToggleView(QAction* action, QWidget* form) {
  // The action is checkable, so running it has inverted the check already.
  const bool checked = action->isChecked();
  if (action == AContainer) {
    if (Container) Container->SetPanelVisible(checked);
    return;
  }
  if (!form) return;
  if (FScanProperties && FScanProperties->HostsPage(form))
    FScanProperties->SetPageVisible(form, checked);
  else
    form->setVisible(checked);
}

void TFMain::ACalibrateExecute() {
  if (FCalibrate) FCalibrate->exec();
}

void TFMain::CBPanelModeChange(int index) {
  if (index >= 0 && FScanProperties) FScanProperties->SetMode(index);
}

TModeAFM TFMain::Mode() const {
  if (!FScanProperties || FScanProperties->Mode > mdKelvin) return mdStatic;
  return FScanProperties->Mode;
}

bool TFMain::Measuring() const { return Task != taskNone || (FFrequencySweep && FFrequencySweep->Sweeping()); }

void TFMain::PrepareInstrument() {
  if (FDrives) FDrives->EndMove();
  if (FScanProperties) {
    FScanProperties->EndAutoMoves();
    // The task's lock greys the manual Z STOP: a move left running now
    // would drive the coarse motor under the measurement.
    FScanProperties->EndManualMove();
  }
  if (FLaser) FLaser->EndTempStatic();
}

// ---- task state -------------------------------------------------------------

void TFMain::AddLockControl(QWidget* control) {
  if (control) LockControls.emplace_back(control);
}

void TFMain::EnableTaskControls(bool enable) {
  if (FScanProperties && FScanProperties->BBStart) FScanProperties->BBStart->setEnabled(enable);
  for (QAction* action : Actions)
    if (action->property(kCategory).toString() == "Scan" && action != AStop && action != AInit &&
        action != AScanLine)
      action->setEnabled(enable);
  for (const QPointer<QWidget>& control : LockControls)
    if (control) control->setEnabled(enable);
  // The drives open only while Z reads withdrawn: the end of a task must not
  // open them with the tip at the surface until the next status record.
  if (enable && FDrives && HwConnect && HwStatus) FDrives->SetDrivesEnabled(kelvo::LoadField(HwStatus->Z) == 0xFFFF);
}

void TFMain::StartTask(TTask task) {
  EnableTaskControls(false);
  Task = task;
  stopping_ = false;
}

QWidget* TFMain::TaskViewer() const {
  switch (Task) {
    case taskScanMatrix:
      return ViewAFMData;
    case taskSpecPoint:
      return ViewSpecData;
    case taskAFD:
      return ViewAFD;
    case taskTomography:
      return ViewTomography;
    default:
      return nullptr;
  }
}

void TFMain::TaskEnded(QWidget* viewer) {
  if (Task == taskNone || viewer != TaskViewer()) return;
  stopping_ = false;
  Task = taskNone;
  EnableTaskControls(true);
}

void TFMain::ViewerDestroyed(QWidget* viewer) {
  if (!viewer) return;
  // A viewer of the running task takes its worker with it.
  if (Task != taskNone && viewer == TaskViewer()) {
    stopping_ = false;
    Task = taskNone;
    EnableTaskControls(true);
  }
  for (QWidget** member : {&ViewAFMData, &ViewSpecData, &ViewAFD, &ViewTomography})
    if (*member == viewer) *member = nullptr;
}

void TFMain::KeepViewer(QWidget* viewer) {
  if (!viewer || (Task != taskNone && viewer == TaskViewer())) return;
  for (QWidget** member : {&ViewAFMData, &ViewSpecData, &ViewAFD, &ViewTomography})
    if (*member == viewer) *member = nullptr;
}

void TFMain::AScanMatrixExecute(QAction* sender) {
  if (Measuring()) return;
  if (FScanProperties) {
    if (sender) {
      const int tag = sender->property(kTag).toInt();
      if (tag != FScanProperties->TaskIndex) FScanProperties->SetTask(tag);
    }
    // An edit that still has the focus has not checked its value: the
    // toolbar takes no focus.
    if (!FScanProperties->CheckScanValues()) return;
    if (FScanProperties->IsTwoPass() && (FScanProperties->LiftStart() < 0 || FScanProperties->LiftEnd() < 0) &&
        platform::MessageBox(Handle(), "The tip can be damaged. Continue?", "Warning", platform::BoxIcon::Warning,
                             platform::BoxButtons::YesNo) != platform::IDYES)
      return;
  }
  PrepareInstrument();
  QWidget* reuse = SingleObjectData() ? ViewAFMData : nullptr;
  QWidget* viewer = ScanViewer.Start ? ScanViewer.Start(reuse) : nullptr;
  if (!viewer) return;
  ViewAFMData = viewer;
  StartTask(taskScanMatrix);
}

void TFMain::ASpecPointExecute() {
  if (Measuring()) return;
  PrepareInstrument();
  QWidget* reuse = SingleObjectData() ? ViewSpecData : nullptr;
  QWidget* viewer = SpecViewer.Start ? SpecViewer.Start(reuse) : nullptr;
  if (!viewer) return;
  ViewSpecData = viewer;
  StartTask(taskSpecPoint);
}

void TFMain::AAFDExecute() {
  if (Measuring()) return;
  PrepareInstrument();
  // Locked first: the viewer's parameter dialog runs while it is created,
  // and its cancel may run Stop.
  StartTask(taskAFD);
  QWidget* reuse = SingleObjectData() ? ViewAFD : nullptr;
  QWidget* viewer = AFDViewer.Start ? AFDViewer.Start(reuse) : nullptr;
  if (viewer) ViewAFD = viewer;
  const bool running = viewer && (!AFDViewer.Running || AFDViewer.Running(viewer));
  if (running) return;
  // Only a viewer made just now goes; a reused one keeps its earlier result.
  if (viewer && viewer != reuse) {
    ViewAFD = nullptr;
    DeleteViewer(viewer);
  }
  stopping_ = false;
  Task = taskNone;
  EnableTaskControls(true);
}

void TFMain::ATomographyExecute() {
  if (Measuring() || !AskTomographyParams) return;
  TTomographyRequest request;
  bool valid = false;
  try {
    if (!AskTomographyParams(request)) return;
    valid = tomo::ParametersValid(request.Layers, request.StartRatio, request.EndRatio);
  } catch (const platform::ConvertError&) {
    valid = false;
  }
  if (!valid) {
    platform::MessageBox(Handle(), "Invalid parameters", "Error", platform::BoxIcon::Error);
    return;
  }
  TomographyRequest = request;
  PrepareInstrument();
  QWidget* reuse = SingleObjectData() ? ViewTomography : nullptr;
  QWidget* viewer = TomographyViewer.Start ? TomographyViewer.Start(reuse) : nullptr;
  if (!viewer) return;
  ViewTomography = viewer;
  StartTask(taskTomography);
}

void TFMain::AStopExecute() {
  if (Task == taskNone) {
    // Nothing measures: stop the motors.
    // Stopping a motor is never locked out, so the button's handler runs
    // even while its group is disabled. The drives' Stop alone does not end
    // the controller's automatic approach.
    if (FScanProperties) FScanProperties->EndAutoMoves();
    if (FDrives && FDrives->AutoMoving())
      FDrives->SBStopXYClick();
    else if (FScanProperties)
      FScanProperties->SBStopZClick();
    AAutoApproach->setChecked(false);
    AAutoWithdraw->setChecked(false);
    return;
  }
  // The task ends when the worker's end handler has run. Until then a
  // repeated Stop asks again: a stop that the library dropped must not leave
  // the run beyond the operator's reach.
  QWidget* viewer = TaskViewer();
  switch (Task) {
    case taskScanMatrix:
      if (viewer && ScanViewer.Stop) ScanViewer.Stop(viewer);
      break;
    // The viewer also ends a worker that has not reached the library yet:
    // the library's stop alone would be lost on a run that starts after it.
    case taskSpecPoint:
      if (viewer && SpecViewer.Stop)
        SpecViewer.Stop(viewer);
      else if (HwSpectroscopy)
        HwSpectroscopy->Stop();
      break;
    case taskAFD:
      if (viewer && AFDViewer.Stop)
        AFDViewer.Stop(viewer);
      else if (HwAFDAnalysis)
        HwAFDAnalysis->Stop();
      break;
    case taskTomography:
      if (viewer && TomographyViewer.Stop) TomographyViewer.Stop(viewer);
      break;
    case taskGetCurve:
      // The quick curve ends the task itself once its worker has ended.
      if (FSpecSet) FSpecSet->SBStopClick();
      return;
    default:
      break;
  }
  if (viewer) {
    stopping_ = true;
    return;
  }
  // No viewer, no worker to wait for.
  Task = taskNone;
  EnableTaskControls(true);
}

void TFMain::AInitExecute() {
  if (!HwConnect) return;
  // The panels sent again below would switch the feedback on, set the set
  // point and retune the oscillator under the run: a run ends first, by
  // Stop. After a lost link the run has ended, so the reset is still there.
  if (Measuring()) {
    platform::MessageBox(Handle(), "Process not stopped!", "Warning", platform::BoxIcon::Warning);
    return;
  }
  // The feedback sent below would also change an automatic approach's own.
  PrepareInstrument();
  linkOpen_ = HwConnect->Init();
  if (!linkOpen_) {
    // The library has shown its own box.
    EnableTaskControls(false);
    return;
  }
  platform::MessageBox(Handle(), "Device found", "Microscope", platform::BoxIcon::Warning);
  EnableTaskControls(true);
  if (FScanProperties) FScanProperties->ResendMode();
  if (FLaser) FLaser->SendLaserState();
  if (FFeedBack) FFeedBack->SendAll();
  if (FGenerator) FGenerator->SendAll();
  if (FGain) FGain->SendGains();
}

bool TFMain::FormClose() {
  if (closingForTermination_) {
    EndRunsForTermination();
    return true;
  }
  // A termination signal while a box below waits has ended what ran and
  // cancelled the box: this close is then the program's end.
  asking_ = true;
  const bool close = AskToClose() || closingForTermination_;
  asking_ = false;
  return close;
}

bool TFMain::AskToClose() {
  if (Task != taskNone) {
    platform::MessageBox(Handle(), "Process not stopped!", "Warning", platform::BoxIcon::Warning);
    return false;
  }
  // The end deletes the container's temporary files, the only copy of a
  // result no save has taken: the operator decides, once, before anything
  // is torn down. Nobody is there to answer a termination signal.
  if (!Container || !UseContainer) return true;
  const int unsaved = Container->UnsavedCount();
  if (unsaved == 0) return true;
  const std::string text = unsaved == 1 ? "1 result is not saved. Exit anyway?"
                                        : std::to_string(unsaved) + " results are not saved. Exit anyway?";
  return platform::MessageBox(Handle(), text, "Exit", platform::BoxIcon::Question, platform::BoxButtons::YesNo) ==
         platform::IDYES;
}

// Nobody is there to answer "Process not stopped!" or a dialog, and a
// logout kills a program that stays: the controller would go on scanning or
// a motor moving. What runs ends as Stop ends it, and its worker, which
// checks its stop once a line or point, is waited for as at the program's
// end, serving the events it calls. The motors stop at the end as ever.
void TFMain::EndRunsForTermination() {
  // Cancelled, their callers end what they began once this close returns.
  platform::qt::CancelModalWindows();
  if (Task != taskNone) AStopExecute();
  // A stop may unregister another viewer; the windows stay until the end,
  // since a cancelled dialog's caller may still hold one.
  const std::vector<ViewerStop> stops = viewerStops_;
  for (const ViewerStop& stop : stops) {
    const bool registered = std::any_of(viewerStops_.begin(), viewerStops_.end(),
                                        [&](const ViewerStop& other) { return other.viewer == stop.viewer; });
    if (registered && stop.stopAndWait) stop.stopAndWait();
  }
}

void TFMain::CloseForTermination() {
  // A second signal while the workers are waited for.
  if (closingForTermination_) return;
  closingForTermination_ = true;
  if (asking_) {
    // Qt starts no second close while the window's own waits for its box:
    // that close ends the program once the box, cancelled here, returns.
    EndRunsForTermination();
    return;
  }
  close();
  closingForTermination_ = false;
}

void TFMain::AExitExecute() { close(); }

void TFMain::AOptionsExecute() {
  auto* options = new TFOptions(this);
  options->FormCreate();
  options->exec();
  delete options;
}

void TFMain::ASaveAsExecute() {
  QMdiSubWindow* active = mdiArea_->currentSubWindow();
  if (!active || !active->widget()) return;
  QWidget* child = active->widget();
  if (auto* image = qobject_cast<TFTwainImage*>(child)) image->Save();
  if (auto* scan = qobject_cast<TFViewAFMData*>(child)) scan->Save();
  if (auto* profile = qobject_cast<TFViewProfile*>(child)) profile->Save();
  if (auto* tomography = qobject_cast<TFViewTomography*>(child)) tomography->Save();
  if (auto* curves = qobject_cast<TFViewSpecData*>(child)) curves->Save();
  if (auto* afd = qobject_cast<TFViewAFD*>(child)) afd->Save();
}

// ---- keyboard actions ---------------------------------------------------------

void TFMain::PressAutoButton(QAction* action, const char* button) {
  auto* target = FScanProperties ? FScanProperties->findChild<QAbstractButton*>(button) : nullptr;
  // A locked or disabled button ignores its key as it ignores the mouse.
  if (!target || !FScanProperties->PressButton(target)) action->setChecked(false);
}

void TFMain::PressZButton(const char* button) {
  if (auto* target = FScanProperties ? FScanProperties->findChild<QAbstractButton*>(button) : nullptr)
    FScanProperties->PressButton(target);
}

// ---- the library's messages ---------------------------------------------------

void TFMain::Dispatch(platform::UINT message, platform::WPARAM, platform::LPARAM) {
  switch (message) {
    case platform::WM_CONNECTION_INTERRUPT:
      linkOpen_ = false;
      ++linkLosses_;
      AStopExecute();
      break;
    case platform::WM_STATUS_READY:
      StatusChanged();
      break;
    default:
      break;
  }
}

void TFMain::StatusChanged() {
  if (!HwConnect || !HwStatus) return;
  const uint16_t z = kelvo::LoadField(HwStatus->Z);
  const uint16_t sp = kelvo::LoadField(HwStatus->SP);
  const uint16_t defl = kelvo::LoadField(HwStatus->Defl);
  const uint16_t tor = kelvo::LoadField(HwStatus->Tor);
  const uint16_t countStep = kelvo::LoadField(HwStatus->CountStep);
  const uint8_t approach = kelvo::LoadField(HwStatus->ApproachStat);
  if (FIndicator) FIndicator->SetValues(z, sp, defl, tor);
  if (FDrives) {
    FDrives->SetDrivesEnabled(z == 0xFFFF);
    FDrives->StepCountChanged(countStep);
  }
  if (FLaser) FLaser->SetValues(tor, defl, kelvo::LoadField(HwStatus->LaserIntensity));
  if (FScanProperties) {
    FScanProperties->ShowManualProgress(countStep);
    FScanProperties->ApproachStateChanged(approach);
  }
}

// ---- docking of the control panel ---------------------------------------------

bool TFMain::FormGetSiteInfo(const QWidget* client, QRect& influence) const {
  if (!client || client != FScanProperties) return false;
  const QRect area(centralWidget()->mapToGlobal(QPoint(0, 0)), centralWidget()->size());
  influence = QRect(area.right() + 1 - 50, area.top(), 50, area.height());
  return true;
}

bool TFMain::FormDockOver(const QWidget* source, const QPoint& clientPos, QRect& dockRect) const {
  if (!source || source != FScanProperties) return false;
  const QWidget* client = centralWidget();
  const QSize panel = FScanProperties->widget() ? FScanProperties->widget()->size() : source->size();
  if (clientPos.x() < client->width() - panel.width()) return false;
  const QPoint topLeft = client->mapToGlobal(QPoint(client->width() - panel.width(), 0));
  dockRect = QRect(topLeft, QSize(panel.width(), panel.height() + 10));
  return true;
}

// ---- outside programs ---------------------------------------------------------

void TFMain::AVideoCamExecute() {
  if (!ProgramOptions) return;
  std::string problem;
  if (ProgramOptions->InternalVideo) {
    // As many images as the operator takes; the source's window needs a
    // moment before it can be found.
    if (TwainWrapper) TwainWrapper->StartAcquisition(-1);
    problem = AcquisitionProblem(TwainWrapper);
    platform::Sleep(1000);
  }
  const QString caption = QString::fromStdString(ProgramOptions->VideoWindowCaption);
  if (QWidget* window = FindTopLevelWindow(caption)) {
    BringToForeground(window);
    MakeTopmost(window);
    return;
  }
  if (ProgramOptions->InternalVideo) {
    // Nothing opens then: the operator learns why.
    if (!problem.empty()) platform::MessageBox(Handle(), problem, "Error", platform::BoxIcon::Error);
    return;
  }
  const std::string path = ProgramOptions->VideoCAMPath;
  if (!platform::qt::StartProgram(path)) {
    platform::MessageBox(Handle(), path + " not found!", "Error", platform::BoxIcon::Error);
    return;
  }
  // The program's window shows some time after its start: look for it
  // every 500 ms, 5 s in all, without holding up the message loop.
  if (!videoWait_) {
    videoWait_ = new QTimer(this);
    videoWait_->setObjectName("VideoWait");
    videoWait_->setInterval(500);
    connect(videoWait_, &QTimer::timeout, this, [this] {
      QWidget* window = ProgramOptions
                            ? FindTopLevelWindow(QString::fromStdString(ProgramOptions->VideoWindowCaption))
                            : nullptr;
      if (window) MakeTopmost(window);
      if (window || platform::TickCountMs() - videoWaitStart_ >= 5000) videoWait_->stop();
    });
  }
  videoWaitStart_ = platform::TickCountMs();
  videoWait_->start();
}

void TFMain::ATarnlookExecute() {
  if (QWidget* window = FindTopLevelWindow("Tarnlook")) {
    BringToForeground(window);
    return;
  }
  const std::string path = ProgramOptions ? ProgramOptions->TarnlookPath : "Tarnlook.exe";
  if (!platform::qt::StartProgram(path))
    platform::MessageBox(Handle(), path + " not found!", "Error", platform::BoxIcon::Error);
}
