#pragma once
// The USB driver library as the test tool binds it: one module and six
// process-wide entries, all null until bound.
#include "platform/Module.h"
#include "sim/BulkEntries.h"

namespace fennick {

using bulk::UIOC_SET_IN_PIPE1;
using bulk::UIOC_SET_IN_PIPE3;
using bulk::UIOC_SET_OUT_PIPE2;
using bulk::UIOC_SET_OUT_PIPE4;
using bulk::UIOC_SET_PIPE6;
using bulk::UIOC_WRITE_READ;

struct BulkEntries {
  bulk::OpenUsbProc OpenUsb = nullptr;
  bulk::CloseUsbProc CloseUsb = nullptr;
  bulk::WriteUsbProc WriteUsb = nullptr;
  bulk::ReadUsbProc ReadUsb = nullptr;
  bulk::UsbIoControlProc UsbIoControl = nullptr;
  bulk::ReadStatusProc ReadStatus = nullptr;
};

// Bound before the dialog exists and cleared after it has gone, so the status
// thread reads the entries without a lock.
extern BulkEntries Bulk;

// Resolves all six entries by their decorated names. When any one is missing
// nothing is bound and the result is false.
bool BindBulkEntries(platform::ModuleHandle module);
void UnbindBulkEntries();

}  // namespace fennick
