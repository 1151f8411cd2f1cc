/*
 * Sets up a working link to the simulated controller for one test and takes it down again. Start
 * must return an empty string before Approach or the device members are used, since it loads the
 * modules, writes both ini files, points the library at them and only then creates the device
 * objects. The destructor undoes this, also after a Start that failed half way. The executable
 * folder override, the box handler and the collected box text are shared by the whole process, so
 * two instances must not be alive together.
 */
#pragma once
// The library against the simulated controller, arranged in a folder of the
// test's own: kelvo.ini (the shipped one with some keys changed) and a
// bulk.ini of the test's choice, read by both sides from "beside the
// executable".
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "device/KelvoInterfaces.h"
#include "device/KelvoRef.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "sim/SimControl.h"

namespace scantest {

// `text` with the given keys of `section` replaced or added.
inline std::string WithKeys(const std::string& text, const std::string& section,
                            std::map<std::string, std::string> keys) {
  // The keys are taken by value because they are used up as they are written. With section A and
  // keys x=2, y=3, the text "[A] x=1 [B]", one item to a line, becomes "[A] x=2 y=3 [B]": x is
  // replaced in place and y goes in just before the next header.
  std::istringstream in(text);
  std::ostringstream out;
  std::string line, current;
  // Clearing the map keeps a second section of the same name, or the end of the text, from getting
  // the keys again.
  auto flushRest = [&] {
    if (current == section) {
      for (const auto& [key, value] : keys) out << key << "=" << value << "\n";
      keys.clear();
    }
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      flushRest();
      current = line.substr(1, line.find(']') - 1);
    } else if (current == section) {
      const auto eq = line.find('=');
      if (eq != std::string::npos && keys.count(line.substr(0, eq))) {
        const std::string key = line.substr(0, eq);
        out << key << "=" << keys[key] << "\n";
        // A key is erased once replaced, so a repeated line for it further down keeps its old
        // value.
        keys.erase(key);
        continue;
      }
    }
    out << line << "\n";
  }
  flushRest();
  // Keys are left here only if the section never occurred; it is then added at the end.
  if (!keys.empty()) {
    out << "[" << section << "]\n";
    for (const auto& [key, value] : keys) out << key << "=" << value << "\n";
  }
  return out.str();
}

class SimulatedController {
 public:
  // Empty on success, else what went wrong.
  std::string Start(const std::string& bulkIni, const std::map<std::string, std::string>& scanningKeys,
                    const std::map<std::string, std::string>& connectKeys = {}) {
    // Read before the override is set below, because the shipped kelvo.ini lies in the real
    // folder.
    const std::string exeDir = platform::ExeDir();
    kelvo_ = platform::LoadLibrary("kelvo.dll");
    bulk_ = platform::LoadLibrary("bulk.dll");
    if (!kelvo_ || !bulk_) return platform::LastModuleError();
    reset_ = reinterpret_cast<bulk::SimResetProc>(platform::GetProcAddress(bulk_, "SimReset"));
    auto create = reinterpret_cast<TCreateConnectAFM>(platform::GetProcAddress(kelvo_, CreateConnectAFMName));
    if (!reset_ || !create) return "missing entries";

    std::ifstream shipped(exeDir + "kelvo.ini");
    std::stringstream kelvoIni;
    kelvoIni << shipped.rdbuf();
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/kelvo-scan-XXXXXX";
    folder_ = std::string(mkdtemp(pattern)) + "/";
    // The unnamed streams close at the end of their statements, so both files are complete before
    // the simulator and the library read them.
    std::ofstream(folder_ + "kelvo.ini")
        << WithKeys(WithKeys(kelvoIni.str(), "Scanning", scanningKeys), "ConnectAFM", connectKeys);
    std::ofstream(folder_ + "bulk.ini") << bulkIni;
    platform::SetExeDirOverride(folder_);
    if (!reset_((folder_ + "bulk.ini").c_str())) return "the simulator did not reset";

    platform::SetBoxHandler([](const platform::BoxRequest& request) {
      boxes() += request.text + "\n";
      return static_cast<int>(platform::IDOK);
    });
    // The handler keeps this object's address, so the object must stay where it is until the
    // window is destroyed.
    window = platform::CreateWindowHandle([this](platform::UINT message, platform::WPARAM, platform::LPARAM) {
      if (message == WM_SCAN_LINE) ++lines;
      return platform::LRESULT{0};
    });
    connection = KelvoRef<IConnectAFM>::Take(create(window));
    if (!connection) return "no connection";
    drives = KelvoRef<IDrives>::Take(connection->CreateDrives());
    feedback = KelvoRef<IFeedBack>::Take(connection->CreateFeedBack());
    scanning = KelvoRef<IScanning>::Take(connection->CreateScanning());
    laser = KelvoRef<ILaser>::Take(connection->CreateLaser());
    if (!drives || !feedback || !scanning || !laser) return "device objects missing";
    if (!connection->Init() || !connection->SetStaticMode()) return "the link did not open";
    return {};
  }

  // Brings the tip to the surface with the laser on, as the operator does.
  bool Approach() {
    if (!laser->LaserOn() || !feedback->FeedbackOn() || !drives->AutoMove(1, 49151)) return false;
    const bool reached = platform::PumpUntil(
        [&] {
          const uint16_t state = drives->GetAutoApproachStatus();
          return state == 2 || state == 3;
        },
        10000);
    // AutoMove stands left of the && so that it is sent after a timeout too.
    return drives->AutoMove(0, 65535) && reached;
  }

  // The link is closed while the connection still exists, and the device objects are released
  // before the connection that created them.
  ~SimulatedController() {
    if (connection) connection->GetBasicCommand()->Close();
    laser.reset();
    scanning.reset();
    feedback.reset();
    drives.reset();
    connection.reset();
    if (window) platform::DestroyWindowHandle(window);
    platform::SetBoxHandler(nullptr);
    platform::SetExeDirOverride("");
    if (reset_) reset_(nullptr);
    // An empty name means that Start returned before making the folder. The files go first, as a
    // directory must be empty to be removed.
    if (!folder_.empty()) {
      platform::DeleteFile(folder_ + "kelvo.ini");
      platform::DeleteFile(folder_ + "bulk.ini");
      platform::RemoveDir(folder_);
    }
  }

  // Static, so the box handler needs no capture; the text outlives the object and keeps growing.
  static std::string& boxes() {
    static std::string text;
    return text;
  }

  HWND window = nullptr;
  int lines = 0;
  KelvoRef<IConnectAFM> connection;
  KelvoRef<IDrives> drives;
  KelvoRef<IFeedBack> feedback;
  KelvoRef<IScanning> scanning;
  KelvoRef<ILaser> laser;

 private:
  platform::ModuleHandle kelvo_ = nullptr;
  platform::ModuleHandle bulk_ = nullptr;
  bulk::SimResetProc reset_ = nullptr;
  std::string folder_;
};

}  // namespace scantest
