#pragma once
// The MDI main window and the process-wide objects that every form reaches:
// the shared settings file, the device objects of the bound library and the
// live status record. Each of them is null until the main window's creation
// has set it (and stays null when binding failed), so every call through
// them checks first.
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/KelvoInterfaces.h"
#include "platform/IniFile.h"
#include "platform/Module.h"

class QAction;
class QMdiArea;
class QMenu;
class TResultContainer;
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

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void BindLibrary();
  void CreateDeviceObjects();
  void ReleaseDeviceObjects();
  void MakeTempDir();
  void RemoveTempDir();
  void ShowDiagnostics(Qt::KeyboardModifiers modifiers);

  QMdiArea* mdiArea_ = nullptr;
  std::unique_ptr<platform::qt::WindowHandle> handle_;
  bool shown_ = false;
  struct ViewerStop {
    QObject* viewer;
    std::function<void()> stopAndWait;
  };
  std::vector<ViewerStop> viewerStops_;
};

extern TFMain* FMain;
