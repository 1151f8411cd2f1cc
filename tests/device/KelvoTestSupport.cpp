/*
 * Loads the kelvo library once per process with a recording driver behind it, and hands tests a
 * connection, captured message boxes, a counting window and a worker runner. Connect writes
 * kelvo.ini into a private temporary folder and then creates the connection through the entry
 * found at load time. BoxRecorder and HostWindow gather what arrives through platform callbacks,
 * each guarding its list with its own mutex. Calls copies the driver log out for inspection.
 */
#include "tests/device/KelvoTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>

#include "platform/Module.h"
#include "platform/Process.h"

namespace kelvotest {

namespace {

struct Loaded {
  TCreateConnectAFM create = nullptr;
  std::string folder;
};

const Loaded& Library() {
  static const Loaded loaded = [] {
    Loaded result;
    // Read before the override below changes the answer: the driver library lies beside the real
    // executable, not in the temporary folder.
    const std::string exeDir = platform::ExeDir();
    // The library loads its driver library while it loads itself.
    platform::SetModuleOverride("bulk.dll", exeDir + "libbulk_recording.so");
    platform::ModuleHandle module = platform::LoadLibrary("kelvo.dll");
    if (!module) ADD_FAILURE() << "kelvo did not load: " << platform::LastModuleError();
    result.create = reinterpret_cast<TCreateConnectAFM>(platform::GetProcAddress(module, CreateConnectAFMName));
    char pattern[] = "/tmp/kelvo-test-XXXXXX";
    result.folder = std::string(mkdtemp(pattern)) + "/";
    platform::SetExeDirOverride(result.folder);
    return result;
  }();
  return loaded;
}

}  // namespace

TCreateConnectAFM CreateConnectAFM() { return Library().create; }

void RemoveIni() { platform::DeleteFile(Library().folder + "kelvo.ini"); }

KelvoRef<IConnectAFM> Connect(HWND window, const std::string& iniText) {
  const Loaded& library = Library();
  std::ofstream(library.folder + "kelvo.ini", std::ios::trunc) << iniText;
  if (!library.create) return {};
  return KelvoRef<IConnectAFM>::Take(library.create(window));
}

BoxRecorder::BoxRecorder() {
  platform::SetBoxHandler([this](const platform::BoxRequest& request) {
    {
      // The lock covers just the append and is gone before onBox runs, so onBox may call Texts or
      // Clear; std::mutex is not recursive.
      std::lock_guard<std::mutex> lock(lock_);
      texts_.push_back(request.text);
    }
    if (onBox) onBox(request);
    return static_cast<int>(platform::IDOK);
  });
}

BoxRecorder::~BoxRecorder() { platform::SetBoxHandler(nullptr); }

std::vector<std::string> BoxRecorder::Texts() const {
  std::lock_guard<std::mutex> lock(lock_);
  return texts_;
}

void BoxRecorder::Clear() {
  std::lock_guard<std::mutex> lock(lock_);
  texts_.clear();
}

HostWindow::HostWindow() {
  handle_ = platform::CreateWindowHandle([this](platform::UINT message, platform::WPARAM, platform::LPARAM) {
    std::lock_guard<std::mutex> lock(lock_);
    messages_.push_back(message);
    return platform::LRESULT{0};
  });
}

HostWindow::~HostWindow() { platform::DestroyWindowHandle(handle_); }

int HostWindow::Count(platform::UINT message) const {
  std::lock_guard<std::mutex> lock(lock_);
  int count = 0;
  for (platform::UINT m : messages_) count += m == message;
  return count;
}

// The thread keeps its own copy of body, but after a timeout it goes on running, so whatever body
// captures by reference must still be alive then.
bool RunOnWorker(const std::function<void()>& body, uint32_t timeoutMs) {
  auto thread = std::make_unique<FunctionThread>(body);
  thread->Start();
  bool ended = platform::PumpUntil([&] { return thread->Finished(); }, timeoutMs);
  if (ended) thread->WaitFor();
  else thread.release();  // still stuck in the library: leave it rather than hang here
  return ended;
}

std::vector<RecCall> Calls(int kind) {
  std::vector<RecCall> calls;
  int count = RecCallCount();
  RecCall call;
  for (int i = 0; i < count; ++i) {
    // Kind 0 matches every recorded call, as the RecKind values start at 1.
    if (RecGetCall(i, &call) && (kind == 0 || call.kind == kind)) calls.push_back(call);
  }
  return calls;
}

}  // namespace kelvotest
