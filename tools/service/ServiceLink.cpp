/*
 * Turns service commands into little-endian packets and exchanges them with the controller through
 * the USB driver library. A command checks its arguments and goes through Run, which takes the
 * mutex and hands a TTransfer to the command's lambda; the memory commands and ReadStatus take the
 * mutex themselves. TTransfer::Send frames one packet, writes it, then reads and checks the
 * answer. Open must have succeeded first, or a command ends with the "No link!" text. Failures
 * travel as text: Send leaves it in the transfer, and the command copies it to a per-thread string
 * that ErrorText returns.
 */
#include "tools/service/ServiceLink.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/Log.h"
#include "device/ByteOrder.h"
#include "device/KelvoInterfaces.h"

namespace pindrel {

// Atomic, so one thread can change them while another is sending. Send loads both once at its
// start, so a change counts from the next packet.
std::atomic<uint32_t> WriteTimeOut{100};
std::atomic<uint32_t> ReadTimeOut{100};

TBulknDLL& BulkDll() {
  static TBulknDLL dll("bulk.dll");
  return dll;
}

TLog& MsgLog() {
  static TLog log("msg.txt");
  return log;
}

TBasicCommand& BasicCommand() {
  // BulkDll() finishes constructing the library object before this one is complete, so at program
  // exit the library object is destroyed after the command layer that refers to it.
  static TBasicCommand command(BulkDll());
  return command;
}

namespace {

std::string& ThreadErrorText() {
  // One string per thread, so commands running on two threads cannot overwrite each other's error.
  // The reference ErrorText returns changes with the next command on the same thread.
  static thread_local std::string text;
  return text;
}

constexpr uint8_t MICRO_INFO = 0, WRITE_PORT = 1, READ_PORT = 2, WRITE_MEM = 3, READ_MEM = 4, AUTO_MOVE = 6;

// Packet header: one code byte, two bytes for the size of the next packet, two for the size of the
// expected answer.
constexpr int kHead = 5;
constexpr int kFirstPacket = 32;
constexpr int kMaxOut = 1023;
constexpr int kMaxIn = 1023;
constexpr int kStatusSize = 32;

// The header plus a two-byte data length. Each port then takes three bytes, so 8 ports fill 7 + 24
// = 31 of the 32 bytes, and 338 ports fill 7 + 1014 = 1021 of 1023.
constexpr int WritePortsHead = 7;
constexpr int FirstWritePorts = (kFirstPacket - WritePortsHead) / 3;  // 8
constexpr int LaterWritePorts = (kMaxOut - WritePortsHead) / 3;       // 338
constexpr int ReadPortsHead = 7;
constexpr int FirstReadPorts = kFirstPacket - ReadPortsHead;  // 25
// Here the answer is the limit, not the request: 510 ports bring back 2 + 1020 = 1022 bytes, while
// the request for them takes only 7 + 510 = 517.
constexpr int LaterReadPorts = (kMaxIn - 2) / 2;              // 510
// The header, a two-byte count and a two-byte address.
constexpr int WriteMemoryHead = 9;
constexpr int FirstWriteBytes = kFirstPacket - WriteMemoryHead;  // 23
constexpr int LaterWriteBytes = kMaxOut - WriteMemoryHead;       // 1014
constexpr int ReadMemoryChunk = kMaxIn - 2;                      // 1021

}  // namespace

// One packet as the service program frames and sends it.
struct TBasicCommand::TTransfer {
  const TBasicCommand& Owner;
  // An empty text means success to Run and to the memory commands, so each failing path in Send
  // has to set it through Failed.
  std::string Error;
  // The last packet went out and was not refused: the controller may have
  // acted on it, whatever became of its answer.
  bool MayHaveRun = false;

  // False at the first packet that fails; Error says why.
  bool Send(uint8_t code, uint16_t nextSize, const uint8_t* payload, size_t payloadLength, bool first,
            uint8_t* answer = nullptr, size_t answerLength = 0, bool expectAnswer = true) {
    const TBulknDLL& dll = Owner.Dll;
    const uint32_t writeTimeOut = WriteTimeOut.load();
    const uint32_t readTimeOut = ReadTimeOut.load();
    // An answer begins with two bytes of its own ahead of the data, so a command that returns no
    // data still reads two bytes. With expectAnswer false the size is 0 and Send ends after the
    // write.
    const size_t expected = expectAnswer ? answerLength + 2 : 0;
    size_t size = payloadLength + kHead;
    // A first packet has a fixed length of 32 and is padded with zeros: WritePort's 5 payload
    // bytes make 10 with the header, and 22 zeros follow. Later packets go out at their real
    // length.
    if (first) {
      if (size > kFirstPacket) return Failed("Too many data for single/first packet");
      size = kFirstPacket;
    }
    std::vector<uint8_t> packet;
    std::vector<uint8_t> reply;
    try {
      packet.assign(size, 0);
      reply.assign(expected, 0);
    } catch (const std::bad_alloc&) {
      return Failed("Memory allocating error ");
    }
    packet[0] = code;
    // Announces the whole length of the next packet of the same command, header included; 0 marks
    // the last one.
    PutLittle16(&packet[1], nextSize);
    PutLittle16(&packet[3], static_cast<uint16_t>(expected));
    if (payloadLength) std::memcpy(&packet[kHead], payload, payloadLength);

    // The main window's raw transfers leave whatever pipe they chose in
    // force; a packet on a raw pipe would never reach the controller's
    // command interpreter.
    if (first) {
      uint32_t returned = 0;
      if (!dll.UsbIoControl()(UIOC_SET_OUT_PIPE4, nullptr, 0, nullptr, 0, &returned))
        return Failed("UsbIoControl: UIOC_SET_OUT_PIPE4 failed");
    }
    Owner.Trace("Try WriteUSB...");
    // Starts at 0, so a write that fails without reporting a count leaves MayHaveRun false.
    uint32_t written = 0;
    const bool wrote = dll.WriteUsb()(packet.data(), static_cast<uint32_t>(size), &written, writeTimeOut);
    // Part of a packet may be enough for the controller to act on.
    MayHaveRun = written != 0;
    if (!wrote) return Failed("WriteUsb Failed");
    Owner.Trace("WriteUSB Ok!");
    if (written != size) return Failed("Error : dwNumWritten != dwPacketSize ");
    if (expected == 0) return true;

    Owner.Trace("Try USBIOControl...");
    uint32_t returned = 0;
    // The in pipe is selected before each answer, unlike the out pipe, which is selected for first
    // packets only.
    if (!dll.UsbIoControl()(UIOC_SET_IN_PIPE1, nullptr, 0, nullptr, 0, &returned))
      return Failed("UsbIoControl: UIOC_SET_IN_PIPE1 failed");
    Owner.Trace("USBIOControl Ok!");
    Owner.Trace("Try ReadUSB...");
    uint32_t read = 0;
    if (!dll.ReadUsb()(reply.data(), static_cast<uint32_t>(expected), &read, readTimeOut))
      return Failed("ReadUsb failed");
    Owner.Trace("ReadUSB Ok!");
    if (read != expected) return Failed("Error : dwNumRead != ushNumToExpect");
    // The data is copied out before the response code is examined, so a caller's buffer may
    // already be overwritten when the command is then reported as failed.
    if (expected > 2 && answer) std::memcpy(answer, &reply[2], expected - 2);
    const uint8_t response = reply[1];
    if (response >= 1 && response <= 100) {
      // A refusal is the controller's word that it did nothing.
      MayHaveRun = false;
      return Failed("ERROR: Response code - " + std::to_string(response));
    }
    // A code above 100 is worded as a warning but still fails the command, and MayHaveRun stays
    // true. So 5 gives an error with MayHaveRun false, 101 a warning with it true, and 0 is
    // success.
    if (response > 100) return Failed("WARNING: Response code - " + std::to_string(response));
    return true;
  }

  bool Failed(std::string text) {
    Error = std::move(text);
    return false;
  }
};

TBasicCommand::TBasicCommand(TBulknDLL& dll) : Dll(dll) {}
TBasicCommand::~TBasicCommand() = default;

const std::string& TBasicCommand::ErrorText() const { return ThreadErrorText(); }

// An empty function brings MsgLog back. Send traces while the command holds the mutex, so the
// given function must not issue a command itself: the mutex is not recursive and the thread would
// block on its own lock.
void TBasicCommand::SetTrace(std::function<void(const std::string&)> trace) { Tracer = std::move(trace); }

void TBasicCommand::Trace(const std::string& line) const {
  if (Tracer) {
    Tracer(line);
  } else {
    MsgLog().Write(line);
  }
}

bool TBasicCommand::Fail(const char* text) {
  ThreadErrorText() = text;
  return false;
}

bool TBasicCommand::Run(const std::function<void(TTransfer&)>& packets, bool* mayHaveRun) {
  std::string& error = ThreadErrorText();
  // Cleared before the link check, so the caller's flag has a defined value even when nothing is
  // sent.
  if (mayHaveRun) *mayHaveRun = false;
  if (!Opened.load() || !Dll.IsBound()) return Fail(kNoLinkText);
  std::lock_guard<std::mutex> lock(cs);
  TTransfer transfer{*this, {}};
  // A lambda may ignore what Send returns, because the result is taken from the transfer's Error
  // afterwards.
  packets(transfer);
  if (mayHaveRun) *mayHaveRun = transfer.MayHaveRun;
  error = transfer.Error;
  return error.empty();
}

bool TBasicCommand::Open() {
  // Binding is tried again at each Open until it succeeds.
  if (!Dll.IsBound()) Dll.BindEntries();
  if (Dll.IsBound()) {
    Opened.store(Dll.OpenUsb()() != 0);
  } else {
    Opened.store(false);
    ThreadErrorText() = "Error of load DLL: " + Dll.Name();
  }
  return Opened.load();
}

void TBasicCommand::Close() {
  // Depends on the library being bound, not on Opened, so CloseUsb is also called when the link is
  // already closed, as when the main window's closeEvent and destructor both come here.
  if (Dll.IsBound()) Dll.CloseUsb()();
  Opened.store(false);
}

bool TBasicCommand::GetInfo(uint16_t index, uint16_t count, uint8_t* out) {
  ThreadErrorText().clear();
  // The answer and its two header bytes must fit one in packet.
  if (count == 0 || count > kMaxIn - 2 || !out) return Fail(kParameterErrorText);
  return Run([&](TTransfer& t) {
    uint8_t payload[2];
    PutLittle16(payload, index);
    t.Send(MICRO_INFO, 0, payload, sizeof payload, true, out, count);
  });
}

bool TBasicCommand::GetDeviceInfo(uint16_t count, uint8_t* out) { return GetInfo(0, count, out); }
bool TBasicCommand::GetManufacturerInfo(uint16_t count, uint8_t* out) { return GetInfo(1, count, out); }
bool TBasicCommand::GetDeviceVersion(uint16_t count, uint8_t* out) { return GetInfo(2, count, out); }

bool TBasicCommand::GetPacketSizes(uint16_t* firstPacket, uint16_t* maxOut, uint16_t* maxIn, uint16_t* fourth) {
  // Read into a local block first, so the caller's values stay untouched on failure. Each value is
  // two bytes, low byte first: 0x20 0x00 gives 32.
  uint8_t block[8] = {};
  const bool ok = GetInfo(3, sizeof block, block);
  if (ok) {
    uint16_t* outs[4] = {firstPacket, maxOut, maxIn, fourth};
    for (int i = 0; i < 4; ++i)
      if (outs[i]) *outs[i] = GetLittle16(block + 2 * i);
  }
  return ok;
}

bool TBasicCommand::WritePort(uint8_t port, uint16_t value) {
  ThreadErrorText().clear();
  return Run([&](TTransfer& t) {
    // The same layout as WriteSeveralPorts with a single port: the length 3, the port, the value.
    // Port 5 with 0x1234 becomes 03 00 05 34 12.
    uint8_t payload[5];
    PutLittle16(payload, 3);
    payload[2] = port;
    PutLittle16(payload + 3, value);
    t.Send(WRITE_PORT, 0, payload, sizeof payload, true);
  });
}

bool TBasicCommand::ReadPort(uint8_t port, uint16_t* value) {
  ThreadErrorText().clear();
  if (!value) return Fail(kParameterErrorText);
  return Run([&](TTransfer& t) {
    uint8_t payload[3];
    PutLittle16(payload, 1);
    payload[2] = port;
    uint8_t answer[2] = {};
    if (t.Send(READ_PORT, 0, payload, sizeof payload, true, answer, sizeof answer)) *value = GetLittle16(answer);
  });
}

bool TBasicCommand::WriteSeveralPorts(int32_t count, const uint8_t* ports, const uint16_t* values) {
  ThreadErrorText().clear();
  if (count <= 0 || !ports || !values) return Fail(kParameterErrorText);
  return Run([&](TTransfer& t) {
    std::vector<uint8_t> payload;
    int32_t sent = 0;
    // Splits the ports into a short first packet and longer later ones: 400 ports go as 8, 338 and
    // 54.
    int32_t inPacket = std::min(count, FirstWritePorts);
    bool first = true;
    while (inPacket > 0) {
      const int32_t following = std::min(count - sent - inPacket, LaterWritePorts);
      // Must equal the length Send will give the next packet. In the 400-port case the packets
      // announce 7 + 1014 = 1021, then 7 + 162 = 169, then 0.
      const uint16_t nextSize = following > 0 ? static_cast<uint16_t>(WritePortsHead + 3 * following) : 0;
      payload.assign(2 + 3 * inPacket, 0);
      PutLittle16(payload.data(), static_cast<uint16_t>(3 * inPacket));
      for (int32_t i = 0; i < inPacket; ++i) {
        payload[2 + 3 * i] = ports[sent + i];
        PutLittle16(&payload[3 + 3 * i], values[sent + i]);
      }
      // Stops at the first failure; the packets before it have already been accepted, so the
      // command is not all-or-nothing.
      if (!t.Send(WRITE_PORT, nextSize, payload.data(), payload.size(), first)) return;
      sent += inPacket;
      inPacket = following;
      first = false;
    }
  });
}

bool TBasicCommand::ReadSeveralPorts(int32_t count, const uint8_t* ports, uint16_t* values) {
  ThreadErrorText().clear();
  if (count <= 0 || !ports || !values) return Fail(kParameterErrorText);
  return Run([&](TTransfer& t) {
    std::vector<uint8_t> payload, answer;
    int32_t done = 0;
    // The same chain as in WriteSeveralPorts, with an answer after each packet: 600 ports go as
    // 25, 510 and 65.
    int32_t inPacket = std::min(count, FirstReadPorts);
    bool first = true;
    while (inPacket > 0) {
      const int32_t following = std::min(count - done - inPacket, LaterReadPorts);
      const uint16_t nextSize = following > 0 ? static_cast<uint16_t>(ReadPortsHead + following) : 0;
      payload.assign(2 + inPacket, 0);
      PutLittle16(payload.data(), static_cast<uint16_t>(inPacket));
      std::memcpy(&payload[2], ports + done, inPacket);
      answer.assign(2 * inPacket, 0);
      const bool sent = t.Send(READ_PORT, nextSize, payload.data(), payload.size(), first, answer.data(),
                               answer.size());
      if (!sent) return;
      // Decoded only after the packet succeeded. If a later packet fails, the values from the
      // earlier ones remain in the caller's array.
      for (int32_t i = 0; i < inPacket; ++i) values[done + i] = GetLittle16(&answer[2 * i]);
      done += inPacket;
      inPacket = following;
      first = false;
    }
  });
}

bool TBasicCommand::WriteMemory(uint16_t address, uint16_t count, const void* source) {
  static const std::string who = "[TBasicCommand::WriteMemory]   CMD: ";
  ThreadErrorText().clear();
  if (count == 0 || !source || !FitsControllerMemory(address, count)) return Fail(kParameterErrorText);
  if (!Opened.load() || !Dll.IsBound()) return Fail(kNoLinkText);
  const auto* data = static_cast<const uint8_t*>(source);
  Trace(who + "cs->Acquire() -> START");
  // Does Run's work itself in order to trace around the locking; a unique_lock allows the release
  // to fall between two trace lines.
  std::unique_lock<std::mutex> lock(cs);
  Trace(who + "cs->Acquire() -> STOP");
  TTransfer t{*this, {}};
  std::vector<uint8_t> payload;
  int32_t sent = 0;
  int32_t inPacket = std::min<int32_t>(count, FirstWriteBytes);
  bool first = true;
  while (inPacket > 0) {
    const int32_t following = std::min(count - sent - inPacket, LaterWriteBytes);
    const uint16_t nextSize = following > 0 ? static_cast<uint16_t>(WriteMemoryHead + following) : 0;
    payload.assign(4 + inPacket, 0);
    PutLittle16(payload.data(), static_cast<uint16_t>(inPacket));
    // Each packet carries its own start address. Writing 1100 bytes at 0x1000 sends 23 at 0x1000,
    // 1014 at 0x1017 and 63 at 0x140D.
    PutLittle16(&payload[2], static_cast<uint16_t>(address + sent));
    std::memcpy(&payload[4], data + sent, inPacket);
    Trace(who + "cmd.Send( !m ) -> START");
    const bool ok = t.Send(WRITE_MEM, nextSize, payload.data(), payload.size(), first);
    Trace(who + "cmd.Send( !m ) -> STOP");
    if (!ok) break;
    sent += inPacket;
    inPacket = following;
    first = false;
  }
  ThreadErrorText() = t.Error;
  Trace(who + "cs->Release() -> START");
  lock.unlock();
  Trace(who + "cs->Release() -> STOP");
  return t.Error.empty();
}

bool TBasicCommand::ReadMemory(uint16_t address, uint16_t count, void* destination) {
  static const std::string who = "[TBasicCommand::ReadMemory]   CMD: ";
  ThreadErrorText().clear();
  if (count == 0 || !destination || !FitsControllerMemory(address, count)) return Fail(kParameterErrorText);
  if (!Opened.load() || !Dll.IsBound()) return Fail(kNoLinkText);
  auto* data = static_cast<uint8_t*>(destination);
  Trace(who + "cs->Acquire() -> START");
  std::unique_lock<std::mutex> lock(cs);
  Trace(who + "cs->Acquire() -> STOP");
  TTransfer t{*this, {}};
  int32_t done = 0;
  while (done < count) {
    // Unlike a write, a long read is a series of independent commands, each a first packet with no
    // successor. 2500 bytes are read as 1021, 1021 and 458.
    const auto chunk = static_cast<uint16_t>(std::min<int32_t>(count - done, ReadMemoryChunk));
    uint8_t payload[4];
    PutLittle16(payload, chunk);
    PutLittle16(payload + 2, static_cast<uint16_t>(address + done));
    Trace(who + "cmd.Send( true ) -> START");
    // Answers land directly in the destination, so after a failure the chunks read before it are
    // still there.
    const bool ok = t.Send(READ_MEM, 0, payload, sizeof payload, true, data + done, chunk);
    Trace(who + "cmd.Send( true ) -> STOP");
    if (!ok) break;
    done += chunk;
  }
  ThreadErrorText() = t.Error;
  Trace(who + "cs->Release() -> START");
  lock.unlock();
  Trace(who + "cs->Release() -> STOP");
  return t.Error.empty();
}

bool TBasicCommand::AutoMove(uint8_t on, uint16_t criterion) {
  ThreadErrorText().clear();
  return Run([&](TTransfer& t) {
    uint8_t payload[3];
    payload[0] = on;
    PutLittle16(payload + 1, criterion);
    t.Send(AUTO_MOVE, 0, payload, sizeof payload, true);
  });
}

bool TBasicCommand::StartScan(uint8_t direction, uint16_t points, uint8_t lift, uint8_t mode, bool* mayHaveRun) {
  ThreadErrorText().clear();
  uint8_t payload[5];
  payload[0] = direction;
  PutLittle16(payload + 1, points);
  payload[3] = lift;
  payload[4] = mode;
  // The payload is captured by reference, which holds because Run calls the lambda before it
  // returns.
  return Run([&](TTransfer& t) { t.Send(kStartScanCode, 0, payload, sizeof payload, true); }, mayHaveRun);
}

bool TBasicCommand::Download(uint8_t action, bool* mayHaveRun) {
  ThreadErrorText().clear();
  return Run([&](TTransfer& t) { t.Send(kDownloadCode, 0, &action, 1, true); }, mayHaveRun);
}

bool TBasicCommand::ReadStatus(uint8_t* buffer) {
  std::string& error = ThreadErrorText();
  error.clear();
  if (!buffer) return Fail(kParameterErrorText);
  // A closed link reads nothing, so it must not report a record as read.
  if (!Opened.load() || !Dll.IsBound()) return Fail(kNoLinkText);
  std::lock_guard<std::mutex> lock(cs);
  uint32_t read = 0;
  // Uses the library's own status entry, with no packet and no response code. The mutex still
  // keeps it from falling between a packet and its answer, and a short record counts as a failure.
  if (!Dll.ReadStatus()(buffer, kStatusSize, &read, ReadTimeOut.load()) || read != kStatusSize)
    error = "Read status error!";
  return error.empty();
}

}  // namespace pindrel
