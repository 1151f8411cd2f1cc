/*
 * Drives a TWAIN source from loading the manager to fetching images. The order is fixed: load and
 * open the manager, choose and open a source, set the transfer count, enable the source; closing
 * runs backwards. Once enabled, the source speaks through window messages, so the message loop
 * must pass each one to FilterMessage, which starts the transfers or the closing. Requests go
 * through Call, which leaves the outcome in returnCode_ and status_ for the callers to inspect.
 */
#include "app/control/Twain.h"

#include <cstring>

namespace {

constexpr TW_UINT16 TWON_DONTCARE16 = 0xFFFF;

void CopyText(TW_STR32& target, const char* text) {
  // Zeroing first and copying one byte less keeps the text terminated, even when it is cut.
  std::memset(target, 0, sizeof(TW_STR32));
  std::strncpy(target, text, sizeof(TW_STR32) - 1);
}

// A capability container of one value: 8 zero-filled bytes, as sources
// expect them.
TW_HANDLE OneValue(TW_UINT16 type, TW_UINT32 item) {
  TW_HANDLE container = platform::GlobalAlloc(platform::GHND, 8);
  if (!container) return nullptr;
  TW_ONEVALUE value{type, item};
  std::memcpy(platform::GlobalLock(container), &value, sizeof value);
  platform::GlobalUnlock(container);
  return container;
}

}  // namespace

// The result is not reported here: after a failed load OpenDataSource returns false and NoSource
// returns true.
CTwain::CTwain(platform::HWND window) { LoadManager(window); }

CTwain::~CTwain() { UnloadManager(); }

void CTwain::FillAppIdentity(TW_IDENTITY& identity) {
  std::memset(&identity, 0, sizeof identity);
  // The manager assigns the real Id when it is opened, and later calls identify the program by it.
  identity.Id = 0;
  identity.Version.MajorNum = 3;
  identity.Version.MinorNum = 5;
  identity.Version.Language = TWLG_ENGLISH_USA;
  identity.Version.Country = TWCY_USA;
  CopyText(identity.Version.Info, "3.5");
  identity.ProtocolMajor = 1;
  identity.ProtocolMinor = 8;
  identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
  CopyText(identity.Manufacturer, "QOVRX");
  CopyText(identity.ProductFamily, "Generic");
  CopyText(identity.ProductName, "Twain Test");
}

// True only for TWRC_SUCCESS. Codes such as TWRC_XFERDONE, TWRC_DSEVENT and TWRC_CHECKSTATUS also
// give false without being failures, so callers expecting them must look at returnCode_.
bool CTwain::Call(TW_IDENTITY* destination, TW_UINT32 group, TW_UINT16 argument, TW_UINT16 message,
                  TW_MEMREF data) {
  if (!entry_) {
    returnCode_ = TWRC_FAILURE;
    return false;
  }
  returnCode_ = entry_(&appIdentity_, destination, group, argument, message, data);
  if (returnCode_ != TWRC_SUCCESS) {
    status_ = TW_STATUS{};
    // Calls the entry directly, so that returnCode_ keeps the code of the request itself.
    entry_(&appIdentity_, destination, DG_CONTROL, DAT_STATUS, MSG_GET, &status_);
  }
  return returnCode_ == TWRC_SUCCESS;
}

bool CTwain::LoadManager(platform::HWND window) {
  // A second call must not go on: clearing the identity would lose the Id the manager gave.
  if (entry_) return managerOpen_;
  std::memset(&appIdentity_, 0, sizeof appIdentity_);
  if (!platform::IsWindow(window)) return false;
  parent_ = window;
  module_ = platform::LoadLibrary("TWAIN_32.DLL");
  if (!module_) return false;
  // Shared objects have no export numbers: the entry is taken by its name.
  entry_ = reinterpret_cast<DSMENTRYPROC>(platform::GetProcAddress(module_, "DSM_Entry"));
  if (!entry_) {
    platform::FreeLibrary(module_);
    module_ = nullptr;
    return false;
  }
  FillAppIdentity(appIdentity_);
  managerOpen_ = Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent_);
  return managerOpen_;
}

void CTwain::UnloadManager() {
  if (!entry_) return;
  // Must come before entry_ is cleared, because closing still calls through it.
  CloseManager();
  entry_ = nullptr;
  platform::FreeLibrary(module_);
  module_ = nullptr;
}

void CTwain::CloseManager() {
  if (!managerOpen_) return;
  CloseDataSource();
  Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent_);
  managerOpen_ = false;
}

bool CTwain::ChooseSource() {
  const TW_IDENTITY previous = sourceIdentity_;
  const bool wasKnown = sourceKnown_;
  std::memset(&sourceIdentity_, 0, sizeof sourceIdentity_);
  // Fills in the default source as the dialog's initial selection. If the dialog is then cancelled
  // with no earlier choice, a default that was found still counts as known.
  if (!sourceKnown_) UseDefaultSource();
  if (Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &sourceIdentity_)) {
    sourceKnown_ = true;
  } else if (wasKnown) {
    // A cancelled choice keeps the source chosen before.
    sourceIdentity_ = previous;
  }
  return sourceKnown_;
}

bool CTwain::UseDefaultSource() {
  sourceKnown_ = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &sourceIdentity_);
  return sourceKnown_;
}

bool CTwain::OpenDataSource(const TW_IDENTITY* identity) {
  if (identity) {
    sourceIdentity_ = *identity;
    sourceKnown_ = true;
  }
  // Opening twice would fail in the manager and clear the flag of a source
  // that is still open.
  if (sourceOpen_) return true;
  if (!managerOpen_) return false;
  if (!sourceKnown_) UseDefaultSource();
  // The manager fills in the copy, so a failed open leaves sourceIdentity_ as it was. On success
  // openSource_ becomes the destination of the source's later calls.
  TW_IDENTITY opened = sourceIdentity_;
  sourceOpen_ = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &opened);
  if (sourceOpen_) {
    openSource_ = opened;
    sourceIdentity_ = opened;
  } else {
    // The next attempt asks the manager again instead of insisting on a
    // source that is gone.
    sourceKnown_ = false;
    sourceEnabled_ = false;
  }
  return sourceOpen_;
}

void CTwain::CloseDataSource() {
  if (!sourceOpen_) return;
  // An enabled source has to be disabled before it can be closed.
  DisableDataSource();
  Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &openSource_);
  sourceOpen_ = false;
}

bool CTwain::EnableDataSource(bool showUI) {
  if (!sourceOpen_ || sourceEnabled_) return false;
  TW_USERINTERFACE ui{};
  ui.ShowUI = showUI ? 1 : 0;
  ui.hParent = parent_;
  sourceEnabled_ = Call(&openSource_, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  // The source reports in ModalUI whether its window is modal; after a failed enable the value is
  // 1.
  modalUI_ = sourceEnabled_ ? ui.ModalUI : 1;
  return sourceEnabled_;
}

void CTwain::DisableDataSource() {
  if (!sourceEnabled_) return;
  TW_USERINTERFACE ui{};
  ui.hParent = parent_;
  Call(&openSource_, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  sourceEnabled_ = false;
}

bool CTwain::SetTransferCount(int count) {
  TW_CAPABILITY capability{CAP_XFERCOUNT, TWON_ONEVALUE,
                           OneValue(TWTY_INT16, TW_UINT32(TW_UINT16(TW_INT16(count))))};
  if (!capability.hContainer) return false;
  bool accepted = Call(&openSource_, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
  platform::GlobalFree(capability.hContainer);
  if (accepted) {
    transferCount_ = TW_INT16(count);
    return true;
  }
  if (returnCode_ != TWRC_CHECKSTATUS) return false;

  // The source took a value of its own: read it and set it again unsigned.
  TW_CAPABILITY current{CAP_XFERCOUNT, TWON_DONTCARE16, nullptr};
  if (!Call(&openSource_, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &current)) {
    platform::GlobalFree(current.hContainer);
    return false;
  }
  TW_ONEVALUE value{};
  // Type and size are checked before copying, as another container form or a short block does not
  // hold a TW_ONEVALUE.
  const bool readable = current.ConType == TWON_ONEVALUE && platform::GlobalSize(current.hContainer) >= sizeof value;
  if (readable) {
    std::memcpy(&value, platform::GlobalLock(current.hContainer), sizeof value);
    platform::GlobalUnlock(current.hContainer);
  }
  platform::GlobalFree(current.hContainer);
  if (!readable) return false;
  const TW_UINT16 item = TW_UINT16(value.Item);
  capability = TW_CAPABILITY{CAP_XFERCOUNT, TWON_ONEVALUE, OneValue(TWTY_UINT16, item)};
  if (!capability.hContainer) return false;
  accepted = Call(&openSource_, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
  platform::GlobalFree(capability.hContainer);
  if (accepted) transferCount_ = TW_INT16(item);
  return accepted;
}

bool CTwain::StartAcquisition(int count) {
  if (!sourceOpen_ && !OpenDataSource(nullptr)) return false;
  // The count is negotiated before enabling, while the source is open but not yet active. The
  // source is enabled even if the count was refused, though the result is then false.
  const bool counted = SetTransferCount(count);
  const bool enabled = EnableDataSource(true);
  return counted && enabled;
}

bool CTwain::FilterMessage(const platform::MSG& message) {
  if (!sourceEnabled_) return false;
  platform::MSG event = message;
  // Starts as MSG_NULL, so an event with no request for the program falls through
  // HandleSourceMessage.
  TW_EVENT twainEvent{&event, MSG_NULL};
  Call(&openSource_, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &twainEvent);
  // Only the source's own events are swallowed: a failed call must not eat
  // the program's messages.
  if (returnCode_ != TWRC_DSEVENT) return false;
  HandleSourceMessage(twainEvent.TWMessage);
  return true;
}

void CTwain::HandleSourceMessage(TW_UINT16 message) {
  switch (message) {
    case MSG_XFERREADY:
      TransferImages();
      break;
    case MSG_CLOSEDSREQ:
      if (AcceptCloseRequest()) CloseDataSource();
      break;
    default:
      break;
  }
}

// Runs inside the handling of one message until no image is pending. AcceptImage decides for each
// image: 0 fetches it, 1 skips it, any other value drops all that remain. sourceEnabled_ is tested
// again each round, since a step may have disabled the source.
void CTwain::TransferImages() {
  bool goOn = true;
  while (goOn && sourceEnabled_) {
    TW_IMAGEINFO info{};
    // Asking again after a failure would never end.
    if (!Call(&openSource_, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info)) {
      if (returnCode_ == TWRC_FAILURE) ++failedTransfers_;
      ResetTransfers();
      return;
    }
    switch (AcceptImage(info)) {
      case 0:
        goOn = TransferOne(info);
        break;
      case 1:
        goOn = FinishTransfer();
        break;
      default:
        ResetTransfers();
        goOn = false;
        break;
    }
  }
}

bool CTwain::TransferOne(const TW_IMAGEINFO& info) {
  TW_HANDLE dib = nullptr;
  // Call's result is ignored, because a finished transfer returns TWRC_XFERDONE, for which it
  // gives false.
  Call(&openSource_, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
  switch (returnCode_) {
    case TWRC_XFERDONE:
      // The handle is freed right after, so StoreImage must copy whatever it keeps.
      StoreImage(dib, info);
      platform::GlobalFree(dib);
      return FinishTransfer();
    case TWRC_FAILURE:
      ++failedTransfers_;
      ResetTransfers();
      return false;
    default:
      // A cancelled transfer also has to be ended before the source can offer the next image.
      platform::GlobalFree(dib);
      return FinishTransfer();
  }
}

bool CTwain::FinishTransfer() {
  TW_PENDINGXFERS pending{};
  // Count is what remains after this image: with two images it is 1 after the first, so the loop
  // goes on, and 0 after the second. A failed call also ends the loop.
  return Call(&openSource_, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) && pending.Count != 0;
}

// Discards all pending images at once, where FinishTransfer ends just the current one.
void CTwain::ResetTransfers() {
  TW_PENDINGXFERS pending{};
  Call(&openSource_, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
}

bool CTwain::NoSource() const {
  // status_ is refreshed only by unsuccessful calls, so its condition counts only while
  // returnCode_ still shows a failure.
  return !managerOpen_ || (returnCode_ == TWRC_FAILURE && status_.ConditionCode == TWCC_NODS);
}

// 0 takes every image, whatever its size or depth.
int CTwain::AcceptImage(const TW_IMAGEINFO&) { return 0; }

// True lets the source's close request go through to CloseDataSource; false would leave it open.
bool CTwain::AcceptCloseRequest() { return true; }
