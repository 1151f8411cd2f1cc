#pragma once
// A source manager that plays a script instead of driving a device, so that
// the program's side of the protocol can be checked call by call and fed
// answers no real source gives on demand. Loaded in place of the real one.
#include <cstdint>
#include <vector>

#include "platform/Messages.h"
#include "platform/twain/Twain.h"

struct ScriptedCall {
  TW_UINT32 group;
  TW_UINT16 argument;
  TW_UINT16 message;
  TW_UINT16 itemType;  // capability sets: the container's item type ...
  TW_UINT32 item;      // ... and value
};

struct ManagerScript {
  bool openSourceFails = false;
  bool checkStatusOnSignedCount = false;  // a signed count is answered TWRC_CHECKSTATUS
  TW_UINT16 currentCount = 0;             // what MSG_GET reports then
  bool processEventFails = false;
  bool readyOnEnable = false;             // the source posts MSG_XFERREADY when enabled
  bool enableFails = false;               // MSG_ENABLEDS is refused
  int pendingImages = 1;
  bool imageInfoFails = false;
  bool transferFails = false;             // native transfers end with TWRC_FAILURE
  std::vector<uint8_t> dib;               // what each native transfer delivers
};

// The message the scripted source posts to the parent window.
constexpr platform::UINT WM_SCRIPTED_EVENT = platform::WM_USER + 0x555;

using ScriptManagerProc = void (*)(const ManagerScript* script);
using ScriptedCallsProc = const std::vector<ScriptedCall>* (*)();
