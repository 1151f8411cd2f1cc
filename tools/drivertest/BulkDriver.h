#pragma once
// The USB driver library as the test tool binds it: one module and six
// process-wide entries, all null until bound.
#include <cstdint>

#include "platform/Module.h"

namespace fennick {

using OpenUsbProc = int32_t (*)();
using CloseUsbProc = void (*)();
using WriteUsbProc = int32_t (*)(void* buffer, uint32_t length, uint32_t* written, uint32_t timeoutMs);
using ReadUsbProc = int32_t (*)(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);
using UsbIoControlProc = int32_t (*)(uint32_t code, void* inBuffer, uint32_t inLength, void* outBuffer,
                                     uint32_t outLength, uint32_t* returned);
using ReadStatusProc = int32_t (*)(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);

// I/O-control codes of UsbIoControl.
constexpr uint32_t UIOC_SET_OUT_PIPE2 = 1;
constexpr uint32_t UIOC_SET_OUT_PIPE4 = 2;
constexpr uint32_t UIOC_SET_PIPE6 = 3;
constexpr uint32_t UIOC_WRITE_READ = 4;
constexpr uint32_t UIOC_SET_IN_PIPE1 = 7;
constexpr uint32_t UIOC_SET_IN_PIPE3 = 8;

struct BulkEntries {
  OpenUsbProc OpenUsb = nullptr;
  CloseUsbProc CloseUsb = nullptr;
  WriteUsbProc WriteUsb = nullptr;
  ReadUsbProc ReadUsb = nullptr;
  UsbIoControlProc UsbIoControl = nullptr;
  ReadStatusProc ReadStatus = nullptr;
};

// Bound before the dialog exists and cleared after it has gone, so the status
// thread reads the entries without a lock.
extern BulkEntries Bulk;

// Resolves all six entries by their decorated names. When any one is missing
// nothing is bound and the result is false.
bool BindBulkEntries(platform::ModuleHandle module);
void UnbindBulkEntries();

}  // namespace fennick
