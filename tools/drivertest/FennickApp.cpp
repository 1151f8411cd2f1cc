/*
 * Loads the driver library, binds its entries, runs the dialog modally and unloads the library;
 * the entries are cleared before the library goes, so Bulk is not left pointing into unloaded
 * code.
 */
#include "tools/drivertest/FennickApp.h"

#include <string>

#include "platform/MessageBox.h"
#include "tools/drivertest/BulkDriver.h"
#include "tools/drivertest/FennickDlg.h"

namespace fennick {

namespace {

const char* const kDriverName = "bulk";

void StartupBox(const std::string& text) {
  platform::MessageBox(nullptr, text, "Fennick", platform::BoxIcon::Error, platform::BoxButtons::OK);
}

}  // namespace

CFennickApp::~CFennickApp() { FreeDriver(); }

void CFennickApp::FreeDriver() {
  UnbindBulkEntries();
  if (driver_ != nullptr) platform::FreeLibrary(driver_);
  driver_ = nullptr;
}

bool CFennickApp::InitInstance() {
  const std::string file = std::string(kDriverName) + ".dll";
  driver_ = platform::LoadLibrary(file);
  if (driver_ == nullptr) {
    StartupBox("Can not load " + file);
    return false;
  }
  if (!BindBulkEntries(driver_)) {
    FreeDriver();
    StartupBox("GetProcAddress failed");
    return false;
  }
  return true;
}

int CFennickApp::Run() {
  if (!InitInstance()) return 1;
  {
    // The inner block destroys the dialog, which ends its status thread and closes the device,
    // while the entries are still bound.
    CFennickDlg dialog;
    dialog.exec();
  }
  FreeDriver();
  return 0;
}

}  // namespace fennick
