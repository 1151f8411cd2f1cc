/*
 * Stands in for the USB device entirely in memory, with mutex_ held by each public call while it
 * touches state. Transfers first pass through Ready, which counts the call, applies an armed
 * disconnect or stall, and then brings the instrument up to the clock, so that the data moved
 * matches the current simulated time. Write queues bytes for raw read-back and, except on pipe 6,
 * hands them to the interpreter; Read draws from the source IoControl last chose. Waits sleep on
 * released_, so code that closes the link or lifts a stall has to notify it.
 */
#include "sim/SimulatedBackend.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace sim {

namespace {

// When either queue passes its limit the oldest entries go first, so a long test keeps the latest
// bytes and packets.
constexpr size_t kLoopbackLimit = 65536;
constexpr size_t kLogLimit = 4096;

// Counts down a fault armed for the n-th event; true on that event.
bool Due(uint32_t& countdown) {
  // Zero means disarmed, which makes each fault strike once: armed with 3, successive events give
  // false, false, true, then false until armed again.
  if (countdown == 0) return false;
  return --countdown == 0;
}

}  // namespace

SimulatedBackend::SimulatedBackend(const SimSettings& settings, const Ports& ports) { Reset(settings, ports); }

SimulatedBackend::~SimulatedBackend() = default;

void SimulatedBackend::Reset(const SimSettings& settings, const Ports& ports) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The interpreter is built on *instrument_, so it goes before the instrument it refers to is
  // replaced.
  interpreter_.reset();
  instrument_ = std::make_unique<Instrument>(settings, ports);
  interpreter_ = std::make_unique<CommandInterpreter>(*instrument_);
  clock_ = SimClock();
  clock_.SetScale(settings.timeScale);
  connected_ = true;
  open_ = false;
  outPipe_ = 4;
  in_ = InSource::Answer;
  loopback_.clear();
  disconnectCountdown_ = 0;
  stall_ = false;
  failPacketCountdown_ = 0;
  shortReadCountdown_ = 0;
  log_.clear();
  released_.notify_all();
}

bool SimulatedBackend::BeginCall() {
  // The n-th call itself already fails: after DisconnectAtCall(1) the next Open, Close or transfer
  // finds the device gone. Peeks, pokes and log calls do not count.
  if (Due(disconnectCountdown_)) {
    connected_ = false;
    open_ = false;
    released_.notify_all();
  }
  return connected_;
}

bool SimulatedBackend::Ready(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs) {
  if (!BeginCall() || !open_) return false;
  if (stall_) {
    // The wait gives up mutex_, which is what lets SetStall, Close or Disconnect get in and end
    // it. IoControl passes a time-out of 0 and so fails at once.
    released_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !stall_ || !open_; });
    return false;
  }
  Advance();
  return true;
}

// Takes no lock of its own; callers already hold mutex_.
void SimulatedBackend::Advance() { instrument_->Advance(clock_.Now(), clock_.Instant()); }

bool SimulatedBackend::AwaitResults(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs) {
  // A clock that stands still would keep the run going for ever.
  if (clock_.Instant() || clock_.Manual()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Asks again after each Advance, since the time due may have changed while the lock was
  // released.
  for (double due = instrument_->ResultsDueInMs(); due > 0; due = instrument_->ResultsDueInMs()) {
    // At least a millisecond, so that rounding cannot make this spin.
    const auto wait = std::chrono::microseconds(static_cast<int64_t>(due * clock_.Scale() * 1000) + 1000);
    // Scale turns simulated into real time: 20 ms due at scale 0.5 gives 20 * 0.5 * 1000 + 1000 =
    // 11000 microseconds. If that ends past the deadline, the call sleeps just to the deadline and
    // fails, as a transfer timing out would.
    if (std::chrono::steady_clock::now() + wait > deadline) {
      released_.wait_until(lock, deadline, [this] { return !open_; });
      return false;
    }
    if (released_.wait_for(lock, wait, [this] { return !open_; })) return false;
    Advance();
  }
  return true;
}

uint32_t SimulatedBackend::Deliver(uint8_t* data, uint32_t length, const uint8_t* source, size_t available) {
  uint32_t count = static_cast<uint32_t>(std::min<size_t>(length, available));
  // Due comes first, so an empty delivery also uses up a count. With ShortRead(1), a 64-byte
  // request for the 32-byte status yields 31 bytes.
  if (Due(shortReadCountdown_) && count > 0) --count;
  if (count) std::memcpy(data, source, count);
  return count;
}

bool SimulatedBackend::Open() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!BeginCall()) return false;
  // Opening an open device succeeds and keeps the pipes selected so far.
  if (!open_) {
    open_ = true;
    outPipe_ = 4;
    in_ = InSource::Answer;
  }
  return true;
}

bool SimulatedBackend::Close() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Does not go through Ready, so a stalled device can still be closed, and that ends the stalled
  // transfer's wait.
  if (!BeginCall() || !open_) return false;
  open_ = false;
  interpreter_->Reset();
  loopback_.clear();
  released_.notify_all();
  return true;
}

bool SimulatedBackend::Write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!Ready(lock, timeoutMs)) return false;
  // An empty write succeeds without a log entry and without using up an armed packet failure.
  if (length == 0) {
    written = 0;
    return true;
  }
  if (!data) return false;
  // Waits before anything is recorded, so a memory read that times out here leaves no bytes in the
  // loopback and no log entry.
  if (outPipe_ != 6 && data[0] == READ_MEM && !AwaitResults(lock, timeoutMs)) return false;
  for (uint32_t i = 0; i < length; ++i) loopback_.push_back(data[i]);
  while (loopback_.size() > kLoopbackLimit) loopback_.pop_front();
  // Pipe 6 carries raw data only; the other out pipes reach the controller's
  // command interpreter.
  if (outPipe_ != 6) {
    std::optional<uint8_t> forced;
    // Counts packets for the interpreter alone; raw writes to pipe 6 leave the countdown as it is.
    if (Due(failPacketCountdown_)) forced = failCode_;
    LogEntry entry;
    entry.bytes.assign(data, data + length);
    entry.responseCode = interpreter_->Packet(data, length, forced);
    log_.push_back(std::move(entry));
    while (log_.size() > kLogLimit) log_.pop_front();
  }
  written = length;
  return true;
}

bool SimulatedBackend::Read(uint8_t* data, uint32_t length, uint32_t& read, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!Ready(lock, timeoutMs)) return false;
  if (length == 0) {
    read = 0;
    return true;
  }
  if (!data) return false;
  switch (in_) {
    case InSource::Answer: {
      // Nothing answered: the read would only time out.
      std::vector<uint8_t> answer;
      if (!interpreter_->TakeAnswer(answer)) return false;
      read = Deliver(data, length, answer.data(), answer.size());
      return true;
    }
    case InSource::Status: {
      uint8_t record[kStatusSize];
      instrument_->Status(record);
      read = Deliver(data, length, record, kStatusSize);
      return true;
    }
    case InSource::Raw: {
      if (loopback_.empty()) return false;
      // The deque is not contiguous, so the bytes are copied out for Deliver to read through one
      // pointer.
      std::vector<uint8_t> bytes(loopback_.begin(),
                                 loopback_.begin() + static_cast<long>(std::min<size_t>(length, loopback_.size())));
      read = Deliver(data, length, bytes.data(), bytes.size());
      // Removes what was copied out, including a byte held back by a short read: with 10 bytes
      // queued and ShortRead(1), a read of 10 reports 9 and leaves the queue empty.
      loopback_.erase(loopback_.begin(), loopback_.begin() + static_cast<long>(bytes.size()));
      return true;
    }
  }
  return false;
}

bool SimulatedBackend::IoControl(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                                 uint32_t outLength, uint32_t& returned) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!Ready(lock, 0)) return false;
  switch (code) {
    // Codes 1 to 3 set both directions. After code 2 packets still reach the interpreter over pipe
    // 4, but Read returns the written bytes until code 7 or 8 selects another source.
    case 1: outPipe_ = 2; in_ = InSource::Raw; break;
    case 2: outPipe_ = 4; in_ = InSource::Raw; break;
    case 3: outPipe_ = 6; in_ = InSource::Raw; break;
    case 4: {
      // Write-then-read through the controller's echo.
      if ((!in && inLength) || (!out && outLength)) return false;
      // The shorter buffer decides: 10 bytes in and room for 6 returns 6. The pipe selection stays
      // as it was.
      const uint32_t count = std::min(inLength, outLength);
      if (count) std::memcpy(out, in, count);
      returned = count;
      return true;
    }
    case 7:
      // Command traffic goes through the raw read-back as well; a command
      // exchange forgets it, so that raw reads see only raw writes since.
      in_ = InSource::Answer;
      loopback_.clear();
      break;
    // Changes the in side alone; writes keep going to the pipe chosen before.
    case 8: in_ = InSource::Status; break;
    default: return false;
  }
  returned = 0;
  return true;
}

bool SimulatedBackend::ReadStatus(uint8_t* data, uint32_t length, uint32_t& read, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!Ready(lock, timeoutMs)) return false;
  if (!data && length) return false;
  uint8_t record[kStatusSize];
  instrument_->Status(record);
  read = Deliver(data, length, record, kStatusSize);
  return true;
}

bool SimulatedBackend::PeekMemory(uint32_t address, uint8_t* data, uint32_t length) {
  // Works on a closed or disconnected device and does not advance the instrument, so it shows
  // memory as the last advance left it. The register calls below do advance first.
  std::lock_guard<std::mutex> guard(mutex_);
  return (data || !length) && instrument_->ReadMemory(address, data, length);
}

bool SimulatedBackend::PokeMemory(uint32_t address, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> guard(mutex_);
  return (data || !length) && instrument_->WriteMemory(address, data, length);
}

uint16_t SimulatedBackend::PeekRegister(uint8_t port) {
  std::lock_guard<std::mutex> guard(mutex_);
  Advance();
  return instrument_->ReadPort(port);
}

void SimulatedBackend::PokeRegister(uint8_t port, uint16_t value) {
  std::lock_guard<std::mutex> guard(mutex_);
  Advance();
  instrument_->WritePort(port, value);
}

size_t SimulatedBackend::LogCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return log_.size();
}

std::optional<SimulatedBackend::LogEntry> SimulatedBackend::LogAt(size_t index) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (index >= log_.size()) return std::nullopt;
  // Returns a copy, because a later write may drop the oldest entry and shift the indices.
  return log_[index];
}

void SimulatedBackend::ClearLog() {
  std::lock_guard<std::mutex> guard(mutex_);
  log_.clear();
}

void SimulatedBackend::Disconnect() {
  std::lock_guard<std::mutex> guard(mutex_);
  connected_ = false;
  open_ = false;
  // Cancels an armed disconnect, so that it cannot strike after Reconnect.
  disconnectCountdown_ = 0;
  released_.notify_all();
}

void SimulatedBackend::DisconnectAtCall(uint32_t n) {
  std::lock_guard<std::mutex> guard(mutex_);
  disconnectCountdown_ = n;
}

void SimulatedBackend::Reconnect() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The device is back but still closed; transfers fail until Open.
  connected_ = true;
}

void SimulatedBackend::SetStall(bool stall) {
  std::lock_guard<std::mutex> guard(mutex_);
  stall_ = stall;
  released_.notify_all();
}

void SimulatedBackend::FailPacket(uint32_t n, uint8_t responseCode) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Counts from the next packet on, so 1 fails the very next one and 0 disarms the fault.
  failPacketCountdown_ = n;
  failCode_ = responseCode;
}

void SimulatedBackend::ShortRead(uint32_t n) {
  std::lock_guard<std::mutex> guard(mutex_);
  shortReadCountdown_ = n;
}

void SimulatedBackend::SetTimeScale(double scale) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Settles the time passed so far under the old scale before the new one applies.
  Advance();
  clock_.SetScale(scale);
}

double SimulatedBackend::TimeScale() {
  std::lock_guard<std::mutex> guard(mutex_);
  return clock_.Scale();
}

void SimulatedBackend::SetManualClock(bool manual) {
  std::lock_guard<std::mutex> guard(mutex_);
  Advance();
  clock_.SetManual(manual);
}

void SimulatedBackend::AdvanceTime(double milliseconds) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The clock moves first; the other way round the instrument would lag behind until the next
  // call.
  clock_.Advance(milliseconds);
  Advance();
}

}  // namespace sim
