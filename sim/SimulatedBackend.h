#pragma once
// The simulated controller as a USB device: pipe selection, the command pipe
// feeding the packet interpreter, answers and status on their in pipes, raw
// pipes that read back what was written, and the faults a test can inject.
// One lock serialises every call; a stalled call waits without holding it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/Backend.h"
#include "sim/CommandInterpreter.h"
#include "sim/Instrument.h"
#include "sim/SimClock.h"

namespace sim {

class SimulatedBackend final : public Backend {
 public:
  SimulatedBackend(const SimSettings& settings, const Ports& ports);
  ~SimulatedBackend() override;

  bool Open() override;
  bool Close() override;
  bool Write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeoutMs) override;
  bool Read(uint8_t* data, uint32_t length, uint32_t& read, uint32_t timeoutMs) override;
  bool IoControl(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength,
                 uint32_t& returned) override;
  bool ReadStatus(uint8_t* data, uint32_t length, uint32_t& read, uint32_t timeoutMs) override;

  // Test control.
  void Reset(const SimSettings& settings, const Ports& ports);
  bool PeekMemory(uint32_t address, uint8_t* data, uint32_t length);
  bool PokeMemory(uint32_t address, const uint8_t* data, uint32_t length);
  uint16_t PeekRegister(uint8_t port);
  void PokeRegister(uint8_t port, uint16_t value);

  struct LogEntry {
    std::vector<uint8_t> bytes;
    uint8_t responseCode = 0;
  };
  size_t LogCount();
  std::optional<LogEntry> LogAt(size_t index);
  void ClearLog();

  void Disconnect();
  void DisconnectAtCall(uint32_t n);
  void Reconnect();
  void SetStall(bool stall);
  void FailPacket(uint32_t n, uint8_t responseCode);
  void ShortRead(uint32_t n);

  void SetTimeScale(double scale);
  double TimeScale();
  void SetManualClock(bool manual);
  void AdvanceTime(double milliseconds);

 private:
  enum class InSource { Answer, Status, Raw };

  // Counts the call and applies a pending disconnect; false when the device
  // is gone.
  bool BeginCall();
  // For transfers: false when closed; a stall waits out the time-out (or
  // until released) and fails.
  bool Ready(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs);
  void Advance();
  // A memory read is answered only once a scan line in progress has ended
  // and the results of a run in progress are in memory: waits (without the
  // lock) for the run's end; false when that is beyond the time-out or the
  // link closes meanwhile.
  bool AwaitResults(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs);
  uint32_t Deliver(uint8_t* data, uint32_t length, const uint8_t* source, size_t available);

  std::mutex mutex_;
  std::condition_variable released_;
  SimClock clock_;
  std::unique_ptr<Instrument> instrument_;
  std::unique_ptr<CommandInterpreter> interpreter_;

  bool connected_ = true;
  bool open_ = false;
  int outPipe_ = 4;
  InSource in_ = InSource::Answer;
  std::deque<uint8_t> loopback_;  // written bytes not yet read back

  uint32_t disconnectCountdown_ = 0;
  bool stall_ = false;
  uint32_t failPacketCountdown_ = 0;
  uint8_t failCode_ = 0;
  uint32_t shortReadCountdown_ = 0;

  std::deque<LogEntry> log_;
};

}  // namespace sim
