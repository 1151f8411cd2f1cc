#pragma once
// The one gateway from the library to the controller: every command goes
// out as packets while `cs` is held, so a command with all its packets and
// answers is atomic with respect to every other.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "device/KelvoInterfaces.h"

class TBulknDLL;
class TMicroCommand;

class TBasicCommand : public IBasicCommand {
 public:
  // `hostWindow` names the window told when the link breaks.
  TBasicCommand(TBulknDLL& dll, std::function<HWND()> hostWindow);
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
  // `filled` tells whether a record was read: on a closed link nothing is
  // read and the result is still true.
  bool ReadStatus(uint8_t* buffer, bool& filled);

  // First packet size, largest out packet, largest in packet, a fourth value.
  // Stands in the slot after ReadStatus, where hosts that know only the
  // table call it: no virtual of this class may be declared before it.
  virtual bool GetPacketSizes(uint16_t* firstPacket, uint16_t* maxOut, uint16_t* maxIn, uint16_t* fourth);
  // After the operations, so that it takes no slot of theirs.
  virtual ~TBasicCommand();

  bool StartScan(uint8_t passes, uint16_t lastPoint, uint16_t address, uint16_t length, uint8_t mode,
                 uint8_t liftPass, uint8_t autoPointDelay);
  bool StartSpectroscopy(uint8_t kind, uint16_t count, uint16_t address, uint16_t resultAddress, uint16_t delay);
  bool SetParameter(uint16_t index, uint16_t value);

  // A measurement that sends nothing because the controller could not run
  // it reports itself as a failed command does: `text` becomes the error
  // text and is shown. Always false.
  bool Refuse(const std::string& text);

  // The text of the last command run on the calling thread; empty on success.
  // Kept per thread so that one thread never reads another's failure.
  std::string ErrorText() const;
  bool IsOpen() const { return Opened.load(); }
  void SetShowErrors(bool show) { ShowErrors.store(show); }

  static constexpr const char* LinkLostText =
      "           Connection interrupt!\nPlease, check your cable and initialize system!";
  static constexpr const char* OpenFailedText =
      "        Connection interrupt!\nPlease, check your cable and press Init.";
  static constexpr const char* ParameterErrorText = "Error function parameters!";

 private:
  // The packets of one command, sent while `cs` is held.
  class TTransfer {
   public:
    explicit TTransfer(const TBulknDLL& dll) : Dll(dll) {}
    // False at the first packet that fails; the command stops there.
    bool Send(TMicroCommand& packet, bool first);
    const TBulknDLL& Dll;
    std::string Error;
    bool LinkLost = false;
  };

  // The common frame of a command whose arguments passed their check.
  bool Run(const std::function<void(TTransfer&)>& packets);
  bool ParameterError();
  bool ShowError(const std::string& text);
  // Box, Close and the host's message, only ever once `cs` is free.
  void ReportLinkLost(bool post);

  TBulknDLL& Dll;
  std::function<HWND()> HostWindow;
  std::atomic<bool> Opened{false};
  std::atomic<bool> ShowErrors{true};
  std::mutex cs;
};
