#pragma once
// The MDI main window and the process-wide objects that every form reaches:
// the shared settings file, the device objects of the bound library and the
// live status record. Each of them is null until the main window's creation
// has set it (and stays null when binding failed), so every call through
// them checks first.
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/KelvoInterfaces.h"
#include "platform/IniFile.h"
#include "platform/Module.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;
class QToolBar;
class TResultContainer;
namespace platform {
class FileLock;
}
namespace platform::qt {
class WindowHandle;
}

// What measures now; start actions act only in taskNone.
enum TTask : int {
  taskNone = -1,
  taskScanMatrix = 0,
  taskSpecPoint = 3,
  taskAFD = 4,
  taskTomography = 5,
  // The spectroscopy settings' quick curve: not a measurement of its own,
  // but it moves the probe, so no other task may start meanwhile.
  taskGetCurve = 100,
};

// "Tarnwell.ini" beside the executable, one object for all forms.
extern platform::IniFile* SettingsFile;

extern IConnectAFM* HwConnect;
extern IDrives* HwDrives;
extern ILaser* HwLaser;
extern IScanning* HwScanning;
extern ISpectroscopy* HwSpectroscopy;
extern IGenerator* HwGenerator;
extern IAFDAnalysis* HwAFDAnalysis;
extern IFeedBack* HwFeedBack;
// Written by the library's status thread; fields are read one at a time
// (kelvo::LoadField) without a lock. Valid while HwConnect lives.
extern TDeviceStatus* HwStatus;

// What the start-up says of a device object ("Scanning", "Generator" ...)
// that the library could not create.
std::string NoDeviceObjectText(const char* name);
// A measurement's device object: when it is missing, the start is refused
// with the start-up's own words, and this gives false.
bool DeviceObjectPresent(const void* object, const char* name);

// The build number shown in the caption: the text after the last "." of the
// file version, the whole text when it has none, "?" when there is no version.
std::string BuildNumberOf(const std::string& fileVersion);

class TFMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFMain(QWidget* parent = nullptr);
  ~TFMain() override;

  // Run by the creation table right after FMain is set: opens the settings
  // file and binds the device library, before any other form exists.
  void FormCreate();
  // First showing: every auto-created form exists now.
  void FormShow();
  // Runs FormShow once, at the first showing after every auto-created form
  // exists; a window shown earlier (a second start's activation while a
  // start-up box is up) has it run when the forms are complete.
  void FirstShowing();
  // Run by the table before the window is deleted; the other forms are gone.
  void FormDestroy();

  // Shows the box and asks the program to end: the message loop then ends as
  // soon as it starts (or is never entered).
  void FatalError(const std::string& text);
  void ReadBuildNumber();
  void AAboutExecute();

  QMdiArea* MdiArea() const { return mdiArea_; }
  // The handle given to the library: WM_STATUS_READY and
  // WM_CONNECTION_INTERRUPT arrive here.
  HWND Handle() const;

  // A viewer whose worker calls into the library registers how to stop that
  // worker and wait for it. StopViewers runs every registered stop, then
  // deletes every MDI child; the program calls it before any form is
  // destroyed, so no worker outlives the library or the forms it reads.
  void AddViewerStop(QObject* viewer, std::function<void()> stopAndWait);
  void RemoveViewerStop(QObject* viewer);
  void StopViewers();

  std::string LibraryName;
  platform::ModuleHandle LibraryHandle = nullptr;
  std::string FileVersion;
  std::string BuildNumber;
  std::string BaseCaption;
  TTask Task = taskNone;
  // Key UseContainer of section Main, as the container read it.
  bool UseContainer = true;
  // This process's own folder for the result container's temporary files,
  // inside "Temp" beside the executable; empty when it could not be made.
  std::string TempDir;
  // The strip of finished results at the bottom; viewers add to it.
  TResultContainer* Container = nullptr;

  QAction* AAbout = nullptr;
  QAction* AVideoCam = nullptr;
  QMenu* MHelp = nullptr;

  // ---- actions, task state and status dispatch ----------------------------
  // How a start handler gets its measurement viewer and how Stop asks that
  // viewer's run to end. The viewers fill these in; a viewer that ends its
  // run (finished or stopped) calls TaskEnded from its worker's end handler
  // and ViewerDestroyed from its destructor.
  struct TTaskViewer {
    // Restarts `reuse` when given, else creates a viewer owned by the main
    // window that starts its run while it is created. Null: nothing started.
    std::function<QWidget*(QWidget* reuse)> Start;
    // Asks the running viewer to stop; it reports the end through TaskEnded.
    std::function<void(QWidget* viewer)> Stop;
    // Whether the viewer's run has started (AFD: false after its parameter
    // dialog was cancelled).
    std::function<bool(QWidget* viewer)> Running;
  };
  struct TTomographyRequest {
    double StartRatio = 0;
    double EndRatio = 0;
    int Layers = 0;
  };
  TTaskViewer ScanViewer;
  TTaskViewer SpecViewer;
  TTaskViewer AFDViewer;
  TTaskViewer TomographyViewer;
  // The multilayer parameter dialog: false when cancelled. The viewer reads
  // TomographyRequest when TomographyViewer.Start runs.
  std::function<bool(TTomographyRequest& request)> AskTomographyParams;
  TTomographyRequest TomographyRequest;

  // The most recent viewer of each kind, or null.
  QWidget* ViewAFMData = nullptr;
  QWidget* ViewSpecData = nullptr;
  QWidget* ViewAFD = nullptr;
  QWidget* ViewTomography = nullptr;
  // Clears every viewer member that points to `viewer`; when it was the
  // running task's viewer, the task ends too (its worker is gone with it).
  void ViewerDestroyed(QWidget* viewer);
  // The ended run of `viewer` could not go wholly into the result container:
  // its window alone holds it, so no later run of its kind takes that window
  // over, whatever SingleObjectData says.
  void KeepViewer(QWidget* viewer);
  // The run of `viewer` has ended and its worker's end handler has run: the
  // task (running or stopping) ends and the controls come back. Calls for
  // any other viewer than the task's own are ignored.
  void TaskEnded(QWidget* viewer);
  // A stop was asked and the worker has not ended yet: the task still holds
  // the controls and the window refuses to close.
  bool TaskStopping() const { return stopping_; }
  // How many times the library has reported the link lost. A viewer whose
  // run saw this change ended by the Stop that the lost link ran, not by the
  // operator's: its run failed.
  uint64_t LinkLosses() const { return linkLosses_; }

  // Controls disabled while a task runs; each form adds its own when it is
  // created. Entries of destroyed controls are skipped.
  void AddLockControl(QWidget* control);
  std::vector<QPointer<QWidget>> LockControls;
  void EnableTaskControls(bool enable);

  // The control panel's current mode (static when there is none).
  TModeAFM Mode() const;
  // A task runs or a frequency sweep retunes the oscillator: the probe is
  // measuring, so nothing may start, move a motor or change the mode.
  bool Measuring() const;
  // Before a measurement starts: every coarse motor stands and the
  // controller is back in the program's own mode.
  void PrepareInstrument();

  void AScanMatrixExecute(QAction* sender);
  void ASpecPointExecute();
  void AAFDExecute();
  void ATomographyExecute();
  void AStopExecute();
  void AInitExecute();
  void ASaveAsExecute();
  void AOptionsExecute();
  void AExitExecute();
  void AVideoCamExecute();
  void ATarnlookExecute();
  void ACalibrateExecute();
  void CBPanelModeChange(int index);
  // Inverts the action's check and shows the form exactly when checked.
  void ToggleView(QAction* action, QWidget* form);
  // The library's messages to the main window.
  void Dispatch(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  // Whether the USB link is open: the last Init opened it, no
  // WM_CONNECTION_INTERRUPT has come since, and the library's own state says
  // so where the library tells it (ILinkState). The library closes the link
  // before its lost-link message arrives, and its commands send nothing on a
  // closed link and still report success, so whoever shows what a command
  // read asks this before and after the command (any thread).
  bool LinkOpen() const;
  void StatusChanged();
  // False (and the "Process not stopped!" box) while a task runs; with
  // results in the container that no save has taken, whether the operator
  // lets them go. A termination signal's close is never refused.
  bool FormClose();
  // A termination signal's close: as Exit, without the question about
  // unsaved results, which nobody would answer; what runs is stopped and an
  // open dialog cancelled instead of the close being refused. While the
  // window's own close asks its question, that close ends the program.
  void CloseForTermination();

  // The control panel docks only along the right edge: the strip in which
  // it may dock, and the rectangle it takes there (screen coordinates).
  // False refuses the dock.
  bool FormGetSiteInfo(const QWidget* client, QRect& influence) const;
  bool FormDockOver(const QWidget* source, const QPoint& clientPos, QRect& dockRect) const;

  // Every action of the list, each with its category in property "Category".
  std::vector<QAction*> Actions;
  QAction* FindAction(const QString& name) const;

  QAction *ASave = nullptr, *ASaveAs = nullptr, *AOptions = nullptr, *AExit = nullptr;
  QAction *ACut = nullptr, *ACopy = nullptr, *ALineFlattening = nullptr, *AParabolaFlattening = nullptr,
          *APlaneFlattening = nullptr, *AParaboloidFlattening = nullptr;
  QAction *AGeneralProperties = nullptr, *ADrives = nullptr, *ALaser = nullptr, *AFeedBack = nullptr,
          *AGenerator = nullptr, *ASpecSet = nullptr, *AMovement = nullptr, *AIndicator = nullptr,
          *AContainer = nullptr, *AGain = nullptr;
  QAction *AInit = nullptr, *ACalibrate = nullptr, *AScanLine = nullptr, *AScanMatrix = nullptr,
          *ALiftScanning = nullptr, *ATomography = nullptr, *ASpecPoint = nullptr, *AAFD = nullptr,
          *AStop = nullptr;
  QAction* ATarnlook = nullptr;
  QAction *AAutoApproach = nullptr, *AAutoWithdraw = nullptr, *AApproach = nullptr, *AWithdraw = nullptr,
          *ADriveLeft = nullptr, *ADriveRight = nullptr, *ADriveUp = nullptr, *ADriveDown = nullptr,
          *AAutoDriveLeft = nullptr, *AAutoDriveRight = nullptr, *AAutoDriveUp = nullptr,
          *AAutoDriveDown = nullptr, *ADriveStop = nullptr;
  QAction* ATestHardware = nullptr;
  QComboBox* CBPanelMode = nullptr;
  QLabel* LBInfo = nullptr;
  QToolBar *TBFile = nullptr, *TBView = nullptr, *TBTask = nullptr, *TBAction = nullptr;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::atomic<bool> linkOpen_{false};
  // The connection's link state, or null when the library does not tell it.
  ILinkState* linkState_ = nullptr;
  bool closingForTermination_ = false;
  // The close's own box waits for its answer.
  bool asking_ = false;
  bool AskToClose();
  void EndRunsForTermination();
  void BindLibrary();
  void CreateDeviceObjects();
  void ReleaseDeviceObjects();
  void MakeTempDir();
  void RemoveTempDir();
  void ShowDiagnostics(Qt::KeyboardModifiers modifiers);
  void CreateActions();
  QAction* AddAction(QAction*& slot, const char* name, const char* category, const QString& caption,
                     const QString& hint = {}, const QKeySequence& shortcut = {});
  void PressAutoButton(QAction* action, const char* button);
  void PressZButton(const char* button);
  void StartTask(TTask task);
  QWidget* TaskViewer() const;
  void SetLargeIcons(bool large);

  QMdiArea* mdiArea_ = nullptr;
  std::unique_ptr<platform::qt::WindowHandle> handle_;
  // Held in TempDir while the program runs: a later start leaves the folder
  // alone.
  std::unique_ptr<platform::FileLock> tempLock_;
  bool shown_ = false;
  struct ViewerStop {
    QObject* viewer;
    std::function<void()> stopAndWait;
  };
  std::vector<ViewerStop> viewerStops_;
  bool stopping_ = false;
  uint64_t linkLosses_ = 0;
  QTimer* videoWait_ = nullptr;
  uint64_t videoWaitStart_ = 0;
};

extern TFMain* FMain;
