#pragma once
// Run-time binding of the USB driver library by name.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Module.h"

// The driver library's six entries (32-bit Windows BOOL and DWORD).
using TOpenUsb = int32_t (*)();
using TCloseUsb = int32_t (*)();
using TWriteUsb = int32_t (*)(const void* buffer, uint32_t length, uint32_t* written, uint32_t timeoutMs);
using TReadUsb = int32_t (*)(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);
using TUsbIoControl = int32_t (*)(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                                  uint32_t* returned);
using TReadStatusUsb = int32_t (*)(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);

// I/O-control codes of the driver library.
enum : uint32_t {
  UIOC_SET_OUT_PIPE2 = 1,
  UIOC_SET_OUT_PIPE4 = 2,
  UIOC_SET_PIPE6 = 3,
  UIOC_WRITE_READ = 4,
  UIOC_SET_IN_PIPE1 = 7,
  UIOC_SET_IN_PIPE3 = 8,
};

class TCustomDLL {
 public:
  explicit TCustomDLL(const std::string& name);
  TCustomDLL(const TCustomDLL&) = delete;
  TCustomDLL& operator=(const TCustomDLL&) = delete;

  // Slot 0 of the table.
  virtual void BindEntries() {}
  // After the operations, so that it takes no slot of theirs.
  virtual ~TCustomDLL();

  const std::string& Name() const { return Name_; }
  platform::ModuleHandle Module() const { return Module_; }

 private:
  void Load(const std::string& name);

  std::string Name_;
  platform::ModuleHandle Module_ = nullptr;
};

// The entries are bound later than construction (by the command layer's
// Open), possibly while other threads look at them, hence atomics.
class TBulknDLL : public TCustomDLL {
 public:
  explicit TBulknDLL(const std::string& name);

  void BindEntries() override;
  bool IsBound() const;

  TOpenUsb OpenUsb() const { return OpenUsb_.load(); }
  TCloseUsb CloseUsb() const { return CloseUsb_.load(); }
  TWriteUsb WriteUsb() const { return WriteUsb_.load(); }
  TReadUsb ReadUsb() const { return ReadUsb_.load(); }
  TUsbIoControl UsbIoControl() const { return UsbIoControl_.load(); }
  TReadStatusUsb ReadStatus() const { return ReadStatus_.load(); }

 private:
  std::atomic<TOpenUsb> OpenUsb_{nullptr};
  std::atomic<TCloseUsb> CloseUsb_{nullptr};
  std::atomic<TWriteUsb> WriteUsb_{nullptr};
  std::atomic<TReadUsb> ReadUsb_{nullptr};
  std::atomic<TUsbIoControl> UsbIoControl_{nullptr};
  std::atomic<TReadStatusUsb> ReadStatus_{nullptr};
};
