#include "app/main/Main.h"

#include <QMdiArea>

#include "app/main/Container.h"

platform::IniFile* SettingsFile = nullptr;
IConnectAFM* HwConnect = nullptr;
IDrives* HwDrives = nullptr;
ILaser* HwLaser = nullptr;
IScanning* HwScanning = nullptr;
ISpectroscopy* HwSpectroscopy = nullptr;
IGenerator* HwGenerator = nullptr;
IAFDAnalysis* HwAFDAnalysis = nullptr;
IFeedBack* HwFeedBack = nullptr;
TDeviceStatus* HwStatus = nullptr;

TFMain* FMain = nullptr;

TFMain::TFMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("FMain");
  setWindowTitle("Tarnwell");
  mdiArea_ = new QMdiArea(this);
  mdiArea_->setObjectName("MdiArea");
  setCentralWidget(mdiArea_);
  Container = new TResultContainer(this);
}

TFMain::~TFMain() = default;

void TFMain::FormCreate() {
  if (SettingsFile != nullptr) Container->ReadSettings(*SettingsFile);
}

void TFMain::FormDestroy() {
  if (SettingsFile != nullptr) Container->WriteSettings(*SettingsFile);
  Container->Shutdown();
}
