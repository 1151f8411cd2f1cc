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

// A plain class: the console and the main window call it directly.
class TBasicCommand {
 public:
  explicit TBasicCommand(TBulknDLL& dll);
  TBasicCommand(const TBasicCommand&) = delete;
  TBasicCommand& operator=(const TBasicCommand&) = delete;
  ~TBasicCommand();

  bool Open();
  void Close();
  bool GetInfo(uint16_t index, uint16_t count, uint8_t* out);
  bool WriteSeveralPorts(int32_t count, const uint8_t* ports, const uint16_t* values);
  bool WritePort(uint8_t port, uint16_t value);
  bool ReadSeveralPorts(int32_t count, const uint8_t* ports, uint16_t* values);
  bool ReadPort(uint8_t port, uint16_t* value);
  bool WriteMemory(uint16_t address, uint16_t count, const void* source);
  bool ReadMemory(uint16_t address, uint16_t count, void* destination);
  bool AutoMove(uint8_t on, uint16_t criterion);
  bool GetDeviceInfo(uint16_t count, uint8_t* out);
  bool GetManufacturerInfo(uint16_t count, uint8_t* out);
  bool GetDeviceVersion(uint16_t count, uint8_t* out);
  // `buffer` takes the 32 bytes of the status record.
  bool ReadStatus(uint8_t* buffer);
  // Information block 3: first packet size, largest out packet, largest in
  // packet, a fourth value; any pointer may be null.
  bool GetPacketSizes(uint16_t* firstPacket, uint16_t* maxOut, uint16_t* maxIn, uint16_t* fourth);
  // The two commands that set the controller going. After a failure,
  // `mayHaveRun` (when given) tells whether the packet was written and not
  // refused, so that the controller may have acted on it although its
  // answer was lost; false when it never went out or was refused.
  // Direction code, point count, LIFT flag, operating mode.
  bool StartScan(uint8_t direction, uint16_t points, uint8_t lift, uint8_t mode, bool* mayHaveRun = nullptr);
  // kDownloadPrepare or kDownloadRun.
  bool Download(uint8_t action, bool* mayHaveRun = nullptr);

  // The calling thread's last error; empty after a success.
  const std::string& ErrorText() const;
  bool IsOpen() const { return Opened.load(); }

  // Where the trace lines go; MsgLog unless replaced.
  void SetTrace(std::function<void(const std::string&)> trace);
  // One trace line; the console's memory test writes its own lines here too.
  void Trace(const std::string& line) const;

 private:
  struct TTransfer;
  bool Run(const std::function<void(TTransfer&)>& packets, bool* mayHaveRun = nullptr);
  bool Fail(const char* text);

  TBulknDLL& Dll;
  std::atomic<bool> Opened{false};
  std::mutex cs;
  std::function<void(const std::string&)> Tracer;
};

// The program's one command layer, on BulkDll().
TBasicCommand& BasicCommand();

}  // namespace pindrel
