/*
 * Looks up the driver's exports into a local table and copies it to the shared Bulk when the whole
 * set was found, so the dialog sees either a complete table or one of nulls.
 */
#include "tools/drivertest/BulkDriver.h"

namespace fennick {

BulkEntries Bulk;

namespace {

template <typename Proc>
bool Resolve(platform::ModuleHandle module, const char* name, Proc& entry) {
  entry = reinterpret_cast<Proc>(platform::GetProcAddress(module, name));
  return entry != nullptr;
}

}  // namespace

bool BindBulkEntries(platform::ModuleHandle module) {
  BulkEntries entries;
  // Unlike &&, the & runs every lookup even after one has failed.
  const bool all = Resolve(module, "_OpenUsb@0", entries.OpenUsb) &
                   Resolve(module, "_CloseUsb@0", entries.CloseUsb) &
                   Resolve(module, "_WriteUsb@16", entries.WriteUsb) &
                   Resolve(module, "_ReadUsb@16", entries.ReadUsb) &
                   Resolve(module, "_UsbIoControl@24", entries.UsbIoControl) &
                   Resolve(module, "_ReadStatus@16", entries.ReadStatus);
  Bulk = all ? entries : BulkEntries{};
  return all;
}

void UnbindBulkEntries() { Bulk = BulkEntries{}; }

}  // namespace fennick
