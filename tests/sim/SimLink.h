#pragma once
// Test access to the simulated controller through libbulk.so's exports only:
// the six driver entries (bound by their decorated names, as the programs
// bind them), the test controls, and packet helpers framed the way the
// device library frames them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Module.h"
#include "sim/BulkEntries.h"
#include "sim/SimControl.h"

namespace simtest {

// Register numbers of the shipped kelvo.ini.
enum Port : uint8_t {
  kZUp = 1, kLaser = 2, kFreqLo = 3, kAmplGen = 4, kFreqHi = 5, kPhase = 6, kYPos = 9, kXPos = 10,
  kZProbe = 12, kTipVoltage = 13, kRele = 14, kAuto = 15, kAmpl = 16, kXBeam = 17, kYBeam = 18,
  kLeftBound = 20, kRightBound = 21, kSetPoint = 22, kSpeed = 23, kLoopMode = 24, kZLimit = 27,
  kDelayPoint = 32, kPosOk = 33, kCountStep = 34, kPropCoeff = 35, kDriveDelay = 36, kGain = 41,
  kApproachStatus = 69,
};

struct Status {
  uint16_t z, sp, defl, tor;
  uint8_t procStat, approachStat;
  uint16_t countStep, delay, reads;
  uint8_t intensity;
};

struct Answer {
  uint8_t status = 0;
  uint8_t code = 0;
  std::vector<uint8_t> data;
};

class Bulk {
 public:
  Bulk();
  ~Bulk();
  bool Loaded() const;

  bulk::OpenUsbProc open = nullptr;
  bulk::CloseUsbProc close = nullptr;
  bulk::WriteUsbProc write = nullptr;
  bulk::ReadUsbProc read = nullptr;
  bulk::UsbIoControlProc ioControl = nullptr;
  bulk::ReadStatusProc readStatus = nullptr;

  bulk::SimResetProc reset = nullptr;
  bulk::SimPeekMemoryProc peekMemory = nullptr;
  bulk::SimPokeMemoryProc pokeMemory = nullptr;
  bulk::SimPeekRegisterProc peekRegister = nullptr;
  bulk::SimPokeRegisterProc pokeRegister = nullptr;
  bulk::SimPacketLogCountProc logCount = nullptr;
  bulk::SimPacketLogEntryProc logEntry = nullptr;
  bulk::SimVoidProc clearLog = nullptr;
  bulk::SimVoidProc disconnect = nullptr;
  bulk::SimCountProc disconnectAtCall = nullptr;
  bulk::SimVoidProc reconnect = nullptr;
  bulk::SimFlagProc setStall = nullptr;
  bulk::SimFailPacketProc failPacket = nullptr;
  bulk::SimCountProc shortRead = nullptr;
  bulk::SimSetTimeScaleProc setTimeScale = nullptr;
  bulk::SimGetTimeScaleProc getTimeScale = nullptr;
  bulk::SimFlagProc setManualClock = nullptr;
  bulk::SimAdvanceTimeProc advanceTime = nullptr;

  // One packet as the device library sends it: a first packet padded to 32
  // bytes, a following one of exactly header + payload; then, when answer
  // bytes are expected, the answer pipe selected and the answer read.
  std::optional<Answer> Packet(uint8_t code, const std::vector<uint8_t>& payload, uint16_t expected,
                               bool first = true, uint16_t next = 0);
  // Raw bytes on the command pipe and the answer to them.
  std::optional<Answer> RawPacket(const std::vector<uint8_t>& bytes, uint16_t expected);
  std::optional<Answer> ReadAnswer(uint16_t expected);

  bool WritePort(uint8_t port, uint16_t value);
  uint16_t ReadPort(uint8_t port);
  bool WritePorts(const std::vector<uint8_t>& ports, const std::vector<uint16_t>& values);
  std::vector<uint16_t> ReadPorts(const std::vector<uint8_t>& ports);
  bool WriteMemory(uint16_t address, const std::vector<uint8_t>& data);
  std::vector<uint8_t> ReadMemory(uint16_t address, uint32_t count);
  uint8_t Command(uint8_t code, const std::vector<uint8_t>& payload);  // response code, 255 on a failed transfer

  Status ReadStatusRecord();

 private:
  platform::ModuleHandle module_ = nullptr;
};

// Payload builders.
std::vector<uint8_t> Le16s(std::initializer_list<uint16_t> values);
std::vector<uint8_t> ScanStart(uint8_t passes, uint16_t points, uint16_t trajectoryBytes, uint8_t mode, uint8_t lift,
                               uint8_t autoDelay);
std::vector<uint8_t> SpecStart(uint8_t kind, uint16_t words, uint16_t rampAddress, uint16_t resultAddress,
                               uint16_t delay);
// Trajectory of points (big-endian X, Y, Z).
std::vector<uint8_t> Trajectory(const std::vector<std::array<uint16_t, 3>>& points);
uint16_t Be16(const std::vector<uint8_t>& bytes, size_t offset);

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

void WriteText(const std::string& path, const std::string& text);

// Settings of a plain test instrument: noiseless, time at once...
extern const char* const kQuietSimulation;
// ...over a flat sample.
extern const char* const kFlatSample;

// A fixture on a fresh simulator with the quiet settings plus `extra`
// ini lines, the link open.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // `extra` adds sections; `sample` replaces the flat sample's section.
  void Restart(const std::string& extra, const std::string& sample = kFlatSample);
  virtual std::string ExtraSettings() const { return ""; }

  // Switches the laser on and brings the sample into reach with the
  // automatic approach.
  void Approach();
  // Writes a trajectory, starts one pass and returns its tuples (words per point).
  std::vector<std::vector<uint16_t>> ScanLine(const std::vector<std::array<uint16_t, 3>>& points, uint8_t mode,
                                              bool lift = false);

  Bulk bulk_;
  TempFolder folder_;
};

}  // namespace simtest
