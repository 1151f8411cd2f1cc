#pragma once
// What the scan tests share: a window that logs the lines it is told about,
// kelvo.ini texts, and caller-owned channel buffers.
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device/KelvoInterfaces.h"
#include "platform/Messages.h"

namespace scantest {

// A window on the calling thread that keeps every WM_SCAN_LINE as (line, layer).
class LineLog {
 public:
  LineLog() {
    handle_ = platform::CreateWindowHandle([this](platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
      if (message == WM_SCAN_LINE) {
        std::pair<int, int> entry(static_cast<int>(w), static_cast<int>(l));
        {
          std::lock_guard<std::mutex> lock(lock_);
          lines_.push_back(entry);
        }
        if (onLine) onLine(entry.first, entry.second);
      } else if (message == WM_CONNECTION_INTERRUPT) {
        std::lock_guard<std::mutex> lock(lock_);
        ++interrupts_;
      }
      return platform::LRESULT{0};
    });
  }
  ~LineLog() { platform::DestroyWindowHandle(handle_); }
  HWND Handle() const { return handle_; }
  std::vector<std::pair<int, int>> Lines() const {
    std::lock_guard<std::mutex> lock(lock_);
    return lines_;
  }
  std::vector<int> LineIndexes() const {
    std::vector<int> indexes;
    for (const auto& entry : Lines()) indexes.push_back(entry.first);
    return indexes;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    lines_.clear();
  }
  int Interrupts() const {
    std::lock_guard<std::mutex> lock(lock_);
    return interrupts_;
  }
  // Runs on the window's thread when a line arrives.
  std::function<void(int line, int layer)> onLine;

 private:
  HWND handle_;
  mutable std::mutex lock_;
  std::vector<std::pair<int, int>> lines_;
  int interrupts_ = 0;
};

// kelvo.ini with the given keys of section Scanning (and others) over quick
// test defaults: no pause after a pass and short looks at the record.
inline std::string Ini(const std::map<std::string, std::string>& scanning = {},
                       const std::string& otherSections = "") {
  std::map<std::string, std::string> keys = {{"FreeUSBTimeAtScanning", "0"}, {"SCAN_STATUS_DELAY", "5"}};
  for (const auto& [key, value] : scanning) keys[key] = value;
  std::string text = "[ConnectAFM]\nSCAN_STATUS_DELAY=1\n[Scanning]\n";
  for (const auto& [key, value] : keys) text += key + "=" + value + "\n";
  return text + otherSections;
}

// Ten channel buffers of nx x ny values, each filled with `Untouched`.
struct Channels {
  static constexpr int32_t Untouched = -7;
  Channels(int32_t nx, int32_t ny) {
    for (auto& channel : values) channel.assign(static_cast<size_t>(nx) * ny, Untouched);
  }
  int32_t* operator[](int k) { return values[k].data(); }
  bool AllUntouched(int k) const {
    for (int32_t v : values[k]) {
      if (v != Untouched) return false;
    }
    return true;
  }
  std::array<std::vector<int32_t>, 10> values;
};

inline int32_t Scan(IScanning* scanning, HWND window, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t nx,
                    int32_t ny, TScanDirection direction, TModeAFM mode, bool collectBackward, Channels& c) {
  return scanning->ScanMatrix(window, x0, y0, x1, y1, nx, ny, direction, mode, collectBackward, c[0], c[1], c[2],
                              c[3], c[4], c[5], c[6], c[7], c[8], c[9], nullptr);
}

}  // namespace scantest
