#pragma once
// A driver library for tests: it logs every call with its bytes, answers
// command packets from a register file and a memory of its own, and fails on
// demand. Indexes count calls of one kind since the last RecReset, from 0.
#include <cstdint>

extern "C" {

enum RecKind { recOpen = 1, recClose, recWrite, recRead, recIoControl, recStatus };
enum RecFault { recFail = 1, recShort, recLong };

struct RecCall {
  int kind;
  uint32_t length;   // bytes asked for or written
  uint32_t timeout;  // ms
  uint32_t code;     // I/O-control code
  uint64_t thread;
  uint64_t ms;       // steady clock, milliseconds
  uint32_t byteCount;
  uint8_t bytes[1100];
};

void RecReset();
int RecCallCount();
int RecCountOf(int kind);
int RecGetCall(int index, RecCall* call);

void RecSetOpenResult(int result);
void RecFailWrite(int writeIndex, int fault);     // recFail or recShort
void RecFailRead(int readIndex, int fault);       // recFail, recShort or recLong
void RecFailIoControl(int ioIndex);
void RecFailStatus(int statusIndex, int fault);   // recFail or recShort
void RecSetResponse(int packetIndex, int code);
// Every WRITE_PORT packet that writes `port` is answered with `code`.
void RecSetPortResponse(uint8_t port, int code);

void RecSetRegister(uint8_t port, uint16_t value);
uint16_t RecGetRegister(uint8_t port);
void RecSetMemory(uint16_t address, const uint8_t* data, uint32_t length);
void RecGetMemory(uint16_t address, uint8_t* data, uint32_t length);
void RecSetStatus(const uint8_t* record32);
void RecSetStatusDelay(uint32_t milliseconds);
// Runs on the reading thread, without the recorder's lock, before answer
// read `readIndex` is served.
void RecSetReadHook(void (*hook)(int readIndex));
}
