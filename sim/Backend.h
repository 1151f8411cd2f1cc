#pragma once
// What stands behind the six driver entries. The simulated controller is one
// backend; a real controller over a USB library would be another, chosen by
// the Backend key of bulk.ini. Implementations are thread-safe.
#include <cstdint>
#include <memory>
#include <string>

namespace sim {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool Open() = 0;
  virtual bool Close() = 0;
  // Counts are set on success only; the entries zero them first.
  virtual bool Write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeoutMs) = 0;
  virtual bool Read(uint8_t* data, uint32_t length, uint32_t& read, uint32_t timeoutMs) = 0;
  virtual bool IoControl(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength,
                         uint32_t& returned) = 0;
  virtual bool ReadStatus(uint8_t* data, uint32_t length, uint32_t& read, uint32_t timeoutMs) = 0;
};

// A backend named in the settings that this build does not have: no device
// is ever found, every call fails.
class AbsentBackend final : public Backend {
 public:
  bool Open() override { return false; }
  bool Close() override { return false; }
  bool Write(const uint8_t*, uint32_t, uint32_t&, uint32_t) override { return false; }
  bool Read(uint8_t*, uint32_t, uint32_t&, uint32_t) override { return false; }
  bool IoControl(uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t&) override { return false; }
  bool ReadStatus(uint8_t*, uint32_t, uint32_t&, uint32_t) override { return false; }
};

class SimulatedBackend;

// The backend of the process, made on first use from bulk.ini beside the
// executable.
Backend& ActiveBackend();
// The simulated controller when it is the active backend, else null.
SimulatedBackend* ActiveSimulator();

}  // namespace sim
