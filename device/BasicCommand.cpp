/*
 * Turns each controller command into one or more packets and passes them to the USB library. A
 * command clears the calling thread's error text, checks its arguments and hands a function that
 * builds the packets to Run, which holds one mutex for the whole series, so commands of different
 * threads do not mix. Run also keeps the error text and handles a lost link; the status read goes
 * straight to the library under the same mutex. Opened is atomic and is tested before and after
 * locking, since Close does not wait for the mutex.
 */
#include "device/BasicCommand.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/BulknDLL.h"
#include "device/MicroCommand.h"
#include "platform/MessageBox.h"

namespace {

// The last error text of the calling thread, in plain storage without a
// destructor: a thread_local that has one pins the library in memory after
// the host has unloaded it, and the process's exit then unloads it in the
// middle of its own global destructors.
class TThreadError {
 public:
  // Text beyond 256 bytes is cut. No terminator is stored; the length alone marks the end.
  void assign(const std::string& text) {
    length_ = std::min(text.size(), sizeof text_);
    std::memcpy(text_, text.data(), length_);
  }
  void clear() { length_ = 0; }
  std::string str() const { return std::string(text_, length_); }

 private:
  char text_[256];
  // Needs no initialiser: thread-local storage starts zeroed, so a new thread has an empty text.
  size_t length_;
};

thread_local TThreadError threadError;

void ShowErrorBox(const std::string& text) {
  platform::MessageBox(nullptr, text, "Error", platform::BoxIcon::Error, platform::BoxButtons::OK);
}

// Ports per packet of WriteSeveralPorts: a 7-byte head, then 3 bytes a port.
constexpr int WritePortsHead = 7;
// The first packet has 32 bytes: (32 - 7) / 3 gives 8 ports and leaves one byte unused.
constexpr int FirstWritePorts = (UsbLink::FirstPacketSize - WritePortsHead) / 3;   // 8
constexpr int LaterWritePorts = (UsbLink::MaxOutPacket - WritePortsHead) / 3;      // 338
// ReadSeveralPorts: a 7-byte head, then 1 byte a port; 2 answer bytes a port.
constexpr int ReadPortsHead = 7;
constexpr int FirstReadPorts = UsbLink::FirstPacketSize - ReadPortsHead;           // 25
// The limit comes from the answer: 510 ports need 2 + 1020 bytes of the 1023 in an in packet,
// while the command itself takes only 517.
constexpr int LaterReadPorts = (UsbLink::MaxInPacket - 2) / 2;                     // 510
// WriteMemory: a 9-byte head, then the data.
constexpr int WriteMemoryHead = 9;
constexpr int FirstWriteBytes = UsbLink::FirstPacketSize - WriteMemoryHead;        // 23
constexpr int LaterWriteBytes = UsbLink::MaxOutPacket - WriteMemoryHead;           // 1014
// ReadMemory: each chunk is a command of its own; the answer carries 2 header bytes.
constexpr int ReadMemoryChunk = UsbLink::MaxInPacket - 2;                          // 1021

}  // namespace

TBasicCommand::TBasicCommand(TBulknDLL& dll, std::function<HWND()> hostWindow)
    : Dll(dll), HostWindow(std::move(hostWindow)) {}

TBasicCommand::~TBasicCommand() = default;

std::string TBasicCommand::ErrorText() const { return threadError.str(); }

// A false result makes the packet loops stop. A failed link is recorded only as LinkLost, without
// a text, so that Run can tell it from an error to be shown.
bool TBasicCommand::TTransfer::Send(TMicroCommand& packet, bool first) {
  bool sent = packet.Send(first);
  if (packet.LinkFailed) {
    LinkLost = true;
    return false;
  }
  if (!packet.ErrorText.empty()) {
    Error = packet.ErrorText;
    return false;
  }
  return sent;
}

// The result means "no error" and does not depend on whether the box was shown; ShowErrors
// silences the box only.
bool TBasicCommand::ShowError(const std::string& text) {
  if (!text.empty() && ShowErrors.load()) ShowErrorBox(text);
  return text.empty();
}

// Also used by other device objects for refusals of their own; with a non-empty text the result is
// false.
bool TBasicCommand::Refuse(const std::string& text) {
  threadError.assign(text);
  return ShowError(text);
}

bool TBasicCommand::ParameterError() {
  threadError.assign(ParameterErrorText);
  return ShowError(ParameterErrorText);
}

// The packet function runs at most once, before Run returns, so the commands may capture their
// arguments by reference.
bool TBasicCommand::Run(const std::function<void(TTransfer&)>& packets) {
  // The commands have cleared this text, so on a closed link it is empty: nothing is sent, outputs
  // stay as they were and the result is true.
  std::string error = threadError.str();
  bool cut = false;
  bool linkLost = false;
  if (Opened.load() && Dll.IsBound()) {
    // Held over the whole series, because each packet announces the size of the next and a foreign
    // packet in between would break that.
    std::lock_guard<std::mutex> lock(cs);
    // Another thread may have lost the link while this one waited for `cs`:
    // then nothing more goes out on it.
    if (Opened.load()) {
      TTransfer transfer(Dll);
      packets(transfer);
      error = transfer.Error;
      // The transfer's text replaces the thread's, also when it is empty.
      threadError.assign(error);
      cut = transfer.LinkLost;
      // A link closed on purpose while the packets were under way cuts them
      // too; only a link that was still meant to be open is lost.
      if (cut) linkLost = Opened.exchange(false);
    }
  }
  // Reported after the mutex is released, since the box and the host's handler can take long and
  // other threads may be waiting for it. The exchange above returns true to one thread only, so a
  // loss is reported once.
  if (linkLost) {
    ReportLinkLost(false);
    return false;
  }
  // Cut by a deliberate close, or already reported by another thread: the command fails without a
  // box.
  if (cut) return false;
  return ShowError(error);
}

// Commands send the message and wait for the host to handle it; the status read posts it and goes
// on. The box appears whatever ShowErrors says.
void TBasicCommand::ReportLinkLost(bool post) {
  ShowErrorBox(LinkLostText);
  // Opened is already false here; the call is needed to close the device itself, before the host
  // is told.
  Close();
  HWND window = HostWindow ? HostWindow() : nullptr;
  if (post) {
    platform::PostMessage(window, WM_CONNECTION_INTERRUPT, 0, 0);
  } else {
    platform::SendMessage(window, WM_CONNECTION_INTERRUPT, 0, 0);
  }
}

bool TBasicCommand::Open() {
  // Binding is tried again at each Open until it succeeds, so a library missing at first can be
  // picked up later.
  if (!Dll.IsBound()) Dll.BindEntries();
  if (Dll.IsBound()) {
    // The first parentheses fetch the library's entry, the second call it.
    bool opened = Dll.OpenUsb()() != 0;
    Opened.store(opened);
    if (!opened) ShowErrorBox(OpenFailedText);
  } else {
    Opened.store(false);
    const std::string error = "Error of load DLL: " + Dll.Name();
    threadError.assign(error);
    ShowError(error);
  }
  return Opened.load();
}

void TBasicCommand::Close() {
  // Marked closed before the device goes, so that a transfer the close cuts
  // short on another thread knows it was no lost link.
  Opened.store(false);
  // Called without taking the mutex, so that a close can cut a transfer short rather than wait for
  // it.
  if (Dll.IsBound()) Dll.CloseUsb()();
}

bool TBasicCommand::GetInfo(uint16_t index, uint16_t count, uint8_t* out) {
  threadError.clear();
  // The answer and its two header bytes must fit one in packet.
  if (count == 0 || count > UsbLink::MaxInPacket - 2 || !out) return ParameterError();
  return Run([&](TTransfer& transfer) {
    uint8_t payload[2];
    PutLittle16(payload, index);
    TMicroCommand packet(Dll, MICRO_INFO, sizeof payload, out, count, payload);
    transfer.Send(packet, true);
  });
}

bool TBasicCommand::GetDeviceInfo(uint16_t count, uint8_t* out) { return GetInfo(0, count, out); }
bool TBasicCommand::GetManufacturerInfo(uint16_t count, uint8_t* out) { return GetInfo(1, count, out); }
bool TBasicCommand::GetDeviceVersion(uint16_t count, uint8_t* out) { return GetInfo(2, count, out); }

// The block is four 16-bit values at offsets 0, 2, 4 and 6. A null pointer skips its value. The
// block starts zeroed and a closed link counts as success, so the outputs are then set to 0.
bool TBasicCommand::GetPacketSizes(uint16_t* firstPacket, uint16_t* maxOut, uint16_t* maxIn, uint16_t* fourth) {
  uint8_t block[8] = {};
  bool ok = GetInfo(3, sizeof block, block);
  if (ok) {
    uint16_t* outs[4] = {firstPacket, maxOut, maxIn, fourth};
    for (int i = 0; i < 4; ++i) {
      if (outs[i]) *outs[i] = GetLittle16(block + 2 * i);
    }
  }
  return ok;
}

bool TBasicCommand::WritePort(uint8_t port, uint16_t value) {
  threadError.clear();
  return Run([&](TTransfer& transfer) {
    uint8_t payload[5];
    // Counts the bytes after it: one for the port and two for the value, as in the packets of
    // WriteSeveralPorts.
    PutLittle16(payload, 3);
    payload[2] = port;
    PutLittle16(payload + 3, value);
    TMicroCommand packet(Dll, WRITE_PORT, 0, payload, sizeof payload);
    transfer.Send(packet, true);
  });
}

bool TBasicCommand::ReadPort(uint8_t port, uint16_t* value) {
  threadError.clear();
  if (!value) return ParameterError();
  return Run([&](TTransfer& transfer) {
    uint8_t payload[3];
    PutLittle16(payload, 1);
    payload[2] = port;
    uint8_t answer[2] = {};
    TMicroCommand packet(Dll, READ_PORT, sizeof payload, answer, sizeof answer, payload);
    // The caller's value changes only after a successful exchange, so it should be initialised if
    // a closed link is possible.
    if (transfer.Send(packet, true)) *value = GetLittle16(answer);
  });
}

// 400 ports go out as 8, 338 and 54. The packets announce 7 + 3 * 338 = 1021 bytes, then 7 + 3 *
// 54 = 169, then 0 for the end.
bool TBasicCommand::WriteSeveralPorts(int32_t count, const uint8_t* ports, const uint16_t* values) {
  threadError.clear();
  if (count <= 0 || !ports || !values) return ParameterError();
  return Run([&](TTransfer& transfer) {
    std::vector<uint8_t> payload;
    int32_t sent = 0;
    int32_t inPacket = std::min(count, FirstWritePorts);
    bool first = true;
    while (inPacket > 0) {
      int32_t remaining = count - sent - inPacket;
      // The announcement is the size of the packet that really follows.
      int32_t following = std::min(remaining, LaterWritePorts);
      uint16_t nextSize = following > 0 ? static_cast<uint16_t>(WritePortsHead + 3 * following) : 0;
      payload.assign(2 + 3 * inPacket, 0);
      PutLittle16(payload.data(), static_cast<uint16_t>(3 * inPacket));
      for (int32_t i = 0; i < inPacket; ++i) {
        payload[2 + 3 * i] = ports[sent + i];
        PutLittle16(&payload[3 + 3 * i], values[sent + i]);
      }
      TMicroCommand packet(Dll, WRITE_PORT, nextSize, payload.data(), static_cast<uint16_t>(payload.size()));
      // Earlier packets are already out when a later one fails, so a failed call may have written
      // some of the ports.
      if (!transfer.Send(packet, first)) return;
      sent += inPacket;
      inPacket = following;
      first = false;
    }
  });
}

// 600 ports are read as 25, 510 and 65; the sizes announced are 517, 72 and 0.
bool TBasicCommand::ReadSeveralPorts(int32_t count, const uint8_t* ports, uint16_t* values) {
  threadError.clear();
  if (count <= 0 || !ports || !values) return ParameterError();
  return Run([&](TTransfer& transfer) {
    std::vector<uint8_t> payload;
    std::vector<uint8_t> answer;
    int32_t done = 0;
    int32_t inPacket = std::min(count, FirstReadPorts);
    bool first = true;
    while (inPacket > 0) {
      int32_t remaining = count - done - inPacket;
      int32_t following = std::min(remaining, LaterReadPorts);
      payload.assign(2 + inPacket, 0);
      PutLittle16(payload.data(), static_cast<uint16_t>(inPacket));
      std::memcpy(&payload[2], ports + done, inPacket);
      answer.assign(2 * inPacket, 0);
      TMicroCommand packet(Dll, READ_PORT, static_cast<uint16_t>(payload.size()), answer.data(),
                           static_cast<uint16_t>(answer.size()), payload.data());
      // The reading form of the constructor takes the payload's size where the writing form takes
      // the next packet's, so the announcement is set separately.
      packet.NextPacketSize = following > 0 ? static_cast<uint16_t>(ReadPortsHead + following) : 0;
      bool sent = transfer.Send(packet, first);
      // Decided by AnswerCopied and not by the result of Send, so values that did arrive are kept
      // even when the packet reports an error.
      if (packet.AnswerCopied) {
        for (int32_t i = 0; i < inPacket; ++i) values[done + i] = GetLittle16(&answer[2 * i]);
      }
      if (!sent) return;
      done += inPacket;
      inPacket = following;
      first = false;
    }
  });
}

// 2000 bytes go out as 23, 1014 and 963, at address, address + 23 and address + 1037.
bool TBasicCommand::WriteMemory(uint16_t address, uint16_t count, const void* source) {
  threadError.clear();
  if (count == 0 || !source || !FitsControllerMemory(address, count)) return ParameterError();
  const auto* data = static_cast<const uint8_t*>(source);
  return Run([&](TTransfer& transfer) {
    std::vector<uint8_t> payload;
    int32_t sent = 0;
    int32_t inPacket = std::min<int32_t>(count, FirstWriteBytes);
    bool first = true;
    while (inPacket > 0) {
      int32_t remaining = count - sent - inPacket;
      int32_t following = std::min(remaining, LaterWriteBytes);
      uint16_t nextSize = following > 0 ? static_cast<uint16_t>(WriteMemoryHead + following) : 0;
      payload.assign(4 + inPacket, 0);
      PutLittle16(payload.data(), static_cast<uint16_t>(inPacket));
      // Each packet carries its own address, so it has to advance with the bytes sent.
      PutLittle16(&payload[2], static_cast<uint16_t>(address + sent));
      std::memcpy(&payload[4], data + sent, inPacket);
      TMicroCommand packet(Dll, WRITE_MEM, nextSize, payload.data(), static_cast<uint16_t>(payload.size()));
      if (!transfer.Send(packet, first)) return;
      sent += inPacket;
      inPacket = following;
      first = false;
    }
  });
}

bool TBasicCommand::ReadMemory(uint16_t address, uint16_t count, void* destination) {
  threadError.clear();
  if (count == 0 || !destination || !FitsControllerMemory(address, count)) return ParameterError();
  auto* data = static_cast<uint8_t*>(destination);
  return Run([&](TTransfer& transfer) {
    int32_t done = 0;
    while (done < count) {
      uint16_t chunk = static_cast<uint16_t>(std::min<int32_t>(count - done, ReadMemoryChunk));
      uint8_t payload[4];
      PutLittle16(payload, chunk);
      PutLittle16(payload + 2, static_cast<uint16_t>(address + done));
      // The answer lands directly in the caller's buffer. 2500 bytes are read as 1021, 1021 and
      // 458, and after a failure the chunks read before it remain there.
      TMicroCommand packet(Dll, READ_MEM, sizeof payload, data + done, chunk, payload);
      if (!transfer.Send(packet, true)) return;
      done += chunk;
    }
  });
}

bool TBasicCommand::AutoMove(uint8_t on, uint16_t criterion) {
  threadError.clear();
  return Run([&](TTransfer& transfer) {
    uint8_t payload[3];
    payload[0] = on;
    PutLittle16(payload + 1, criterion);
    TMicroCommand packet(Dll, AUTO_MOVE, 0, payload, sizeof payload);
    transfer.Send(packet, true);
  });
}

bool TBasicCommand::SetParameter(uint16_t index, uint16_t value) {
  threadError.clear();
  return Run([&](TTransfer& transfer) {
    uint8_t payload[4];
    PutLittle16(payload, index);
    PutLittle16(payload + 2, value);
    TMicroCommand packet(Dll, SET_PARAM, 0, payload, sizeof payload);
    transfer.Send(packet, true);
  });
}

bool TBasicCommand::StartScan(uint8_t passes, uint16_t lastPoint, uint16_t address, uint16_t length, uint8_t mode,
                              uint8_t liftPass, uint8_t autoPointDelay) {
  threadError.clear();
  return Run([&](TTransfer& transfer) {
    // The 16-bit fields sit at odd offsets without padding, so the bytes are placed one by one; an
    // ordinary struct would be laid out differently.
    uint8_t payload[10];
    payload[0] = passes;
    PutLittle16(payload + 1, lastPoint);
    PutLittle16(payload + 3, address);
    PutLittle16(payload + 5, length);
    payload[7] = mode;
    payload[8] = liftPass;
    payload[9] = autoPointDelay;
    TMicroCommand packet(Dll, START_SCAN, 0, payload, sizeof payload);
    transfer.Send(packet, true);
  });
}

bool TBasicCommand::StartSpectroscopy(uint8_t kind, uint16_t count, uint16_t address, uint16_t resultAddress,
                                      uint16_t delay) {
  threadError.clear();
  return Run([&](TTransfer& transfer) {
    uint8_t payload[9];
    payload[0] = kind;
    PutLittle16(payload + 1, count);
    PutLittle16(payload + 3, address);
    PutLittle16(payload + 5, resultAddress);
    PutLittle16(payload + 7, delay);
    TMicroCommand packet(Dll, START_SPEC, 0, payload, sizeof payload);
    transfer.Send(packet, true);
  });
}

// Drops the flag, so the caller cannot tell a status that was read from a link that was closed.
bool TBasicCommand::ReadStatus(uint8_t* buffer) {
  bool filled = false;
  return ReadStatus(buffer, filled);
}

// The buffer must hold StatusSize bytes. The result is false only for a null buffer or a lost
// link; `filled` alone says that a whole status has arrived.
bool TBasicCommand::ReadStatus(uint8_t* buffer, bool& filled) {
  filled = false;
  threadError.clear();
  if (!buffer) return ParameterError();
  bool linkLost = false;
  if (Opened.load() && Dll.IsBound()) {
    std::lock_guard<std::mutex> lock(cs);
    if (Opened.load()) {
      uint32_t read = 0;
      // A status shorter than StatusSize counts as a lost link, just like a failed read.
      if (!Dll.ReadStatus()(buffer, UsbLink::StatusSize, &read, UsbLink::ReadTimeOut) || read != UsbLink::StatusSize) {
        // As for commands: a read cut by a deliberate close is no lost link.
        linkLost = Opened.exchange(false);
      } else {
        filled = true;
      }
    }
  }
  if (linkLost) {
    ReportLinkLost(true);
    return false;
  }
  // Also reached when the link was closed beforehand or on purpose during the read; `filled` is
  // then false.
  return true;
}
