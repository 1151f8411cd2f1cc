/*
 * Plays the part of a USB driver library: the extern "C" entries answer from one shared State, and
 * the functions of namespace scripted arm that State and read it back. A test sets answers or
 * failures, lets the program call the entries, then inspects what they recorded. Each entry and
 * each function of the header holds the same non-recursive mutex for its whole body, so none of
 * them may call another.
 */
#include "tests/drivertest/ScriptedBulk.h"

#include "sim/BulkEntries.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

namespace scripted {
namespace {

// The member initializers are the default script: opening succeeds, nothing fails and the status
// is 32 zero bytes. Reset relies on them, so a new field needs its default here.
struct State {
  int32_t openResult = 1;
  std::set<std::string> failNext;
  // -1 means not armed, because 0 is a valid short count.
  int shortWrite = -1;
  std::deque<std::vector<uint8_t>> reads;
  std::vector<uint8_t> status = std::vector<uint8_t>(32, 0);
  int corruptEcho = -1;
  uint32_t echoAtMost = UINT32_MAX;
  uint8_t refusal = 0;
  std::vector<std::vector<uint8_t>> writes;
  std::vector<IoControl> ioControls;
  int readCalls = 0;
  int openCalls = 0;
  int closeCalls = 0;
  int statusReads = 0;
  std::set<std::thread::id> statusReaders;
};

std::mutex mutex;
State state;

// Erasing reports and disarms the failure in one step; arming the same entry twice before a call
// therefore still fails only one call. The caller must hold the mutex.
bool Fails(const std::string& entry) { return state.failNext.erase(entry) != 0; }

}  // namespace

void Reset() {
  std::lock_guard<std::mutex> lock(mutex);
  state = State{};
}
void SetOpenResult(int32_t result) {
  std::lock_guard<std::mutex> lock(mutex);
  state.openResult = result;
}
void FailNext(const std::string& entry) {
  std::lock_guard<std::mutex> lock(mutex);
  state.failNext.insert(entry);
}
void ShortNextWrite(uint32_t written) {
  std::lock_guard<std::mutex> lock(mutex);
  state.shortWrite = static_cast<int>(written);
}
void QueueRead(std::vector<uint8_t> answer) {
  std::lock_guard<std::mutex> lock(mutex);
  state.reads.push_back(std::move(answer));
}
void SetStatus(std::vector<uint8_t> record) {
  std::lock_guard<std::mutex> lock(mutex);
  state.status = std::move(record);
}
void CorruptEchoByte(int index) {
  std::lock_guard<std::mutex> lock(mutex);
  state.corruptEcho = index;
}
void EchoAtMost(uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex);
  state.echoAtMost = count;
}
void RefuseAnswers(uint8_t code) {
  std::lock_guard<std::mutex> lock(mutex);
  state.refusal = code;
}
// Returns a copy made under the lock, so the caller can examine it while other threads go on
// writing.
std::vector<std::vector<uint8_t>> Writes() {
  std::lock_guard<std::mutex> lock(mutex);
  return state.writes;
}
std::vector<IoControl> IoControls() {
  std::lock_guard<std::mutex> lock(mutex);
  return state.ioControls;
}
int ReadCalls() {
  std::lock_guard<std::mutex> lock(mutex);
  return state.readCalls;
}
int OpenCalls() {
  std::lock_guard<std::mutex> lock(mutex);
  return state.openCalls;
}
int CloseCalls() {
  std::lock_guard<std::mutex> lock(mutex);
  return state.closeCalls;
}
int StatusReads() {
  std::lock_guard<std::mutex> lock(mutex);
  return state.statusReads;
}
std::set<std::thread::id> StatusReaders() {
  std::lock_guard<std::mutex> lock(mutex);
  return state.statusReaders;
}

}  // namespace scripted

using scripted::mutex;
using scripted::state;

extern "C" {

int32_t OpenUsb() {
  std::lock_guard<std::mutex> lock(mutex);
  ++state.openCalls;
  return state.openResult;
}

int32_t CloseUsb() {
  std::lock_guard<std::mutex> lock(mutex);
  ++state.closeCalls;
  return 1;
}

int32_t WriteUsb(const void* buffer, uint32_t length, uint32_t* written, uint32_t) {
  std::lock_guard<std::mutex> lock(mutex);
  *written = 0;
  // A failed write is not recorded, and an armed short count stays armed for the next write.
  if (scripted::Fails("WriteUsb")) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // The whole buffer is recorded even when a short count is reported: 8 bytes with a short count
  // of 3 log 8 and report 3.
  state.writes.emplace_back(bytes, bytes + length);
  *written = state.shortWrite >= 0 ? static_cast<uint32_t>(state.shortWrite) : length;
  state.shortWrite = -1;
  return 1;
}

int32_t ReadUsb(void* buffer, uint32_t length, uint32_t* read, uint32_t) {
  std::lock_guard<std::mutex> lock(mutex);
  ++state.readCalls;
  *read = 0;
  if (scripted::Fails("ReadUsb")) return 0;
  std::vector<uint8_t> answer(length, 0);
  // The refusal code sits in byte 1, so a one-byte read cannot carry it.
  if (length >= 2) answer[1] = state.refusal;
  if (!state.reads.empty()) {
    // A queued answer replaces the default entirely, refusal code included. It is used up by one
    // read: 10 queued bytes read with length 4 give 4, and the other 6 are dropped.
    answer = std::move(state.reads.front());
    state.reads.pop_front();
  }
  *read = std::min<uint32_t>(length, static_cast<uint32_t>(answer.size()));
  std::memcpy(buffer, answer.data(), *read);
  return 1;
}

int32_t UsbIoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                     uint32_t* returned) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto* inBytes = static_cast<const uint8_t*>(in);
  // Recorded before the failure check, so refused calls show up too. A null input is logged as an
  // empty vector.
  state.ioControls.push_back({code, std::vector<uint8_t>(inBytes, inBytes + (in ? inLength : 0)), outLength});
  if (returned != nullptr) *returned = 0;
  if (scripted::Fails("UsbIoControl")) return 0;
  if (code == 4) {
    const uint32_t echoed = std::min({inLength, outLength, state.echoAtMost});
    std::memcpy(out, in, echoed);
    if (state.corruptEcho >= 0 && static_cast<uint32_t>(state.corruptEcho) < echoed) {
      // Flipping all eight bits guarantees a different value whatever the byte was. An index at or
      // beyond the echoed count changes nothing.
      static_cast<uint8_t*>(out)[state.corruptEcho] ^= 0xFF;
    }
    if (returned != nullptr) *returned = echoed;
  }
  return 1;
}

#ifndef SCRIPTED_BULK_WITHOUT_READSTATUS
int32_t ReadStatus(void* buffer, uint32_t length, uint32_t* read, uint32_t) {
  std::lock_guard<std::mutex> lock(mutex);
  ++state.statusReads;
  // The thread ids let a test tell which threads asked for the status, not just how often.
  state.statusReaders.insert(std::this_thread::get_id());
  *read = 0;
  if (scripted::Fails("ReadStatus")) return 0;
  *read = std::min<uint32_t>(length, static_cast<uint32_t>(state.status.size()));
  std::memcpy(buffer, state.status.data(), *read);
  return 1;
}
#endif
}
