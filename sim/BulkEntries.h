#pragma once
// The six C entries of the USB driver library (libbulk.so) and their
// function pointer types. Results are 32-bit "BOOL"s (non-zero = success),
// lengths, counts and time-outs 32-bit unsigned "DWORD"s, as a Windows
// caller of the original library passes them. On failure a byte count is 0.
// Every entry may be called from several threads at once.
#include <cstdint>

#define BULK_API __attribute__((visibility("default")))

extern "C" {
// Non-zero when the device is open (also when it already was).
BULK_API int32_t OpenUsb(void);
// Non-zero when an open device was closed.
BULK_API int32_t CloseUsb(void);
BULK_API int32_t WriteUsb(const void* buffer, uint32_t length, uint32_t* written, uint32_t timeoutMs);
BULK_API int32_t ReadUsb(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);
BULK_API int32_t UsbIoControl(uint32_t code, const void* inBuffer, uint32_t inLength, void* outBuffer,
                              uint32_t outLength, uint32_t* returned);
BULK_API int32_t ReadStatus(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);
}

namespace bulk {

using OpenUsbProc = int32_t (*)();
using CloseUsbProc = int32_t (*)();
using WriteUsbProc = int32_t (*)(const void* buffer, uint32_t length, uint32_t* written, uint32_t timeoutMs);
using ReadUsbProc = int32_t (*)(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);
using UsbIoControlProc = int32_t (*)(uint32_t code, const void* inBuffer, uint32_t inLength, void* outBuffer,
                                     uint32_t outLength, uint32_t* returned);
using ReadStatusProc = int32_t (*)(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);

// I/O-control codes. A selection stays in force until the next one.
constexpr uint32_t UIOC_SET_OUT_PIPE2 = 1;  // raw transfers on pipe 2
constexpr uint32_t UIOC_SET_OUT_PIPE4 = 2;  // raw transfers on pipe 4, the command pipe (default)
constexpr uint32_t UIOC_SET_PIPE6 = 3;      // raw transfers on pipe 6
constexpr uint32_t UIOC_WRITE_READ = 4;     // write the in buffer, read into the out buffer
constexpr uint32_t UIOC_SET_IN_PIPE1 = 7;   // reads return the answer of the last command packet
constexpr uint32_t UIOC_SET_IN_PIPE3 = 8;   // reads return the status record

}  // namespace bulk
