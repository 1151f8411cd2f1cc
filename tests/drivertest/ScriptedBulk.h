#pragma once
// A scripted USB driver library for the tool's tests: it records what is
// written and selected and plays queued answers and failures.
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace scripted {

struct IoControl {
  uint32_t code;
  std::vector<uint8_t> in;
  uint32_t outLength;
};

void Reset();
void SetOpenResult(int32_t result);
// The next call of the named entry ("WriteUsb", "ReadUsb", "UsbIoControl",
// "ReadStatus") returns 0.
void FailNext(const std::string& entry);
// The next WriteUsb reports this many bytes written.
void ShortNextWrite(uint32_t written);
// Answers of ReadUsb in order; without one a read returns `length` zeros.
void QueueRead(std::vector<uint8_t> answer);
// What ReadStatus returns (its count is the record's size).
void SetStatus(std::vector<uint8_t> record);
// UIOC_WRITE_READ echoes the written bytes; this byte is changed in the echo.
void CorruptEchoByte(int index);
// ... and no more than this many of them come back.
void EchoAtMost(uint32_t count);
// Reads without a queued answer carry this response code (0: none).
void RefuseAnswers(uint8_t code);

std::vector<std::vector<uint8_t>> Writes();
std::vector<IoControl> IoControls();
int ReadCalls();
int OpenCalls();
int CloseCalls();
int StatusReads();
std::set<std::thread::id> StatusReaders();

}  // namespace scripted
