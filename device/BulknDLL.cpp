/*
 * Loads the driver library by name and looks up its six entry points. This takes two steps:
 * construction only loads the module, and a later call of BindEntries on the finished object fills
 * the pointers that IsBound then checks.
 */
#include "device/BulknDLL.h"

TCustomDLL::TCustomDLL(const std::string& name) { Load(name); }

TCustomDLL::~TCustomDLL() {
  if (Module_) platform::FreeLibrary(Module_);
}

void TCustomDLL::Load(const std::string& name) {
  if (name == Name_) return;
  Name_ = name;
  if (Module_) {
    platform::FreeLibrary(Module_);
    Module_ = nullptr;
  }
  Module_ = platform::LoadLibrary(name);
  // Runs the base operation while the derived part is not yet built: the
  // derived class binds its entries later.
  if (Module_) TCustomDLL::BindEntries();
}

TBulknDLL::TBulknDLL(const std::string& name) : TCustomDLL(name) {}

namespace {
template <class Entry>
Entry Resolve(platform::ModuleHandle module, const char* name) {
  return reinterpret_cast<Entry>(platform::GetProcAddress(module, name));
}
}  // namespace

void TBulknDLL::BindEntries() {
  platform::ModuleHandle module = Module();
  OpenUsb_ = Resolve<TOpenUsb>(module, "_OpenUsb@0");
  CloseUsb_ = Resolve<TCloseUsb>(module, "_CloseUsb@0");
  // In 32-bit stdcall names the number after @ is the size of the arguments in bytes: four
  // arguments of 4 bytes give 16, six give 24.
  WriteUsb_ = Resolve<TWriteUsb>(module, "_WriteUsb@16");
  ReadUsb_ = Resolve<TReadUsb>(module, "_ReadUsb@16");
  UsbIoControl_ = Resolve<TUsbIoControl>(module, "_UsbIoControl@24");
  ReadStatus_ = Resolve<TReadStatusUsb>(module, "_ReadStatus@16");
}

bool TBulknDLL::IsBound() const {
  // An entry the library does not export stays null, so one missing name is enough to make this
  // false.
  return Module() && OpenUsb() && CloseUsb() && WriteUsb() && ReadUsb() && UsbIoControl() && ReadStatus();
}
