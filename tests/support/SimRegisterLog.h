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

 private:
  platform::ModuleHandle module_ = nullptr;
  bulk::SimPacketLogCountProc count_ = nullptr;
  bulk::SimPacketLogEntryProc entry_ = nullptr;
  bulk::SimVoidProc clear_ = nullptr;
};

}  // namespace testkit
