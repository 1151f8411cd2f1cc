#pragma once
// The connection: factory of the device objects, owner of the live status
// record, and the holder of the host window that the library notifies.
#include <cstdint>
#include <memory>
#include <mutex>

#include "device/DeviceObject.h"
#include "device/KelvoRef.h"

class TDrives;
class TReadStatusThread;
class TFeedBack;
class TGenerator;
class TScanning;

class TConnectAFM final : public TDeviceObject<IConnectAFM, TConnectAFM, ILinkState> {
 public:
  static constexpr const char* InterfaceName = "IConnectAFM";
  static constexpr int Version = 4;
  static constexpr const char* Description = descriptions::ConnectAFM;

  TConnectAFM();
  ~TConnectAFM();

  IDrives* CreateDrives() override;
  IGenerator* CreateGenerator() override;
  ILaser* CreateLaser() override;
  IFeedBack* CreateFeedBack() override;
  IScanning* CreateScanning() override;
  ISpectroscopy* CreateSpectroscopy() override;
  IAFDAnalysis* CreateAFDAnalysis() override;
  IBasicCommand* GetBasicCommand() override;
  bool SetStaticMode() override;
  bool SetDynamicMode() override;
  bool SetKelvinMode() override;
  bool Init() override;
  TDeviceStatus* GetStatus(uint16_t* size) override;
  // ILinkState.
  bool IsLinkOpen() override;

  // Makes this the connection that every device object reaches.
  void MakeCurrent(HWND hostWindow);

  // The current connection's host window, or null when there is none.
  static HWND CurrentHostWindow();
  // The current connection's live record, or null.
  static TDeviceStatus* CurrentStatus();
  // A counted reference to an object the current connection keeps; empty
  // when the host created none or is releasing it, so that an operation that
  // needs it can fail cleanly.
  static KelvoRef<TDrives> KeptDrives();
  static KelvoRef<TFeedBack> KeptFeedBack();
  static KelvoRef<TGenerator> KeptGenerator();
  static KelvoRef<TScanning> KeptScanning();

  static void Forget(const void* object);

  uint32_t StatusDelay() const { return SCAN_STATUS_DELAY; }

 private:
  template <class T>
  static KelvoRef<T> Kept(T* TConnectAFM::*slot);
  template <class T>
  T* Keep(T* TConnectAFM::*slot, T* object);
  bool SetMode(TModeAFM mode);

  uint8_t SELECT_CANAL_ADC;
  uint8_t ADC_STATIC_MODE;
  uint8_t ADC_DYNAMIC_MODE;
  uint8_t HardwareVersionPort;
  uint8_t ControllerVersionAddress;
  uint32_t SCAN_STATUS_DELAY;

  TScanning* Scanning = nullptr;
  TDrives* Drives = nullptr;
  TFeedBack* FeedBack = nullptr;
  TGenerator* Generator = nullptr;
  HWND HostWindow = nullptr;
  std::unique_ptr<TDeviceStatus> StatusBuffer;
  // Ended, and only then freed, before the status buffer goes.
  std::unique_ptr<TReadStatusThread> StatusThread;
};
