#pragma once
// The application object: binds the USB driver library, runs the main dialog
// and frees the library at the end.
#include "platform/Module.h"

namespace fennick {

class CFennickApp {
 public:
  CFennickApp() = default;
  ~CFennickApp();
  CFennickApp(const CFennickApp&) = delete;
  CFennickApp& operator=(const CFennickApp&) = delete;

  // Loads and binds the driver library; false after the failure box.
  bool InitInstance();
  // InitInstance, then the modal dialog; the program's exit code.
  int Run();

 private:
  void FreeDriver();

  platform::ModuleHandle driver_ = nullptr;
};

}  // namespace fennick
