// The library's global objects and its one export.
#include <mutex>
#include <new>

#include "common/Log.h"
#include "device/BasicCommand.h"
#include "device/BulknDLL.h"
#include "device/ConnectAFM.h"
#include "device/Library.h"
#include "platform/Process.h"

// Constructed in this order when the library loads (the driver library is
// loaded then), destroyed in reverse order when it unloads.
TBulknDLL BulkDll("bulk.dll");
// The callback looks the window up when it is called, because no connection exists yet while this
// object is built.
TBasicCommand BasicCommand(BulkDll, [] { return TConnectAFM::CurrentHostWindow(); });
TLog ScanLog("scanlog.txt");

namespace {
// A function-local static is built on first use, so constructors of globals in other files can ask
// for the path while the library loads.
std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}
std::string& SettingsFile() {
  static std::string path = "kelvo.ini";
  return path;
}
}  // namespace

std::string SettingsPath() {
  std::lock_guard<std::mutex> lock(SettingsLock());
  return SettingsFile();
}

void SetSettingsPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(SettingsLock());
  SettingsFile() = path;
}

bool WriteRegister(uint8_t port, uint16_t value) { return BasicCommand.WritePort(port, value); }

uint16_t ReadRegister(uint8_t port) {
  uint16_t value = 0;
  BasicCommand.ReadPort(port, &value);
  return value;
}

void ForgetKeptObject(const void* object) { TConnectAFM::Forget(object); }

extern "C" __attribute__((visibility("default"))) IConnectAFM* _CreateConnectAFM(HWND hostWindow) {
  const std::string path = platform::ExeDir() + "kelvo.ini";
  // Set before the connection is built, so settings read from then on use this path; it stays set
  // even when the file is missing.
  SetSettingsPath(path);
  if (!platform::FileExists(path)) return nullptr;
  TConnectAFM* connection = nullptr;
  try {
    connection = new TConnectAFM();
  } catch (const std::exception&) {
    return nullptr;
  }
  // This is the reference the host owns and gives back through Release.
  connection->AddRef();
  connection->MakeCurrent(hostWindow);
  return connection;
}
