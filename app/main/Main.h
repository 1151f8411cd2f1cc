#pragma once
// The MDI main window and the process-wide objects that every form reaches:
// the shared settings file, the device objects of the bound library and the
// live status record. Each of them is null until the main window's creation
// has set it (and stays null when binding failed), so every call through
// them checks first.
#include <QMainWindow>
#include <string>
#include <vector>

#include "device/KelvoInterfaces.h"
#include "platform/IniFile.h"

class QMdiArea;
class TResultContainer;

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

class TFMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFMain(QWidget* parent = nullptr);
  ~TFMain() override;

  // Run by the creation table right after FMain is set.
  void FormCreate();
  // Run by the table before the window is deleted; the other forms are gone.
  void FormDestroy();

  QMdiArea* MdiArea() const { return mdiArea_; }

  TTask Task = taskNone;
  // The strip of finished results at the bottom; viewers add to it.
  TResultContainer* Container = nullptr;

 private:
  QMdiArea* mdiArea_ = nullptr;
};

extern TFMain* FMain;
