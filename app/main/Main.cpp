#include "app/main/Main.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>

#include "app/control/Calibrate.h"
#include "app/control/FeedBack.h"
#include "app/control/Indicator.h"
#include "app/main/About.h"
#include "app/main/ChildPlacement.h"
#include "app/main/Container.h"
#include "app/main/FormTable.h"
#include "app/main/Program.h"
#include "app/main/ProgramOptions.h"
#include "app/main/Version.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "platform/qt/QtBinding.h"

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

namespace {

// Releases the one reference the program holds and clears the pointer.
template <class T>
void ReleaseObject(T*& object) {
  if (T* held = std::exchange(object, nullptr)) held->Release();
}

template <class T>
void CreateObject(T*& slot, T* (IConnectAFM::*factory)(), const char* name) {
  slot = (HwConnect->*factory)();
  if (!slot) platform::MessageBox(nullptr, NoDeviceObjectText(name), "Tarnwell", platform::BoxIcon::Error);
}

std::string DeviceText(bool (IBasicCommand::*query)(uint16_t, uint8_t*)) {
  // One byte more than asked for keeps the text terminated whatever the
  // library writes.
  uint8_t buffer[51] = {};
  if (HwConnect) {
    if (IBasicCommand* command = HwConnect->GetBasicCommand()) (command->*query)(50, buffer);
  }
  return platform::Cp1251ToUtf8(reinterpret_cast<const char*>(buffer));
}

}  // namespace

std::string NoDeviceObjectText(const char* name) { return std::string("Could not create ") + name + " object"; }

bool DeviceObjectPresent(const void* object, const char* name) {
  if (object) return true;
  platform::MessageBox(nullptr, NoDeviceObjectText(name), "Error", platform::BoxIcon::Error);
  return false;
}

std::string BuildNumberOf(const std::string& fileVersion) {
  if (fileVersion.empty()) return "?";
  const size_t dot = fileVersion.rfind('.');
  return dot == std::string::npos ? fileVersion : fileVersion.substr(dot + 1);
}

TFMain::TFMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("FMain");
  setWindowTitle("Tarnwell");
  mdiArea_ = new QMdiArea(this);
  mdiArea_->setObjectName("MdiArea");
  setCentralWidget(mdiArea_);
  new TChildPlacement(mdiArea_);
  Container = new TResultContainer(this);
  handle_ = std::make_unique<platform::qt::WindowHandle>(this);

  CreateActions();
}

TFMain::~TFMain() = default;

HWND TFMain::Handle() const { return handle_ ? handle_->Handle() : nullptr; }

void TFMain::ReadBuildNumber() {
  FileVersion = TARNWELL_FILE_VERSION;
  BuildNumber = BuildNumberOf(FileVersion);
}

void TFMain::FormCreate() {
  ReadBuildNumber();
  BaseCaption = windowTitle().toStdString() + " build " + BuildNumber;
  setWindowTitle(QString::fromStdString(BaseCaption));
  Task = taskNone;
  AVideoCam->setVisible(ProgramOptions ? ProgramOptions->EnableVideo : true);

  SettingsFile = new platform::IniFile(platform::ExeDir() + "Tarnwell.ini");
  LibraryName = SettingsFile->ReadString("Hardware", "HardwareLibrary", "");
  Container->ReadSettings(*SettingsFile);
  AContainer->setChecked(Container->PanelVisible());
  UseContainer = Container->UseContainer;
  if (UseContainer) MakeTempDir();
  Container->TempDir = TempDir;
  BindLibrary();
}

void TFMain::BindLibrary() {
  if (LibraryName.empty()) {
    FatalError("Unknown library");
    return;
  }
  const std::string loadFailure = "Couldn't load library " + LibraryName;
  LibraryHandle = platform::LoadLibrary(LibraryName);
  if (!LibraryHandle) {
    FatalError(loadFailure);
    return;
  }
  auto create = reinterpret_cast<TCreateConnectAFM>(platform::GetProcAddress(LibraryHandle, CreateConnectAFMName));
  if (!create) {
    FatalError(loadFailure);
    return;
  }
  HwConnect = create(Handle());
  if (!HwConnect) {
    FatalError(loadFailure + ".\r\nor couldn't connect to AFM");
    return;
  }
  if (HwConnect->GetVersion() < ConnectAFMVersion)
    platform::MessageBox(nullptr, "Library version incorrect!\nYou should update software.", "Warning",
                         platform::BoxIcon::Warning);
  CreateDeviceObjects();
  // A link that does not open has shown the library's own box; Reset
  // hardware tries again.
  linkOpen_ = HwConnect->Init();
  uint16_t size = 0;
  HwStatus = HwConnect->GetStatus(&size);
  // Asked by name: a library built to the published connection answers null
  // (see ILinkState), and the program then goes by its own flag alone.
  linkState_ = static_cast<ILinkState*>(HwConnect->QueryInterface(ILinkState::InterfaceName));
}

bool TFMain::LinkOpen() const {
  return linkOpen_.load() && HwConnect && (!linkState_ || linkState_->IsLinkOpen());
}

void TFMain::CreateDeviceObjects() {
  CreateObject(HwDrives, &IConnectAFM::CreateDrives, "Drives");
  CreateObject(HwLaser, &IConnectAFM::CreateLaser, "Laser");
  CreateObject(HwScanning, &IConnectAFM::CreateScanning, "Scanning");
  CreateObject(HwSpectroscopy, &IConnectAFM::CreateSpectroscopy, "Spectroscopy");
  CreateObject(HwGenerator, &IConnectAFM::CreateGenerator, "Generator");
  CreateObject(HwAFDAnalysis, &IConnectAFM::CreateAFDAnalysis, "AFDAnalysis");
  CreateObject(HwFeedBack, &IConnectAFM::CreateFeedBack, "FeedBack");
  if (HwFeedBack) HwFeedBack->FeedbackOn();
}

void TFMain::FatalError(const std::string& text) {
  platform::MessageBox(nullptr, text, "Error", platform::BoxIcon::Error);
  RequestTerminate();
}

void TFMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FirstShowing();
}

void TFMain::FirstShowing() {
  if (shown_ || !AutoFormsCreated() || !isVisible()) return;
  shown_ = true;
  FormShow();
}

void TFMain::closeEvent(QCloseEvent* event) {
  if (!FormClose()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
  // The tool windows are windows of their own: the program ends with the
  // main window, not with the last window. exit, not quit: quit closes every
  // window first, and a tool window closed by the teardown would save itself
  // as hidden.
  if (event->isAccepted()) QCoreApplication::exit(0);
}

void TFMain::FormShow() {
  if (FIndicator) {
    FIndicator->SetSetPoint(0x7FFF);
    FIndicator->SetValues(0x7FFF, 0x7FFF, 0xBFFF, 0);
  }
  if (HwScanning && FCalibrate) HwScanning->SetCorrectionCallback(&TFCalibrate::CorrectCoordinates, FCalibrate);
  if (FFeedBack) FFeedBack->ApplyMode();
}

void TFMain::FormDestroy() {
  StopViewers();
  // Messages the status thread queued before it ended must not reach a
  // window whose status record is gone.
  handle_.reset();
  ReleaseDeviceObjects();
  if (LibraryHandle) platform::FreeLibrary(std::exchange(LibraryHandle, nullptr));

  if (SettingsFile) {
    Container->WriteSettings(*SettingsFile);
    NoteUnsavedSettings(*SettingsFile);
  }
  delete std::exchange(SettingsFile, nullptr);

  Container->Shutdown();
  if (UseContainer) RemoveTempDir();
}

void TFMain::ReleaseDeviceObjects() {
  ReleaseObject(HwGenerator);
  ReleaseObject(HwSpectroscopy);
  ReleaseObject(HwScanning);
  ReleaseObject(HwFeedBack);
  ReleaseObject(HwLaser);
  ReleaseObject(HwDrives);
  ReleaseObject(HwAFDAnalysis);
  // Last: the connection's own teardown drops the objects it kept and ends
  // the status thread before the status record goes. The link state holds a
  // reference on the connection, so it goes just before.
  HwStatus = nullptr;
  ReleaseObject(linkState_);
  ReleaseObject(HwConnect);
}

void TFMain::MakeTempDir() {
  // Each process has a folder of its own inside "Temp", so that two
  // instances never delete each other's files.
  const std::string parent = platform::ExeDir() + "Temp/";
  if (!platform::DirectoryExists(parent)) platform::CreateDir(parent);
  // A run that crashed or was killed never emptied its folder.
  RemoveAbandonedTempFolders(parent);
  TempDir = platform::CreateUniqueDir(parent + "Tarnwell-");
  if (TempDir.empty()) {
    platform::MessageBox(nullptr, "Could not create the temporary folder in " + parent, "Tarnwell",
                         platform::BoxIcon::Warning);
    return;
  }
  // Without its lock the folder is only never taken for an abandoned one.
  tempLock_ = LockTempFolder(TempDir);
}

void TFMain::RemoveTempDir() {
  // The container has deleted its files and the folder; what is left there
  // is reported, not thrown away.
  if (TempDir.empty()) return;
  if (platform::DirectoryExists(TempDir) && !RemoveTempFolder(TempDir, tempLock_.get()))
    platform::MessageBox(nullptr, "Could not remove the temporary folder " + TempDir, "Tarnwell",
                         platform::BoxIcon::Warning);
  tempLock_.reset();
  // The shared parent goes when no other instance uses it.
  platform::RemoveDir(platform::ExeDir() + "Temp/");
  TempDir.clear();
}

void TFMain::AddViewerStop(QObject* viewer, std::function<void()> stopAndWait) {
  RemoveViewerStop(viewer);
  viewerStops_.push_back({viewer, std::move(stopAndWait)});
}

void TFMain::RemoveViewerStop(QObject* viewer) {
  std::erase_if(viewerStops_, [viewer](const ViewerStop& stop) { return stop.viewer == viewer; });
}

void TFMain::StopViewers() {
  // A stop may unregister viewers or close windows itself.
  std::vector<ViewerStop> stops = std::move(viewerStops_);
  viewerStops_.clear();
  for (ViewerStop& stop : stops)
    if (stop.stopAndWait) stop.stopAndWait();
  // Guarded before any is deleted: a viewer takes its profile and copy
  // windows with it.
  std::vector<QPointer<QMdiSubWindow>> windows;
  for (QMdiSubWindow* window : mdiArea_->subWindowList()) windows.emplace_back(window);
  for (QPointer<QMdiSubWindow>& guarded : windows)
    if (guarded) delete guarded.data();
}

bool TFMain::event(QEvent* event) {
  if (event->type() == platform::qt::WindowMessageEvent::EventType()) {
    auto* message = static_cast<platform::qt::WindowMessageEvent*>(event);
    Dispatch(message->message, message->wParam, message->lParam);
    return true;
  }
  return QMainWindow::event(event);
}

// Double clicks on the empty MDI client area come up to the window.
void TFMain::mouseDoubleClickEvent(QMouseEvent* event) {
  ShowDiagnostics(event->modifiers());
  QMainWindow::mouseDoubleClickEvent(event);
}

void TFMain::ShowDiagnostics(Qt::KeyboardModifiers modifiers) {
  const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier;
  if ((modifiers & all) != all || !HwConnect) return;
  const char* description = HwConnect->GetDescription();
  platform::MessageBox(Handle(),
                       "Library: " + LibraryName + "\nVersion: " + std::to_string(HwConnect->GetVersion()) +
                           "\nInfo: " + platform::Cp1251ToUtf8(description ? description : ""),
                       "Tarnwell");
}

void TFMain::AAboutExecute() {
  const std::string device = DeviceText(&IBasicCommand::GetDeviceInfo);
  const std::string manufacturer = DeviceText(&IBasicCommand::GetManufacturerInfo);
  const std::string version = DeviceText(&IBasicCommand::GetDeviceVersion);
  auto* about = new TFAbout(this);
  about->FormCreate();
  about->LBDeviceInfo->setText(QString::fromStdString("Device: " + device));
  about->LBManufacturerInfo->setText(QString::fromStdString("Manufacturer: " + manufacturer));
  about->LBDeviceVersion->setText(QString::fromStdString("Version: " + version));
  about->exec();
  delete about;
}
