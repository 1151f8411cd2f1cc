#pragma once
// The service program's own command layer over the USB driver library: the
// controller's packets as the device library frames them, but with settable
// time-outs, a trace of every transfer, no boxes and no closing of the link
// on a failed transfer. Callers show its error text themselves.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "device/BulknDLL.h"
#include "device/KelvoInterfaces.h"

class TLog;

namespace pindrel {

// The driver library ("bulk.dll"), loaded on first use, bound by the main
// window's creation or by Open.
TBulknDLL& BulkDll();
// "msg.txt": the transfer trace.
TLog& MsgLog();

// Both read by every packet when it is built; 100 ms at start.
extern std::atomic<uint32_t> WriteTimeOut;
extern std::atomic<uint32_t> ReadTimeOut;

constexpr uint8_t kStartScanCode = 5;
constexpr uint8_t kDownloadCode = 7;
constexpr uint8_t kDownloadPrepare = 1;
constexpr uint8_t kDownloadRun = 2;

constexpr const char* kNoLinkText = "No link!";
constexpr const char* kParameterErrorText = "Error function parameters!";

// The console reaches it through IBasicCommand; the service program's own
// callers use the extra operations directly.
class TBasicCommand : public IBasicCommand {
 public:
  explicit TBasicCommand(TBulknDLL& dll);
  TBasicCommand(const TBasicCommand&) = delete;
  TBasicCommand& operator=(const TBasicCommand&) = delete;

  bool Open() override;
  void Close() override;
  bool GetInfo(uint16_t index, uint16_t count, uint8_t* out) override;
  bool WriteSeveralPorts(int32_t count, const uint8_t* ports, const uint16_t* values) override;
  bool WritePort(uint8_t port, uint16_t value) override;
  bool ReadSeveralPorts(int32_t count, const uint8_t* ports, uint16_t* values) override;
  bool ReadPort(uint8_t port, uint16_t* value) override;
  bool WriteMemory(uint16_t address, uint16_t count, const void* source) override;
  bool ReadMemory(uint16_t address, uint16_t count, void* destination) override;
  bool AutoMove(uint8_t on, uint16_t criterion) override;
  bool GetDeviceInfo(uint16_t count, uint8_t* out) override;
  bool GetManufacturerInfo(uint16_t count, uint8_t* out) override;
  bool GetDeviceVersion(uint16_t count, uint8_t* out) override;
  bool ReadStatus(uint8_t* buffer) override;

  // In the slot after ReadStatus, as in the device library's command layer.
  virtual bool GetPacketSizes(uint16_t* firstPacket, uint16_t* maxOut, uint16_t* maxIn, uint16_t* fourth);
  // After the operations, so that it takes no slot of theirs.
  virtual ~TBasicCommand();
  // Direction code, point count, LIFT flag, operating mode.
  bool StartScan(uint8_t direction, uint16_t points, uint8_t lift, uint8_t mode);
  // kDownloadPrepare or kDownloadRun.
  bool Download(uint8_t action);

  // The calling thread's last error; empty after a success.
  const std::string& ErrorText() const;
  bool IsOpen() const { return Opened.load(); }

  // Where the trace lines go; MsgLog unless replaced.
  void SetTrace(std::function<void(const std::string&)> trace);
  // One trace line; the console's memory test writes its own lines here too.
  void Trace(const std::string& line) const;

 private:
  struct TTransfer;
  bool Run(const std::function<void(TTransfer&)>& packets);
  bool Fail(const char* text);

  TBulknDLL& Dll;
  std::atomic<bool> Opened{false};
  std::mutex cs;
  std::function<void(const std::string&)> Tracer;
};

// The program's one command layer, on BulkDll().
TBasicCommand& BasicCommand();

}  // namespace pindrel
