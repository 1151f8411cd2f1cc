/*
 * Stands in for the USB driver in tests: the driver entries log their calls, apply faults planned
 * by call index and answer from one process-wide state. WriteUsb interprets the packet straight
 * away and leaves the reply in that state; a later ReadUsb fetches it, so a write must come before
 * the read that belongs to it. The Rec functions plan faults, preload registers, memory and
 * status, and read the log back. One mutex guards the state, while the read hook and the status
 * delay run outside it.
 */
#include "tests/device/RecordingBulk.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#define REC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Each map holds planned exceptions by call index, or by port in portResponses; a missing key
// means normal behaviour. The four counters give out the indexes and count failed calls too.
struct State {
  std::mutex lock;
  std::vector<RecCall> calls;
  int openResult = 1;
  std::map<int, int> writeFaults, readFaults, statusFaults, responses;
  std::map<int, bool> ioFaults;
  std::map<uint8_t, int> portResponses;
  int writes = 0, reads = 0, ios = 0, statuses = 0;
  uint16_t registers[256] = {};
  uint8_t memory[65536] = {};
  uint8_t status[32] = {};
  uint32_t statusDelay = 0;
  void (*readHook)(int) = nullptr;
  std::vector<uint8_t> answer;
};

// Created on first use and left undeleted, so threads that still call in while the process exits
// find a live mutex and log.
State& S() {
  static State* state = new State;
  return *state;
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The caller must hold the lock. length keeps the full size of the request while byteCount is cut
// to the 1100 bytes a record can hold; callers with nothing to store pass 0 and the bytes stay
// zeroed.
void Log(State& s, int kind, const void* bytes, uint32_t length, uint32_t byteCount, uint32_t timeout,
         uint32_t code = 0) {
  RecCall call{};
  call.kind = kind;
  call.length = length;
  call.timeout = timeout;
  call.code = code;
  call.thread = std::hash<std::thread::id>()(std::this_thread::get_id());
  call.ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
  call.byteCount = std::min<uint32_t>(byteCount, sizeof call.bytes);
  if (bytes && call.byteCount) std::memcpy(call.bytes, bytes, call.byteCount);
  s.calls.push_back(call);
}

// The answer the controller gives to one packet.
void Answer(State& s, const uint8_t* p, uint32_t length, int packetIndex) {
  uint16_t expect = length >= 5 ? Get16(p + 3) : 0;
  // The reply is as long as bytes 3 and 4 of the packet ask for and starts zeroed, so an unknown
  // command or a truncated packet still gets a reply with response code 0.
  s.answer.assign(expect, 0);
  if (length < 7) return;
  std::vector<uint8_t> data;
  int response = s.responses.count(packetIndex) ? s.responses[packetIndex] : 0;
  switch (p[0]) {
    case 0: {  // information block
      uint16_t index = Get16(p + 5);
      // Two reply bytes are reserved for status and response code. Index 2 with 6 expected bytes
      // yields 32, 33, 34, 35, so blocks can be told apart by content.
      for (int i = 0; i + 2 < expect; ++i) data.push_back(static_cast<uint8_t>(index * 16 + i));
      break;
    }
    case 1: {  // ports
      // The count is in bytes, three per entry: 6 means two entries, at offsets 7 and 10. An entry
      // cut off by the packet end is skipped.
      int n = Get16(p + 5) / 3;
      for (int i = 0; i < n && 7 + 3 * i + 2 < static_cast<int>(length); ++i) {
        uint8_t port = p[7 + 3 * i];
        s.registers[port] = Get16(p + 8 + 3 * i);
        // Overrides a response planned by packet index; with several such ports in a packet the
        // last one decides.
        if (s.portResponses.count(port)) response = s.portResponses[port];
      }
      break;
    }
    case 2: {
      int n = Get16(p + 5);
      for (int i = 0; i < n && 7 + i < static_cast<int>(length); ++i) {
        uint16_t v = s.registers[p[7 + i]];
        data.push_back(static_cast<uint8_t>(v));
        data.push_back(static_cast<uint8_t>(v >> 8));
      }
      break;
    }
    case 3: {  // memory
      if (length < 9) break;
      uint16_t n = Get16(p + 5);
      uint16_t address = Get16(p + 7);
      // The cast wraps addresses at 64 KiB: two bytes written from 65535 land at 65535 and 0.
      for (uint32_t i = 0; i < n && 9 + i < length; ++i) s.memory[static_cast<uint16_t>(address + i)] = p[9 + i];
      break;
    }
    case 4: {
      if (length < 9) break;
      uint16_t n = Get16(p + 5);
      uint16_t address = Get16(p + 7);
      for (uint32_t i = 0; i < n; ++i) data.push_back(s.memory[static_cast<uint16_t>(address + i)]);
      break;
    }
    default:
      break;
  }
  if (expect >= 2) s.answer[1] = static_cast<uint8_t>(response);
  // Data beyond the expected length are dropped: with 4 expected bytes and two ports read, just
  // the first register fits.
  for (size_t i = 0; i < data.size() && i + 2 < s.answer.size(); ++i) s.answer[i + 2] = data[i];
}

}  // namespace

REC_EXPORT void RecReset() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.lock);
  s.calls.clear();
  s.openResult = 1;
  s.writeFaults.clear();
  s.readFaults.clear();
  s.statusFaults.clear();
  s.responses.clear();
  s.ioFaults.clear();
  s.portResponses.clear();
  s.writes = s.reads = s.ios = s.statuses = 0;
  std::memset(s.registers, 0, sizeof s.registers);
  std::memset(s.memory, 0, sizeof s.memory);
  std::memset(s.status, 0, sizeof s.status);
  s.statusDelay = 0;
  s.readHook = nullptr;
  s.answer.clear();
}

REC_EXPORT int RecCallCount() {
  std::lock_guard<std::mutex> lock(S().lock);
  return static_cast<int>(S().calls.size());
}

REC_EXPORT int RecCountOf(int kind) {
  std::lock_guard<std::mutex> lock(S().lock);
  return static_cast<int>(std::count_if(S().calls.begin(), S().calls.end(),
                                        [kind](const RecCall& c) { return c.kind == kind; }));
}

// Copies the record out, so the caller can use it while other threads go on logging. An index out
// of range gives 0 and leaves the caller's record untouched.
REC_EXPORT int RecGetCall(int index, RecCall* call) {
  std::lock_guard<std::mutex> lock(S().lock);
  if (index < 0 || index >= static_cast<int>(S().calls.size())) return 0;
  *call = S().calls[index];
  return 1;
}

REC_EXPORT void RecSetOpenResult(int result) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().openResult = result;
}
REC_EXPORT void RecFailWrite(int index, int fault) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().writeFaults[index] = fault;
}
REC_EXPORT void RecFailRead(int index, int fault) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().readFaults[index] = fault;
}
REC_EXPORT void RecFailIoControl(int index) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().ioFaults[index] = true;
}
REC_EXPORT void RecFailStatus(int index, int fault) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().statusFaults[index] = fault;
}
REC_EXPORT void RecSetResponse(int index, int code) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().responses[index] = code;
}
REC_EXPORT void RecSetPortResponse(uint8_t port, int code) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().portResponses[port] = code;
}
REC_EXPORT void RecSetRegister(uint8_t port, uint16_t value) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().registers[port] = value;
}
REC_EXPORT uint16_t RecGetRegister(uint8_t port) {
  std::lock_guard<std::mutex> lock(S().lock);
  return S().registers[port];
}
REC_EXPORT void RecSetMemory(uint16_t address, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(S().lock);
  for (uint32_t i = 0; i < length; ++i) S().memory[static_cast<uint16_t>(address + i)] = data[i];
}
REC_EXPORT void RecGetMemory(uint16_t address, uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(S().lock);
  for (uint32_t i = 0; i < length; ++i) data[i] = S().memory[static_cast<uint16_t>(address + i)];
}
REC_EXPORT void RecSetStatus(const uint8_t* record) {
  std::lock_guard<std::mutex> lock(S().lock);
  std::memcpy(S().status, record, 32);
}
REC_EXPORT void RecSetStatusDelay(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().statusDelay = milliseconds;
}

// The driver entries.

REC_EXPORT int32_t OpenUsb() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.lock);
  Log(s, recOpen, nullptr, 0, 0, 0);
  return s.openResult;
}

REC_EXPORT int32_t CloseUsb() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.lock);
  Log(s, recClose, nullptr, 0, 0, 0);
  return 1;
}

REC_EXPORT int32_t WriteUsb(const void* buffer, uint32_t length, uint32_t* written, uint32_t timeout) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.lock);
  int index = s.writes++;
  Log(s, recWrite, buffer, length, length, timeout);
  int fault = s.writeFaults.count(index) ? s.writeFaults[index] : 0;
  // A failed write is logged but not carried out: registers, memory and the previous reply stay as
  // they were, and written is not set. A short write is carried out in full and differs just in
  // the reported length.
  if (fault == recFail) return 0;
  Answer(s, static_cast<const uint8_t*>(buffer), length, index);
  *written = fault == recShort ? length - 1 : length;
  return 1;
}

REC_EXPORT void RecSetReadHook(void (*hook)(int readIndex)) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().readHook = hook;
}

// The hook is copied under the lock and run without it, so it can call Rec functions that take the
// same mutex. It gets the index this read will take, provided no other thread reads in between.
REC_EXPORT int32_t ReadUsb(void* buffer, uint32_t length, uint32_t* read, uint32_t timeout) {
  State& s = S();
  void (*hook)(int) = nullptr;
  int next = 0;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    hook = s.readHook;
    next = s.reads;
  }
  if (hook) hook(next);
  std::lock_guard<std::mutex> lock(s.lock);
  int index = s.reads++;
  int fault = s.readFaults.count(index) ? s.readFaults[index] : 0;
  Log(s, recRead, nullptr, length, 0, timeout);
  if (fault == recFail) return 0;
  // The reply is not used up: a second read without a write in between returns it again.
  uint32_t count = std::min<uint32_t>(length, static_cast<uint32_t>(s.answer.size()));
  if (fault == recShort && count > 0) --count;
  // A recLong fault changes just the reported count, to one more than asked for; the buffer gets
  // no extra byte.
  std::memcpy(buffer, s.answer.data(), count);
  *read = fault == recLong ? length + 1 : count;
  return 1;
}

REC_EXPORT int32_t UsbIoControl(uint32_t code, const void*, uint32_t, void*, uint32_t, uint32_t* returned) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.lock);
  int index = s.ios++;
  Log(s, recIoControl, nullptr, 0, 0, 0, code);
  if (returned) *returned = 0;
  return s.ioFaults.count(index) ? 0 : 1;
}

#ifndef REC_WITHOUT_READ_STATUS
REC_EXPORT int32_t ReadStatus(void* buffer, uint32_t length, uint32_t* read, uint32_t timeout) {
  State& s = S();
  uint32_t delay;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    delay = s.statusDelay;
  }
  // Slept without the lock, so writes and reads from other threads go on during a slow status
  // call.
  if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  std::lock_guard<std::mutex> lock(s.lock);
  int index = s.statuses++;
  int fault = s.statusFaults.count(index) ? s.statusFaults[index] : 0;
  Log(s, recStatus, nullptr, length, 0, timeout);
  if (fault == recFail) return 0;
  uint32_t count = std::min<uint32_t>(length, 32);
  std::memcpy(buffer, s.status, count);
  *read = fault == recShort ? count - 1 : count;
  return 1;
}
#endif
