/*
 * Plays a source manager from a script kept in this module's variables and logs the calls it gets.
 * A test hands its script to ScriptManager first, which also empties the log; the program then
 * talks to DSM_Entry as to a real manager, and the test reads the log through ScriptedCalls.
 * Enabling the source posts an event to the parent window, the program hands it back through
 * DAT_EVENT to learn that images are ready, and pending counts them down until the transfer loop
 * can end.
 */
#include "tests/twain/ScriptedManager.h"

#include <cstring>

#include "platform/Messages.h"

namespace {

ManagerScript script;
std::vector<ScriptedCall> calls;
platform::HWND parent = nullptr;
// Keeps the code of the last failure until the next failure or a new script; neither a success nor
// reading the status clears it.
TW_UINT16 condition = TWCC_SUCCESS;
int pending = 0;
constexpr TW_UINT32 SourceId = 7;

TW_UINT16 Fail(TW_UINT16 code) {
  condition = code;
  return TWRC_FAILURE;
}

// Any message but MSG_GET is taken as a set, whose type and value go into the log entry. For
// MSG_GET the new container passes to the caller.
TW_UINT16 Capability(TW_UINT16 message, TW_CAPABILITY* capability, ScriptedCall& call) {
  if (message == MSG_GET) {
    capability->ConType = TWON_ONEVALUE;
    capability->hContainer = platform::GlobalAlloc(platform::GHND, 8);
    TW_ONEVALUE value{TWTY_UINT16, script.currentCount};
    std::memcpy(platform::GlobalLock(capability->hContainer), &value, sizeof value);
    platform::GlobalUnlock(capability->hContainer);
    return TWRC_SUCCESS;
  }
  TW_ONEVALUE value{};
  std::memcpy(&value, platform::GlobalLock(capability->hContainer), sizeof value);
  platform::GlobalUnlock(capability->hContainer);
  call.itemType = value.ItemType;
  call.item = value.Item;
  // Only the signed type gets this answer, so the same set repeated with TWTY_UINT16 succeeds.
  if (value.ItemType == TWTY_INT16 && script.checkStatusOnSignedCount) return TWRC_CHECKSTATUS;
  return TWRC_SUCCESS;
}

}  // namespace

// C linkage lets the test find it by its plain name. The parent window is kept, so a script can be
// changed while the manager is open.
extern "C" __attribute__((visibility("default"))) void ScriptManager(const ManagerScript* given) {
  script = *given;
  calls.clear();
  condition = TWCC_SUCCESS;
  pending = 0;
}

extern "C" __attribute__((visibility("default"))) const std::vector<ScriptedCall>* ScriptedCalls() {
  return &calls;
}

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* destination,
                                                                       TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                                                       TW_MEMREF data) {
  // Answered before the log entry is made, so status queries never show up in a test's counts.
  if (DAT == DAT_STATUS) {
    static_cast<TW_STATUS*>(data)->ConditionCode = condition;
    return TWRC_SUCCESS;
  }
  calls.push_back({DG, DAT, MSG, 0, 0});
  ScriptedCall& call = calls.back();
  if (DAT == DAT_PARENT) {
    if (MSG == MSG_OPENDSM) {
      parent = *static_cast<platform::HWND*>(data);
      origin->Id = 1;
    }
    return TWRC_SUCCESS;
  }
  if (DAT == DAT_IDENTITY) {
    auto* identity = static_cast<TW_IDENTITY*>(data);
    if (MSG == MSG_GETDEFAULT) {
      std::memset(identity, 0, sizeof *identity);
      identity->Id = SourceId;
      std::strcpy(identity->ProductName, "Scripted");
      return TWRC_SUCCESS;
    }
    if (MSG == MSG_OPENDS) return script.openSourceFails ? Fail(TWCC_NODS) : TWRC_SUCCESS;
    return TWRC_SUCCESS;
  }
  // What follows is addressed to a source, so the caller must pass the identity it got from
  // MSG_GETDEFAULT.
  if (!destination || destination->Id != SourceId) return Fail(TWCC_BADDEST);
  switch (DAT) {
    case DAT_CAPABILITY:
      return Capability(MSG, static_cast<TW_CAPABILITY*>(data), call);
    case DAT_USERINTERFACE:
      if (MSG == MSG_ENABLEDS && script.enableFails) return Fail(TWCC_OPERATIONERROR);
      if (MSG == MSG_ENABLEDS && script.readyOnEnable) {
        pending = script.pendingImages;
        // Posted, not sent: it arrives only once the program pumps its messages, after the
        // enabling call has returned.
        platform::PostMessage(parent, WM_SCRIPTED_EVENT, MSG_XFERREADY, 0);
      }
      return TWRC_SUCCESS;
    case DAT_EVENT: {
      if (script.processEventFails) return Fail(TWCC_BUMMER);
      auto* event = static_cast<TW_EVENT*>(data);
      const auto* message = static_cast<const platform::MSG*>(event->pEvent);
      if (message->message != WM_SCRIPTED_EVENT) return TWRC_NOTDSEVENT;
      event->TWMessage = TW_UINT16(message->wParam);
      return TWRC_DSEVENT;
    }
    case DAT_IMAGEINFO: {
      if (script.imageInfoFails) return Fail(TWCC_SEQERROR);
      auto* info = static_cast<TW_IMAGEINFO*>(data);
      info->BitsPerPixel = 24;
      return TWRC_SUCCESS;
    }
    case DAT_IMAGENATIVEXFER: {
      if (script.transferFails) return Fail(TWCC_OPERATIONERROR);
      TW_HANDLE block = platform::GlobalAlloc(platform::GHND, script.dib.size());
      // Each transfer delivers a fresh block, which then belongs to the caller.
      std::memcpy(platform::GlobalLock(block), script.dib.data(), script.dib.size());
      platform::GlobalUnlock(block);
      *static_cast<TW_HANDLE*>(data) = block;
      return TWRC_XFERDONE;
    }
    case DAT_PENDINGXFERS: {
      auto* transfers = static_cast<TW_PENDINGXFERS*>(data);
      // With two images pending, the first MSG_ENDXFER answers 1 and the second 0; further ones
      // stay at 0.
      if (MSG == MSG_ENDXFER && pending > 0) --pending;
      if (MSG == MSG_RESET) pending = 0;
      transfers->Count = TW_UINT16(pending);
      return TWRC_SUCCESS;
    }
  }
  return Fail(TWCC_BADPROTOCOL);
}
