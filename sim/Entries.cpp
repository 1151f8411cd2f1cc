// The six driver entries and the test exports, over the backend chosen in
// bulk.ini.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "platform/Process.h"
#include "sim/Backend.h"
#include "sim/BulkEntries.h"
#include "sim/SimControl.h"
#include "sim/SimulatedBackend.h"

namespace sim {

namespace {

// The file name is appended directly, so ExeDir() has to return a path that already ends in a
// separator.
std::string SettingsPath() { return platform::ExeDir() + "bulk.ini"; }
std::string PortsPath() { return platform::ExeDir() + "kelvo.ini"; }

// `backend` owns the object. `simulator` is a second, non-owning pointer to it, and stays null
// when the simulator was not chosen.
struct Selected {
  std::unique_ptr<Backend> backend;
  SimulatedBackend* simulator = nullptr;
};

Selected& Selection() {
  static Selected selected = [] {
    Selected s;
    const SimSettings settings = LoadSimSettings(SettingsPath());
    std::string name = settings.backend;
    // Taking each character as unsigned char matters: std::tolower is undefined for negative
    // values, which a plain char can hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name.empty() || name == "simulator") {
      auto simulator = std::make_unique<SimulatedBackend>(settings, LoadPorts(PortsPath()));
      // The raw pointer must be taken before the move below, which leaves the local unique_ptr
      // empty.
      s.simulator = simulator.get();
      s.backend = std::move(simulator);
    } else {
      // Every other name, a misspelt one included, ends here. `simulator` then stays null, and the
      // Sim exports return 0 or do nothing.
      s.backend = std::make_unique<AbsentBackend>();
    }
    return s;
  }();
  return selected;
}

// Runs one transfer; the caller's count (which may be null) is 0 unless it succeeds.
template <typename Call>
int32_t Transfer(uint32_t* count, Call call) {
  // The call counts into a local, so a partial count never reaches the caller: if the backend sets
  // 12 and then fails, the caller still reads 0.
  if (count) *count = 0;
  uint32_t result = 0;
  if (!call(result)) return 0;
  if (count) *count = result;
  return 1;
}

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

}  // namespace

Backend& ActiveBackend() { return *Selection().backend; }
SimulatedBackend* ActiveSimulator() { return Selection().simulator; }

}  // namespace sim

using sim::ActiveBackend;
using sim::ActiveSimulator;

extern "C" {

int32_t OpenUsb(void) { return ActiveBackend().Open() ? 1 : 0; }

int32_t CloseUsb(void) { return ActiveBackend().Close() ? 1 : 0; }

// The backend's success becomes the return value and its count goes to `written`, which may be
// null. The read, control and status entries below work the same way.
int32_t WriteUsb(const void* buffer, uint32_t length, uint32_t* written, uint32_t timeoutMs) {
  return sim::Transfer(written, [&](uint32_t& n) {
    return ActiveBackend().Write(sim::Bytes(buffer), length, n, timeoutMs);
  });
}

int32_t ReadUsb(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs) {
  return sim::Transfer(read, [&](uint32_t& n) { return ActiveBackend().Read(sim::Bytes(buffer), length, n, timeoutMs); });
}

int32_t UsbIoControl(uint32_t code, const void* inBuffer, uint32_t inLength, void* outBuffer, uint32_t outLength,
                     uint32_t* returned) {
  return sim::Transfer(returned, [&](uint32_t& n) {
    return ActiveBackend().IoControl(code, sim::Bytes(inBuffer), inLength, sim::Bytes(outBuffer), outLength, n);
  });
}

int32_t ReadStatus(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs) {
  return sim::Transfer(read, [&](uint32_t& n) {
    return ActiveBackend().ReadStatus(sim::Bytes(buffer), length, n, timeoutMs);
  });
}

int32_t SimReset(const char* settingsPath) {
  sim::SimulatedBackend* simulator = ActiveSimulator();
  if (!simulator) return 0;
  const std::string path = settingsPath ? settingsPath : sim::SettingsPath();
  simulator->Reset(sim::LoadSimSettings(path), sim::LoadPorts(sim::PortsPath()));
  return 1;
}

int32_t SimPeekMemory(uint32_t address, void* buffer, uint32_t length) {
  sim::SimulatedBackend* simulator = ActiveSimulator();
  // 0 stands both for a missing simulator and for a refused access.
  return simulator && simulator->PeekMemory(address, sim::Bytes(buffer), length) ? 1 : 0;
}

int32_t SimPokeMemory(uint32_t address, const void* buffer, uint32_t length) {
  sim::SimulatedBackend* simulator = ActiveSimulator();
  return simulator && simulator->PokeMemory(address, sim::Bytes(buffer), length) ? 1 : 0;
}

uint32_t SimPeekRegister(uint32_t port) {
  sim::SimulatedBackend* simulator = ActiveSimulator();
  // The range is checked before the cast, which would otherwise turn port 256 into port 0. A
  // result of 0 can also be the register's real content.
  return simulator && port < 256 ? simulator->PeekRegister(static_cast<uint8_t>(port)) : 0;
}

int32_t SimPokeRegister(uint32_t port, uint32_t value) {
  sim::SimulatedBackend* simulator = ActiveSimulator();
  // Both values are checked at full width and refused rather than truncated: 65536 would otherwise
  // be stored as 0.
  if (!simulator || port > 255 || value > 65535) return 0;
  simulator->PokeRegister(static_cast<uint8_t>(port), static_cast<uint16_t>(value));
  return 1;
}

uint32_t SimPacketLogCount(void) {
  sim::SimulatedBackend* simulator = ActiveSimulator();
  return simulator ? static_cast<uint32_t>(simulator->LogCount()) : 0;
}

// Each output pointer may be null. On a return of 0 none of the outputs is written.
int32_t SimPacketLogEntry(uint32_t index, void* buffer, uint32_t length, uint32_t* size, uint32_t* responseCode) {
  sim::SimulatedBackend* simulator = ActiveSimulator();
  if (!simulator) return 0;
  const auto entry = simulator->LogAt(index);
  if (!entry) return 0;
  // Copies no more than the caller's buffer holds, while `size` reports the entry's full length. A
  // 40-byte entry read with length 32 gives 32 bytes and size 40, so a first call with a null
  // buffer can ask for the size.
  if (buffer) std::copy_n(entry->bytes.begin(), std::min<size_t>(length, entry->bytes.size()), sim::Bytes(buffer));
  if (size) *size = static_cast<uint32_t>(entry->bytes.size());
  if (responseCode) *responseCode = entry->responseCode;
  return 1;
}

// Like the void exports after it, this silently does nothing when no simulator is active.
void SimClearPacketLog(void) {
  if (auto* simulator = ActiveSimulator()) simulator->ClearLog();
}

void SimDisconnect(void) {
  if (auto* simulator = ActiveSimulator()) simulator->Disconnect();
}

void SimDisconnectAtCall(uint32_t n) {
  if (auto* simulator = ActiveSimulator()) simulator->DisconnectAtCall(n);
}

void SimReconnect(void) {
  if (auto* simulator = ActiveSimulator()) simulator->Reconnect();
}

void SimSetStall(int32_t on) {
  if (auto* simulator = ActiveSimulator()) simulator->SetStall(on != 0);
}

void SimFailPacket(uint32_t n, uint32_t responseCode) {
  if (auto* simulator = ActiveSimulator()) simulator->FailPacket(n, static_cast<uint8_t>(responseCode));
}

void SimShortRead(uint32_t n) {
  if (auto* simulator = ActiveSimulator()) simulator->ShortRead(n);
}

void SimSetTimeScale(double scale) {
  if (auto* simulator = ActiveSimulator()) simulator->SetTimeScale(scale);
}

double SimGetTimeScale(void) {
  auto* simulator = ActiveSimulator();
  return simulator ? simulator->TimeScale() : 0;
}

void SimSetManualClock(int32_t on) {
  if (auto* simulator = ActiveSimulator()) simulator->SetManualClock(on != 0);
}

void SimAdvanceTime(double milliseconds) {
  if (auto* simulator = ActiveSimulator()) simulator->AdvanceTime(milliseconds);
}

}  // extern "C"
