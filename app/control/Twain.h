#pragma once
// A small connection to the image source manager and one of its data
// sources. Transfers are native: each image arrives as a device-independent
// bitmap in a movable block, handed to StoreImage and freed afterwards.
// Everything runs on the main thread: acquisitions are started by the
// program, transfers run from the application's message filter.
#include "platform/Messages.h"
#include "platform/Module.h"
#include "platform/twain/Twain.h"

class CTwain {
 public:
  // Loads the manager at once.
  explicit CTwain(platform::HWND window);
  virtual ~CTwain();
  CTwain(const CTwain&) = delete;
  CTwain& operator=(const CTwain&) = delete;

  virtual void FillAppIdentity(TW_IDENTITY& identity);
  // The manager's source selection; true when a source is known.
  virtual bool ChooseSource();
  // With an identity, that source; without, the known or default one.
  virtual bool OpenDataSource(const TW_IDENTITY* identity = nullptr);
  // 0 transfer, 1 skip this image, 2 cancel all.
  virtual int AcceptImage(const TW_IMAGEINFO& info);
  virtual void DisableDataSource();
  virtual bool AcceptCloseRequest();
  // The block stays the caller's: it is freed when this returns.
  virtual void StoreImage(TW_HANDLE dib, const TW_IMAGEINFO& info) = 0;

  bool LoadManager(platform::HWND window);
  void UnloadManager();
  void CloseManager();
  bool UseDefaultSource();
  void CloseDataSource();
  bool EnableDataSource(bool showUI);
  bool SetTransferCount(int count);
  // -1: as many images as the user takes.
  bool StartAcquisition(int count);
  // True when the message was the source's and must not go further.
  bool FilterMessage(const platform::MSG& message);

  bool ManagerLoaded() const { return entry_ != nullptr; }
  bool ManagerOpen() const { return managerOpen_; }
  bool SourceKnown() const { return sourceKnown_; }
  bool SourceOpen() const { return sourceOpen_; }
  bool SourceEnabled() const { return sourceEnabled_; }
  bool ModalUI() const { return modalUI_ != 0; }
  // True when the last call came to nothing because there is no source to
  // be had: no manager, or none of its sources.
  bool NoSource() const;
  // Transfer loops that the source ended with a failure, not with its
  // images or a cancel.
  int FailedTransfers() const { return failedTransfers_; }
  int TransferCount() const { return transferCount_; }
  TW_UINT16 ReturnCode() const { return returnCode_; }
  TW_UINT16 ConditionCode() const { return status_.ConditionCode; }
  const TW_IDENTITY& AppIdentity() const { return appIdentity_; }
  const TW_IDENTITY& SourceIdentity() const { return sourceIdentity_; }

 protected:
  bool Call(TW_IDENTITY* destination, TW_UINT32 group, TW_UINT16 argument, TW_UINT16 message, TW_MEMREF data);
  void HandleSourceMessage(TW_UINT16 message);
  void TransferImages();
  bool TransferOne(const TW_IMAGEINFO& info);
  bool FinishTransfer();
  void ResetTransfers();

 private:
  platform::ModuleHandle module_ = nullptr;
  DSMENTRYPROC entry_ = nullptr;
  TW_IDENTITY appIdentity_{};
  // The source to open next (chosen or default) ...
  TW_IDENTITY sourceIdentity_{};
  // ... and the one that is open: a new choice while a source is open must
  // not change where that source's calls go.
  TW_IDENTITY openSource_{};
  TW_STATUS status_{};
  TW_UINT16 returnCode_ = TWRC_FAILURE;
  platform::HWND parent_ = nullptr;
  bool sourceKnown_ = false;
  bool managerOpen_ = false;
  bool sourceOpen_ = false;
  bool sourceEnabled_ = false;
  TW_BOOL modalUI_ = 1;
  int transferCount_ = -1;
  int failedTransfers_ = 0;
};
