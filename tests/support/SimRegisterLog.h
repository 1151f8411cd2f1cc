#pragma once
// What the simulated controller was told to write into its registers, read
// from its packet log through libbulk.so's test exports: for the tests that
// run the whole program on it and check what reached the instrument.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/Module.h"
#include "sim/SimControl.h"

namespace testkit {

class SimRegisterLog {
 public:
  // After the program has started: the same library as the one it drives.
  SimRegisterLog() : module_(platform::LoadLibrary("bulk.dll")) {
    EXPECT_NE(module_, nullptr) << platform::LastModuleError();
    if (!module_) return;
    count_ = reinterpret_cast<bulk::SimPacketLogCountProc>(platform::GetProcAddress(module_, "SimPacketLogCount"));
    entry_ = reinterpret_cast<bulk::SimPacketLogEntryProc>(platform::GetProcAddress(module_, "SimPacketLogEntry"));
    clear_ = reinterpret_cast<bulk::SimVoidProc>(platform::GetProcAddress(module_, "SimClearPacketLog"));
    EXPECT_TRUE(count_ && entry_ && clear_);
  }
  ~SimRegisterLog() {
    if (module_) platform::FreeLibrary(module_);
  }
  SimRegisterLog(const SimRegisterLog&) = delete;
  SimRegisterLog& operator=(const SimRegisterLog&) = delete;

  void Clear() {
    if (clear_) clear_();
  }

  // The values written to `port` since the last Clear, oldest first: the
  // write-port packets (code 1) hold a byte count, then port and value
  // (little-endian) triples.
  std::vector<uint16_t> Writes(uint8_t port) const {
    std::vector<uint16_t> values;
    if (!count_ || !entry_) return values;
    const uint32_t n = count_();
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t bytes[1024];
      uint32_t size = 0, code = 0;
      if (!entry_(i, bytes, sizeof bytes, &size, &code) || size < 7 || bytes[0] != 1) continue;
      const uint32_t length = bytes[5] | bytes[6] << 8;
      for (uint32_t at = 7; at + 3 <= 7 + length && at + 3 <= size; at += 3)
        if (bytes[at] == port) values.push_back(static_cast<uint16_t>(bytes[at + 1] | bytes[at + 2] << 8));
    }
    return values;
  }

  // What the controller took since the last Clear, oldest first: every
  // port write and every parameter setting (code 8: the parameter's number,
  // then its value; number 1 is the operating mode), so that a test can tell
  // which mode the controller was in when a value arrived.
  struct TCommand {
    bool Parameter = false;  // a parameter setting, else a port write
    uint16_t Target = 0;     // the port, or the parameter's number
    uint16_t Value = 0;
  };
  std::vector<TCommand> Commands() const {
    std::vector<TCommand> commands;
    if (!count_ || !entry_) return commands;
    const uint32_t n = count_();
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t bytes[1024];
      uint32_t size = 0, code = 0;
      // Only what the controller took: a refused packet changed nothing.
      if (!entry_(i, bytes, sizeof bytes, &size, &code) || size < 9 || code != 0) continue;
      if (bytes[0] == 8) {
        commands.push_back({true, static_cast<uint16_t>(bytes[5] | bytes[6] << 8),
                            static_cast<uint16_t>(bytes[7] | bytes[8] << 8)});
      } else if (bytes[0] == 1) {
        const uint32_t length = bytes[5] | bytes[6] << 8;
        for (uint32_t at = 7; at + 3 <= 7 + length && at + 3 <= size; at += 3)
          commands.push_back({false, bytes[at], static_cast<uint16_t>(bytes[at + 1] | bytes[at + 2] << 8)});
      }
    }
    return commands;
  }

 private:
  platform::ModuleHandle module_ = nullptr;
  bulk::SimPacketLogCountProc count_ = nullptr;
  bulk::SimPacketLogEntryProc entry_ = nullptr;
  bulk::SimVoidProc clear_ = nullptr;
};

}  // namespace testkit
