#pragma once
// The boundary between the device control library and its hosts: abstract
// classes whose virtual operations stand in a fixed slot order, the status
// record, the shared enumerations and the window messages.
//
// The interfaces have no virtual destructor on purpose: it would add slots.
// A device object deletes itself in Release; hosts hold objects through
// KelvoRef (device/KelvoRef.h) and never delete or release them by hand.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/Messages.h"

using platform::HWND;
using platform::WM_CONNECTION_INTERRUPT;
using platform::WM_SCAN_LINE;
using platform::WM_SPECTROSCOPY_DONE;
using platform::WM_STATUS_READY;

enum TModeAFM : int32_t { mdStatic = 0, mdDynamic = 1, mdKelvin = 2 };

// Fast axis and its direction within a line / slow axis and its direction
// from line to line: 0 +X/+Y, 1 +Y/+X, 2 -X/+Y, 3 +Y/-X, 4 -X/-Y, 5 -Y/-X,
// 6 +X/-Y, 7 -Y/+X. Even codes scan along X.
using TScanDirection = int32_t;

// Corrects one trajectory point in place. x or y may be null; xIncreases and
// yIncreases tell the direction of motion of each axis along the pass.
using CorrectionCallback = void (*)(void* data, uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases);

// The controller's 32-byte status record, bytes exactly as the controller
// sends them (16-bit fields little-endian).
struct TDeviceStatus {
  uint16_t Z;
  uint16_t SP;
  uint16_t Defl;
  uint16_t Tor;
  uint8_t ProcStat;
  uint8_t ApproachStat;
  uint16_t CountStep;
  uint16_t Extra[2];  // bytes 12-15, passed through
  uint8_t LaserIntensity;
  uint8_t Tail[15];  // bytes 17-31, passed through
};
static_assert(std::endian::native == std::endian::little, "the record mirrors little-endian controller bytes");
static_assert(sizeof(TDeviceStatus) == 32);
static_assert(offsetof(TDeviceStatus, Z) == 0 && offsetof(TDeviceStatus, SP) == 2 &&
              offsetof(TDeviceStatus, Defl) == 4 && offsetof(TDeviceStatus, Tor) == 6 &&
              offsetof(TDeviceStatus, ProcStat) == 8 && offsetof(TDeviceStatus, ApproachStat) == 9 &&
              offsetof(TDeviceStatus, CountStep) == 10 && offsetof(TDeviceStatus, Extra) == 12 &&
              offsetof(TDeviceStatus, LaserIntensity) == 16 && offsetof(TDeviceStatus, Tail) == 17);

// The controller's 64 KiB of memory bound what a run may ask for. The
// library refuses more; a host checks the same bounds before it starts one.
namespace kelvo {

inline constexpr int32_t ControllerMemoryBytes = 65536;
// A scan line holds its trajectory (6 bytes a point) and then its sample
// tuples (`words` 16-bit words a point).
inline constexpr int32_t TrajectoryPointBytes = 6;
// 5 words a point in the Kelvin mode, 4 otherwise.
constexpr int32_t WordsPerPoint(TModeAFM mode) { return mode >= mdKelvin ? 5 : 4; }
// The most points a line may have so that its trajectory and samples fit.
constexpr int32_t MaxFastCount(int32_t words) { return ControllerMemoryBytes / (TrajectoryPointBytes + 2 * words); }
// The most points a host may ask for along the fast axis: the scan gives the
// fast axis one point more than asked.
constexpr int32_t MaxLinePoints(TModeAFM mode) { return MaxFastCount(WordsPerPoint(mode)) - 1; }
// A spectroscopy curve: its ramp (4 bytes a point) and the results behind it
// (12 bytes a point).
inline constexpr int32_t MaxSpectroscopyPoints = ControllerMemoryBytes / 16;

}  // namespace kelvo

// The live record is refreshed by the library's status thread while the host
// and the library's measurement loops read it (and the host writes
// CountStep). Every access to a field of the live record goes through these,
// so that no field is ever torn and no access races.
namespace kelvo {

template <class Field>
inline Field LoadField(const Field& field) noexcept {
  static_assert(sizeof(Field) <= 2);
  return std::atomic_ref<Field>(const_cast<Field&>(field)).load(std::memory_order_relaxed);
}

template <class Field>
inline void StoreField(Field& field, Field value) noexcept {
  static_assert(sizeof(Field) <= 2);
  std::atomic_ref<Field>(field).store(value, std::memory_order_relaxed);
}

// A field-by-field copy of the live record.
inline TDeviceStatus Snapshot(const TDeviceStatus& live) noexcept {
  TDeviceStatus copy;
  copy.Z = LoadField(live.Z);
  copy.SP = LoadField(live.SP);
  copy.Defl = LoadField(live.Defl);
  copy.Tor = LoadField(live.Tor);
  copy.ProcStat = LoadField(live.ProcStat);
  copy.ApproachStat = LoadField(live.ApproachStat);
  copy.CountStep = LoadField(live.CountStep);
  copy.Extra[0] = LoadField(live.Extra[0]);
  copy.Extra[1] = LoadField(live.Extra[1]);
  copy.LaserIntensity = LoadField(live.LaserIntensity);
  for (int i = 0; i < 15; ++i) copy.Tail[i] = LoadField(live.Tail[i]);
  return copy;
}

}  // namespace kelvo

class IExtensibleObject {
 public:
  // Adds a reference and returns the object when `name` is its own
  // interface name or "IExtensibleObject" (case matters); null otherwise.
  virtual IExtensibleObject* QueryInterface(const char* name) = 0;
  virtual IExtensibleObject* AddRef() = 0;
  // The object deletes itself when the count reaches 0.
  virtual void Release() = 0;
  virtual int GetVersion() = 0;
  // Windows-1251 text.
  virtual const char* GetDescription() = 0;

 protected:
  ~IExtensibleObject() = default;
};

// Controller memory has 16-bit byte addresses: a transfer must end at FFFF,
// since the controller would take the rest of it at address 0.
constexpr uint32_t ControllerMemorySize = 0x10000;
constexpr bool FitsControllerMemory(uint32_t address, uint32_t count) {
  return address < ControllerMemorySize && count <= ControllerMemorySize - address;
}

// The controller command layer. Not reference counted: valid while the
// library is loaded. Every operation but Close returns true on success.
class IBasicCommand {
 public:
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool GetInfo(uint16_t index, uint16_t count, uint8_t* out) = 0;
  virtual bool WriteSeveralPorts(int32_t count, const uint8_t* ports, const uint16_t* values) = 0;
  virtual bool WritePort(uint8_t port, uint16_t value) = 0;
  virtual bool ReadSeveralPorts(int32_t count, const uint8_t* ports, uint16_t* values) = 0;
  virtual bool ReadPort(uint8_t port, uint16_t* value) = 0;
  virtual bool WriteMemory(uint16_t address, uint16_t count, const void* source) = 0;
  virtual bool ReadMemory(uint16_t address, uint16_t count, void* destination) = 0;
  virtual bool AutoMove(uint8_t on, uint16_t criterion) = 0;
  virtual bool GetDeviceInfo(uint16_t count, uint8_t* out) = 0;
  virtual bool GetManufacturerInfo(uint16_t count, uint8_t* out) = 0;
  virtual bool GetDeviceVersion(uint16_t count, uint8_t* out) = 0;
  // `buffer` takes the 32 bytes of the status record.
  virtual bool ReadStatus(uint8_t* buffer) = 0;

 protected:
  ~IBasicCommand() = default;
};

class IDrives : public IExtensibleObject {
 public:
  virtual bool AutoMove(uint8_t on, uint16_t criterion) = 0;
  virtual uint16_t GetAutoApproachStatus() = 0;
  virtual bool SetMotorDirection(uint16_t direction) = 0;
  virtual bool SetMotorGroup(uint16_t group) = 0;
  virtual bool SetStepCount(uint16_t count) = 0;
  virtual bool SetMotor(uint16_t code) = 0;
  virtual bool SetZProbe(uint16_t z) = 0;
  virtual bool SetZLimit(uint16_t value) = 0;
  virtual bool SetDriveDelay(uint16_t value) = 0;
  virtual uint16_t GetMotorDirection() = 0;
  virtual uint16_t GetMotorGroup() = 0;
  virtual uint16_t GetStepCount() = 0;
  virtual uint16_t GetMotor() = 0;
  virtual uint16_t GetZProbe() = 0;
  virtual uint16_t GetDriveDelay() = 0;
  virtual bool Stop() = 0;

 protected:
  ~IDrives() = default;
};

class IFeedBack : public IExtensibleObject {
 public:
  virtual bool FeedbackOn() = 0;
  virtual bool FeedbackOff() = 0;
  virtual bool SetReferenceLevel(uint16_t value) = 0;
  virtual bool SetSpeed(uint16_t value) = 0;
  virtual bool SetPropCoeff(uint16_t value) = 0;
  virtual bool SetTipVoltage(uint16_t value) = 0;
  virtual uint16_t GetReferenceLevel() = 0;
  virtual uint16_t GetSpeed() = 0;
  virtual uint16_t GetPropCoeff() = 0;
  virtual uint16_t GetTipVoltage() = 0;
  virtual bool SetPCoeff(uint8_t value) = 0;
  virtual bool SetICoeff(uint8_t value) = 0;
  virtual bool SetDCoeff(uint8_t value) = 0;
  virtual uint8_t GetPCoeff() = 0;
  virtual uint8_t GetICoeff() = 0;
  virtual uint8_t GetDCoeff() = 0;

 protected:
  ~IFeedBack() = default;
};

class IGenerator : public IExtensibleObject {
 public:
  virtual bool SetAmplitude(uint16_t code) = 0;
  virtual bool SetPhase(uint16_t value) = 0;
  virtual bool AutoPhase() = 0;
  virtual bool AutoFrequency() = 0;
  virtual bool SetRele(uint16_t value) = 0;
  // The code goes out as its high byte, then its low byte.
  virtual bool SetFrequency(int32_t code) = 0;
  virtual bool SetLeftBound(uint16_t value) = 0;
  virtual bool SetRightBound(uint16_t value) = 0;
  // The measured oscillation amplitude, not the generator setting.
  virtual uint16_t GetAmplitude() = 0;
  virtual uint16_t GetPhase() = 0;
  virtual uint16_t GetRele() = 0;
  virtual int32_t GetFrequency() = 0;
  virtual uint16_t GetLeftBound() = 0;
  virtual uint16_t GetRightBound() = 0;
  virtual bool SetTuningFork(bool on) = 0;

 protected:
  ~IGenerator() = default;
};

class ILaser : public IExtensibleObject {
 public:
  virtual bool LaserOn() = 0;
  virtual bool LaserOff() = 0;
  virtual bool CameraLightOn() = 0;
  virtual bool CameraLightOff() = 0;

 protected:
  ~ILaser() = default;
};

class IScanning : public IExtensibleObject {
 public:
  // Set-point ramp for the next scans: reference levels at the first and the
  // last line. A scan refuses a ramp whose levels leave 0..65535.
  virtual void SetLoadControl(bool use, int32_t start, int32_t end) = 0;
  virtual bool SetPointDelay(uint16_t value) = 0;
  virtual uint16_t GetPointDelay() = 0;
  // Rounded mean of `count` reads of the beam signal register.
  virtual uint16_t GetXBeam(int32_t count) = 0;
  virtual uint16_t GetYBeam(int32_t count) = 0;
  virtual bool SetXPos(uint16_t x) = 0;
  virtual bool SetYPos(uint16_t y) = 0;
  // Blocking raster scan; each channel buffer holds nx * ny values in rows of
  // nx and may be null. b5..b9 take backward or second-pass data. 0 when it
  // ran (also when stopped); 1 when it was refused or found the link closed.
  virtual int32_t ScanMatrix(HWND window, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t nx,
                             int32_t ny, TScanDirection direction, TModeAFM mode, bool collectBackward,
                             int32_t* b0, int32_t* b1, int32_t* b2, int32_t* b3, int32_t* b4, int32_t* b5,
                             int32_t* b6, int32_t* b7, int32_t* b8, int32_t* b9, TDeviceStatus* status) = 0;
  // Blocking multilayer scan; each of the five channel arrays holds one
  // nx * ny buffer per layer. Returns 1 when fewer than 2 layers are asked
  // for, when refused otherwise (reference levels outside 0..65535 among
  // others) or when the link was found closed.
  virtual int32_t ScanTomography(HWND window, int32_t layers, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 int32_t nx, int32_t ny, TScanDirection direction, TModeAFM mode,
                                 int32_t** c0, int32_t** c1, int32_t** c2, int32_t** c3, int32_t** c4,
                                 int32_t firstLevel, int32_t lastLevel) = 0;
  virtual void Stop() = 0;
  virtual uint16_t GetPosOk() = 0;
  virtual void SetTwoPass(bool on) = 0;
  virtual void SetLiftStart(int32_t height) = 0;
  virtual void SetLiftEnd(int32_t height) = 0;
  virtual int32_t GetOutOfRange() = 0;
  virtual void SetCorrectionCallback(CorrectionCallback callback, void* data) = 0;
  virtual void GetCorrectionCallback(CorrectionCallback* callback, void** data) = 0;
  // Three 4-bit gain codes.
  virtual bool SetGain(uint8_t first, uint8_t second, uint8_t third) = 0;

 protected:
  ~IScanning() = default;
};

class ISpectroscopy : public IExtensibleObject {
 public:
  // Blocking force-distance curve in one point. kind = mode + 10 * type.
  // Way up: c0, c2; way down: c1, c3; any may be null. 0 when the curves were
  // read back, 1 when stopped, refused, a transfer failed or the link closed.
  virtual int32_t Measure(HWND window, uint16_t x, uint16_t y, uint16_t firstZ, uint16_t secondZ, uint16_t points,
                          uint16_t measurements, uint16_t delay, uint16_t kind, bool flag1, bool flag2,
                          int32_t value1, int32_t value2, uint16_t* c0, uint16_t* c1, uint16_t* c2,
                          uint16_t* c3) = 0;
  virtual bool Stop() = 0;

 protected:
  ~ISpectroscopy() = default;
};

class IAFDAnalysis : public IExtensibleObject {
 public:
  virtual uint16_t SetDistance1(uint16_t distance) = 0;
  virtual uint16_t SetDistance2(uint16_t distance) = 0;
  virtual uint16_t SetPoints(uint16_t rows) = 0;
  virtual int32_t SetStartFreq(int32_t code) = 0;
  virtual int32_t SetEndFreq(int32_t code) = 0;
  virtual uint16_t SetFreqPoints(uint16_t points) = 0;
  // 0 tube, 1 drive.
  virtual uint8_t SetMode(uint8_t mode) = 0;
  // rows * frequency points values, row-major.
  virtual int32_t* SetAmplitudeBuffer(int32_t* matrix) = 0;
  virtual int32_t* SetPhaseBuffer(int32_t* matrix) = 0;
  virtual uint16_t SetDriveStep(uint16_t steps) = 0;
  virtual uint16_t SetDriveDir(uint16_t direction) = 0;
  virtual uint16_t GetDistance1() = 0;
  virtual uint16_t GetDistance2() = 0;
  virtual uint16_t GetPoints() = 0;
  virtual int32_t GetStartFreq() = 0;
  virtual int32_t GetEndFreq() = 0;
  virtual uint16_t GetFreqPoints() = 0;
  virtual uint8_t GetMode() = 0;
  virtual int32_t* GetAmplitudeBuffer() = 0;
  virtual int32_t* GetPhaseBuffer() = 0;
  virtual uint16_t GetDriveStep() = 0;
  virtual uint16_t GetDriveDir() = 0;
  virtual int32_t Start(HWND window, uint16_t x, uint16_t y) = 0;
  virtual void Stop() = 0;

 protected:
  ~IAFDAnalysis() = default;
};

class IConnectAFM : public IExtensibleObject {
 public:
  // Each factory returns a new object holding one reference, or null.
  virtual IDrives* CreateDrives() = 0;
  virtual IGenerator* CreateGenerator() = 0;
  virtual ILaser* CreateLaser() = 0;
  virtual IFeedBack* CreateFeedBack() = 0;
  virtual IScanning* CreateScanning() = 0;
  virtual ISpectroscopy* CreateSpectroscopy() = 0;
  virtual IAFDAnalysis* CreateAFDAnalysis() = 0;
  virtual IBasicCommand* GetBasicCommand() = 0;
  virtual bool SetStaticMode() = 0;
  virtual bool SetDynamicMode() = 0;
  virtual bool SetKelvinMode() = 0;
  // Opens the USB link and, when it opens, resumes the status thread.
  virtual bool Init() = 0;
  // Stores 32 in *size; the live record, valid while the connection lives.
  virtual TDeviceStatus* GetStatus(uint16_t* size) = 0;

 protected:
  ~IConnectAFM() = default;
};

// The link's state, a second interface of the connection, asked for by
// QueryInterface with `InterfaceName`; it holds a reference on the
// connection. Not a slot after GetStatus: a library built to the version 4
// connection has none there, and a host calling it would jump through
// whatever follows that library's table. Nor a version 5 that the host
// checks first: the connection stays the version 4 one, slot for slot, and
// says so. Every version 4 library answers a name it does not know with
// null, so asking by name is safe with each of them; a host that gets null
// goes by what it has been told of the link itself.
class ILinkState : public IExtensibleObject {
 public:
  static constexpr const char* InterfaceName = "ILinkState";
  // Whether the USB link is open now, from any thread. The commands send
  // nothing on a closed link and still report success, and the link closes
  // before the host hears of it (the status thread posts its message after
  // the close): whoever shows or keeps what a command read asks this before
  // and after the command.
  virtual bool IsLinkOpen() = 0;

 protected:
  ~ILinkState() = default;
};

// The library's one export, "_CreateConnectAFM": the connection holding one
// reference, or null when kelvo.ini is missing beside the host executable.
using TCreateConnectAFM = IConnectAFM* (*)(HWND hostWindow);
inline constexpr const char* CreateConnectAFMName = "_CreateConnectAFM";
inline constexpr int ConnectAFMVersion = 4;
