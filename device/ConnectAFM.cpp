/*
 * Creates the device objects for the host and lets the rest of the library find the ones in use.
 * The static lookups go through one current connection, chosen by MakeCurrent, and read its slots
 * under a single process-wide lock. A slot is a plain pointer that holds no reference, so Kept
 * must win a count before it hands an object out, and Forget clears the slots of an object that
 * goes away. Init opens the link first and only then lets the status thread refresh the record
 * that GetStatus and CurrentStatus expose.
 */
#include "device/ConnectAFM.h"

#include <algorithm>
#include <new>
#include <vector>

#include "device/AFDAnalysis.h"
#include "device/BasicCommand.h"
#include "device/Drives.h"
#include "device/FeedBack.h"
#include "device/Generator.h"
#include "device/Laser.h"
#include "device/ReadStatusThread.h"
#include "device/Scanning.h"
#include "device/Settings.h"
#include "device/Spectroscopy.h"

namespace {

// Guards the current connection, the list of live connections and their
// kept slots: device objects and the library's threads reach them from any
// thread while the host creates and releases objects.
std::mutex& ConnectionLock() {
  // A local static is built at first use, so the lock exists even for a caller that runs during
  // static initialisation.
  static std::mutex lock;
  return lock;
}
TConnectAFM*& Current() {
  static TConnectAFM* current = nullptr;
  return current;
}
std::vector<TConnectAFM*>& LiveConnections() {
  static std::vector<TConnectAFM*> live;
  return live;
}

// The count starts at 0, so the AddRef here gives the host the one reference it must release. A
// standard exception from allocation or from the constructor becomes null and does not cross into
// the host.
template <class T>
T* MakeObject() {
  try {
    T* object = new T();
    object->AddRef();
    return object;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

TConnectAFM::TConnectAFM() {
  TKelvoSettings settings;
  SELECT_CANAL_ADC = settings.Port("ConnectAFM", "SELECT_CANAL_ADC", 26);
  ADC_STATIC_MODE = settings.Port("ConnectAFM", "ADC_STATIC_MODE", 5);
  ADC_DYNAMIC_MODE = settings.Port("ConnectAFM", "ADC_DYNAMIC_MODE", 10);
  HardwareVersionPort = settings.Port("ConnectAFM", "HardwareVersionPort", 49);
  ControllerVersionAddress = settings.Port("ConnectAFM", "ControllerVersionAddress", 15);
  SCAN_STATUS_DELAY = static_cast<uint32_t>(std::max(0, settings.Integer("ConnectAFM", "SCAN_STATUS_DELAY", 100)));
  // Zero until the first good status read.
  StatusBuffer = std::make_unique<TDeviceStatus>();
  // The thread gets the raw record pointer, so the record has to exist before this line.
  StatusThread = std::make_unique<TReadStatusThread>(StatusBuffer.get(), SCAN_STATUS_DELAY);

  std::lock_guard<std::mutex> lock(ConnectionLock());
  // Joining the list comes last: if an earlier step throws, no destructor runs, and the list would
  // keep a dangling pointer.
  LiveConnections().push_back(this);
}

TConnectAFM::~TConnectAFM() {
  // The thread reaches the current connection itself: end it before taking the lock.
  StatusThread->End();
  StatusThread.reset();
  std::lock_guard<std::mutex> lock(ConnectionLock());
  auto& live = LiveConnections();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // Nobody may reach the status buffer through this connection any more.
  if (Current() == this) Current() = nullptr;
}

// Window and connection change under one lock, so CurrentHostWindow never pairs the new connection
// with its old window. A later call for another connection simply takes over.
void TConnectAFM::MakeCurrent(HWND hostWindow) {
  std::lock_guard<std::mutex> lock(ConnectionLock());
  HostWindow = hostWindow;
  Current() = this;
}

HWND TConnectAFM::CurrentHostWindow() {
  std::lock_guard<std::mutex> lock(ConnectionLock());
  return Current() ? Current()->HostWindow : nullptr;
}

// The lock covers only the lookup. The returned pointer carries no reference and is valid just as
// long as that connection lives.
TDeviceStatus* TConnectAFM::CurrentStatus() {
  std::lock_guard<std::mutex> lock(ConnectionLock());
  return Current() ? Current()->StatusBuffer.get() : nullptr;
}

void TConnectAFM::Forget(const void* object) {
  std::lock_guard<std::mutex> lock(ConnectionLock());
  // Walks all live connections, not just the current one, because the object may sit in a slot of
  // a connection that has since been replaced as current. Only addresses are compared; the object
  // itself is not touched.
  for (TConnectAFM* connection : LiveConnections()) {
    if (connection->Scanning == object) connection->Scanning = nullptr;
    if (connection->Drives == object) connection->Drives = nullptr;
    if (connection->FeedBack == object) connection->FeedBack = nullptr;
    if (connection->Generator == object) connection->Generator = nullptr;
  }
}

// Slot read and TryAddRef happen under the lock that Forget also takes, so an object that clears
// its slot through Forget before it is freed cannot vanish between the two. A count already at 0
// is refused and gives an empty reference.
template <class T>
KelvoRef<T> TConnectAFM::Kept(T* TConnectAFM::*slot) {
  std::lock_guard<std::mutex> lock(ConnectionLock());
  T* object = Current() ? Current()->*slot : nullptr;
  if (object && object->TryAddRef()) return KelvoRef<T>::Take(object);
  return {};
}

// A failed creation passes null through and leaves the earlier slot in place. A second successful
// one replaces the slot while the host still owns the first object; releasing that first object
// later leaves the slot alone, as its address no longer matches.
template <class T>
T* TConnectAFM::Keep(T* TConnectAFM::*slot, T* object) {
  if (object) {
    std::lock_guard<std::mutex> lock(ConnectionLock());
    this->*slot = object;
  }
  return object;
}

KelvoRef<TDrives> TConnectAFM::KeptDrives() { return Kept(&TConnectAFM::Drives); }
KelvoRef<TFeedBack> TConnectAFM::KeptFeedBack() { return Kept(&TConnectAFM::FeedBack); }
KelvoRef<TGenerator> TConnectAFM::KeptGenerator() { return Kept(&TConnectAFM::Generator); }
KelvoRef<TScanning> TConnectAFM::KeptScanning() { return Kept(&TConnectAFM::Scanning); }

// The object is fully built before Keep takes the lock, so its constructor may itself use the
// static lookups without deadlock.
IDrives* TConnectAFM::CreateDrives() { return Keep(&TConnectAFM::Drives, MakeObject<TDrives>()); }
IGenerator* TConnectAFM::CreateGenerator() { return Keep(&TConnectAFM::Generator, MakeObject<TGenerator>()); }
// Laser, spectroscopy and AFD analysis objects are not kept in a slot, so only the host's
// reference leads to them.
ILaser* TConnectAFM::CreateLaser() { return MakeObject<TLaser>(); }
IFeedBack* TConnectAFM::CreateFeedBack() { return Keep(&TConnectAFM::FeedBack, MakeObject<TFeedBack>()); }
IScanning* TConnectAFM::CreateScanning() { return Keep(&TConnectAFM::Scanning, MakeObject<TScanning>()); }
ISpectroscopy* TConnectAFM::CreateSpectroscopy() { return MakeObject<TSpectroscopy>(); }
IAFDAnalysis* TConnectAFM::CreateAFDAnalysis() { return MakeObject<TAFDAnalysis>(); }

IBasicCommand* TConnectAFM::GetBasicCommand() { return &BasicCommand; }

bool TConnectAFM::IsLinkOpen() { return BasicCommand.IsOpen(); }

// The mode is controller parameter 1; the feedback coefficients use indexes 2 to 4 of the same
// command.
bool TConnectAFM::SetMode(TModeAFM mode) { return BasicCommand.SetParameter(1, static_cast<uint16_t>(mode)); }
bool TConnectAFM::SetStaticMode() { return SetMode(mdStatic); }
bool TConnectAFM::SetDynamicMode() { return SetMode(mdDynamic); }
bool TConnectAFM::SetKelvinMode() { return SetMode(mdKelvin); }

bool TConnectAFM::Init() {
  bool opened = BasicCommand.Open();
  if (opened && StatusThread) StatusThread->Resume();
  return opened;
}

// Hands out the live record, not a copy, so its fields can change while the host reads them. A
// null size is accepted.
TDeviceStatus* TConnectAFM::GetStatus(uint16_t* size) {
  if (size) *size = sizeof(TDeviceStatus);
  return StatusBuffer.get();
}
