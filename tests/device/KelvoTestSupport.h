#pragma once
// What the library tests share: kelvo loaded once, at run time, the way the
// host loads it, with "bulk.dll" pointed at the recording driver library.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/KelvoInterfaces.h"
#include "device/KelvoRef.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/Thread.h"
#include "tests/device/RecordingBulk.h"

namespace kelvotest {

// Loads the library on first use and writes `iniText` as kelvo.ini in the
// test's own executable folder (empty text: an empty file).
KelvoRef<IConnectAFM> Connect(HWND window, const std::string& iniText = "");
void RemoveIni();
TCreateConnectAFM CreateConnectAFM();

// Records every box; answers OK. `onBox` runs inside the box, when set.
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  std::vector<std::string> Texts() const;
  void Clear();
  std::function<void(const platform::BoxRequest&)> onBox;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> texts_;
};

// A window owned by the calling thread that counts what it receives.
class HostWindow {
 public:
  HostWindow();
  ~HostWindow();
  HWND Handle() const { return handle_; }
  int Count(platform::UINT message) const;

 private:
  HWND handle_;
  mutable std::mutex lock_;
  std::vector<platform::UINT> messages_;
};

class FunctionThread : public platform::Thread {
 public:
  explicit FunctionThread(std::function<void()> body) : platform::Thread(true), body_(std::move(body)) {}

 protected:
  void Execute() override { body_(); }

 private:
  std::function<void()> body_;
};

// Runs `body` on a worker while the calling thread pumps; false when it did
// not end within the time.
bool RunOnWorker(const std::function<void()>& body, uint32_t timeoutMs = 10000);

std::vector<RecCall> Calls(int kind = 0);

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace kelvotest
