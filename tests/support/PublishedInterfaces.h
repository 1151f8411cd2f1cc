/*
 * Declares abstract classes whose whole content is the order and the signatures of their virtual
 * methods, the agreement between a device library and its caller. Control starts at IConnectAFM,
 * which hands out the objects for drives, generator, laser, feedback, scanning, spectroscopy and
 * analysis, and also IBasicCommand. Except for IBasicCommand, they derive from IExtensibleObject,
 * whose five slots come first, so their own methods begin at slot 5. The number after a method is
 * its slot: moving or inserting one shifts those behind it, and a caller built with the old order
 * reaches the wrong function without any compile or link error.
 */
#pragma once
// The device interfaces as the library's published slot lists give them and
// nothing more: what a library built by someone else to that interface
// (version 4) offers. Written slot by slot from those lists, apart from
// device/KelvoInterfaces.h, so that a slot the program's own header grows
// and the program calls shows up as a crash of a test that loads a library
// built from this header, as it would with such a library.
//
// The names are the program's, as in a library built from the published
// header: the sanitizer checks the dynamic type of every object the program
// calls by its class name. Never include it beside KelvoInterfaces.h.
#include <cstdint>

#include "platform/Messages.h"

using platform::HWND;

// Nothing in this header compares it with anything; an object reports its own version through
// GetVersion, slot 3.
inline constexpr int ConnectAFMVersion = 4;

// The fixed underlying type keeps the enum at four bytes on both sides of the library boundary.
// The values are passed as numbers to ScanMatrix and ScanTomography, so they cannot be renumbered
// on one side alone.
enum TModeAFM : int32_t { mdStatic = 0, mdDynamic = 1, mdKelvin = 2 };
using TScanDirection = int32_t;
using CorrectionCallback = void (*)(void* data, uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases);
// The controller's 32-byte record; such a library only hands it out.
struct TDeviceStatus {
  // Plain bytes give the record a size of exactly 32 without padding or alignment demands, and
  // leave the meaning of its fields open.
  uint8_t Bytes[32];
};

// The common head of the objects' tables. It stands in the global namespace like the classes
// below: a namespace would become part of the type's name, and the name is what the sanitizer
// compares.
class IExtensibleObject {
 public:
  // Looks an interface up by its name as text. The result has the base type, so the caller has to
  // cast it to the interface it asked for.
  virtual IExtensibleObject* QueryInterface(const char* name) = 0;  // 0
  virtual IExtensibleObject* AddRef() = 0;                          // 1
  // Returns nothing, so a caller cannot learn from it whether the object still exists and should
  // not use its pointer afterwards.
  virtual void Release() = 0;                                       // 2
  virtual int GetVersion() = 0;                                     // 3
  virtual const char* GetDescription() = 0;                         // 4

 protected:
  // Protected, so that deleting through an interface pointer does not compile and an object is
  // given back through Release instead. It is deliberately not virtual: a virtual destructor would
  // take up slots of its own, and SetMotorDirection and the rest would move away from their
  // published numbers.
  ~IExtensibleObject() = default;
};

// Has no base class, so its numbering starts at 0 and it offers neither AddRef nor Release nor
// QueryInterface. A pointer to it cannot be treated as an IExtensibleObject: slot 2 is GetInfo
// here and Release there.
class IBasicCommand {
 public:
  virtual bool Open() = 0;                                                                      // 0
  virtual void Close() = 0;                                                                     // 1
  virtual bool GetInfo(uint16_t index, uint16_t count, uint8_t* out) = 0;                       // 2
  // The two arrays run in parallel: entry i of ports goes with entry i of values, and both need
  // count entries. Ports are 8 bits wide and values 16. ReadSeveralPorts has the same layout, with
  // values as the output.
  virtual bool WriteSeveralPorts(int32_t count, const uint8_t* ports, const uint16_t* values) = 0;  // 3
  virtual bool WritePort(uint8_t port, uint16_t value) = 0;                                     // 4
  virtual bool ReadSeveralPorts(int32_t count, const uint8_t* ports, uint16_t* values) = 0;     // 5
  virtual bool ReadPort(uint8_t port, uint16_t* value) = 0;                                     // 6
  virtual bool WriteMemory(uint16_t address, uint16_t count, const void* source) = 0;           // 7
  virtual bool ReadMemory(uint16_t address, uint16_t count, void* destination) = 0;             // 8
  // The same signature as AutoMove of IDrives, but at slot 9 instead of 5; the two are unrelated
  // to the compiler, and a call depends on which interface the pointer has.
  virtual bool AutoMove(uint8_t on, uint16_t criterion) = 0;                                    // 9
  virtual bool GetDeviceInfo(uint16_t count, uint8_t* out) = 0;                                 // 10
  virtual bool GetManufacturerInfo(uint16_t count, uint8_t* out) = 0;                           // 11
  virtual bool GetDeviceVersion(uint16_t count, uint8_t* out) = 0;                              // 12
  // Takes no count, unlike the three calls before it, so the library cannot be told how much room
  // the buffer has; the caller must know the size beforehand.
  virtual bool ReadStatus(uint8_t* buffer) = 0;                                                 // 13

 protected:
  // Not virtual for the same reason as in IExtensibleObject, and here there is no Release in its
  // place: a holder of this pointer has no means of its own to end the object.
  ~IBasicCommand() = default;
};

// Setters come first and getters follow in the same order, but SetZLimit has no getter. The
// distance between a pair therefore changes: SetZProbe is 11 and GetZProbe 18, seven apart, while
// SetDriveDelay is 13 and GetDriveDelay 19, six apart.
class IDrives : public IExtensibleObject {
 public:
  virtual bool AutoMove(uint8_t on, uint16_t criterion) = 0;  // 5
  // The approach is started by AutoMove and watched by polling this; neither call takes a window
  // or a callback through which the end could be announced.
  virtual uint16_t GetAutoApproachStatus() = 0;               // 6
  virtual bool SetMotorDirection(uint16_t direction) = 0;     // 7
  virtual bool SetMotorGroup(uint16_t group) = 0;             // 8
  virtual bool SetStepCount(uint16_t count) = 0;              // 9
  virtual bool SetMotor(uint16_t code) = 0;                   // 10
  virtual bool SetZProbe(uint16_t z) = 0;                     // 11
  virtual bool SetZLimit(uint16_t value) = 0;                 // 12
  virtual bool SetDriveDelay(uint16_t value) = 0;             // 13
  virtual uint16_t GetMotorDirection() = 0;                   // 14
  virtual uint16_t GetMotorGroup() = 0;                       // 15
  virtual uint16_t GetStepCount() = 0;                        // 16
  virtual uint16_t GetMotor() = 0;                            // 17
  virtual uint16_t GetZProbe() = 0;                           // 18
  virtual uint16_t GetDriveDelay() = 0;                       // 19
  virtual bool Stop() = 0;                                    // 20

 protected:
  ~IDrives() = default;
};

// Two groups, each with its setters before its getters: 16-bit values in slots 7 to 14, then 8-bit
// coefficients in 15 to 20. SetPropCoeff and SetPCoeff are separate slots of different width, so
// one cannot stand in for the other.
class IFeedBack : public IExtensibleObject {
 public:
  virtual bool FeedbackOn() = 0;                         // 5
  virtual bool FeedbackOff() = 0;                        // 6
  virtual bool SetReferenceLevel(uint16_t value) = 0;    // 7
  virtual bool SetSpeed(uint16_t value) = 0;             // 8
  virtual bool SetPropCoeff(uint16_t value) = 0;         // 9
  virtual bool SetTipVoltage(uint16_t value) = 0;        // 10
  virtual uint16_t GetReferenceLevel() = 0;              // 11
  virtual uint16_t GetSpeed() = 0;                       // 12
  virtual uint16_t GetPropCoeff() = 0;                   // 13
  virtual uint16_t GetTipVoltage() = 0;                  // 14
  virtual bool SetPCoeff(uint8_t value) = 0;             // 15
  virtual bool SetICoeff(uint8_t value) = 0;             // 16
  virtual bool SetDCoeff(uint8_t value) = 0;             // 17
  virtual uint8_t GetPCoeff() = 0;                       // 18
  virtual uint8_t GetICoeff() = 0;                       // 19
  virtual uint8_t GetDCoeff() = 0;                       // 20

 protected:
  ~IFeedBack() = default;
};

// AutoPhase and AutoFrequency sit between the setters and have no getters, so the pairs are not
// evenly spaced: SetPhase 6 goes with GetPhase 14, but SetRele 9 goes with GetRele 15. Frequency
// is the one value here passed in 32 bits.
class IGenerator : public IExtensibleObject {
 public:
  virtual bool SetAmplitude(uint16_t code) = 0;      // 5
  virtual bool SetPhase(uint16_t value) = 0;         // 6
  virtual bool AutoPhase() = 0;                      // 7
  virtual bool AutoFrequency() = 0;                  // 8
  virtual bool SetRele(uint16_t value) = 0;          // 9
  virtual bool SetFrequency(int32_t code) = 0;       // 10
  virtual bool SetLeftBound(uint16_t value) = 0;     // 11
  virtual bool SetRightBound(uint16_t value) = 0;    // 12
  virtual uint16_t GetAmplitude() = 0;               // 13
  virtual uint16_t GetPhase() = 0;                   // 14
  virtual uint16_t GetRele() = 0;                    // 15
  virtual int32_t GetFrequency() = 0;                // 16
  virtual uint16_t GetLeftBound() = 0;               // 17
  virtual uint16_t GetRightBound() = 0;              // 18
  // Stands after the getters and has no getter itself. Placing it among the setters for tidiness
  // would renumber the slots from there on.
  virtual bool SetTuningFork(bool on) = 0;           // 19

 protected:
  ~IGenerator() = default;
};

// Switches without arguments and without getters: the interface gives no way to ask whether the
// laser or the light is on, so a caller that needs to know must remember its last call.
class ILaser : public IExtensibleObject {
 public:
  virtual bool LaserOn() = 0;         // 5
  virtual bool LaserOff() = 0;        // 6
  virtual bool CameraLightOn() = 0;   // 7
  virtual bool CameraLightOff() = 0;  // 8

 protected:
  ~ILaser() = default;
};

// Settings made through separate slots, such as the point delay, the lift heights and the
// correction callback, are not repeated in the scan calls. SetTwoPass, SetLiftStart and SetLiftEnd
// have no getters, so their values cannot be read back.
class IScanning : public IExtensibleObject {
 public:
  virtual void SetLoadControl(bool use, int32_t start, int32_t end) = 0;  // 5
  virtual bool SetPointDelay(uint16_t value) = 0;                         // 6
  virtual uint16_t GetPointDelay() = 0;                                   // 7
  virtual uint16_t GetXBeam(int32_t count) = 0;                           // 8
  virtual uint16_t GetYBeam(int32_t count) = 0;                           // 9
  virtual bool SetXPos(uint16_t x) = 0;                                   // 10
  virtual bool SetYPos(uint16_t y) = 0;                                   // 11
  // Ten separate result buffers and a status record follow the area and the point counts. No
  // buffer length is passed, so the caller has to size what it hands in from nx and ny itself.
  virtual int32_t ScanMatrix(HWND window, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t nx,  // 12
                             int32_t ny, TScanDirection direction, TModeAFM mode, bool collectBackward,
                             int32_t* b0, int32_t* b1, int32_t* b2, int32_t* b3, int32_t* b4, int32_t* b5,
                             int32_t* b6, int32_t* b7, int32_t* b8, int32_t* b9, TDeviceStatus* status) = 0;
  // Each result here is a pointer to pointers, where ScanMatrix takes flat buffers, and there is
  // neither a collectBackward flag nor a status record. The two argument lists cannot be
  // exchanged.
  virtual int32_t ScanTomography(HWND window, int32_t layers, int32_t x0, int32_t y0, int32_t x1,  // 13
                                 int32_t y1, int32_t nx, int32_t ny, TScanDirection direction, TModeAFM mode,
                                 int32_t** c0, int32_t** c1, int32_t** c2, int32_t** c3, int32_t** c4,
                                 int32_t firstLevel, int32_t lastLevel) = 0;
  // Returns nothing, while Stop of IDrives and of ISpectroscopy returns bool. The return type is
  // part of the agreement, so it should not be evened out.
  virtual void Stop() = 0;                                                             // 14
  virtual uint16_t GetPosOk() = 0;                                                     // 15
  virtual void SetTwoPass(bool on) = 0;                                                // 16
  virtual void SetLiftStart(int32_t height) = 0;                                       // 17
  virtual void SetLiftEnd(int32_t height) = 0;                                         // 18
  virtual int32_t GetOutOfRange() = 0;                                                 // 19
  // A plain function pointer can carry no state, so data travels beside it and is the callback's
  // first argument. The callback receives x and y by pointer and can change them in place.
  virtual void SetCorrectionCallback(CorrectionCallback callback, void* data) = 0;     // 20
  // Gives back both halves through its arguments, so that a caller can save the current pair,
  // install its own and later restore the old one.
  virtual void GetCorrectionCallback(CorrectionCallback* callback, void** data) = 0;   // 21
  virtual bool SetGain(uint8_t first, uint8_t second, uint8_t third) = 0;              // 22

 protected:
  ~IScanning() = default;
};

// Everything a measurement needs goes into the single call Measure, including its four result
// buffers; this interface has no setters, and Stop is its only other slot.
class ISpectroscopy : public IExtensibleObject {
 public:
  virtual int32_t Measure(HWND window, uint16_t x, uint16_t y, uint16_t firstZ, uint16_t secondZ,  // 5
                          uint16_t points, uint16_t measurements, uint16_t delay, uint16_t kind, bool flag1,
                          bool flag2, int32_t value1, int32_t value2, uint16_t* c0, uint16_t* c1, uint16_t* c2,
                          uint16_t* c3) = 0;
  virtual bool Stop() = 0;  // 6

 protected:
  ~ISpectroscopy() = default;
};

// Setters return a value of their argument's type instead of bool, so a zero result must not be
// read as a failure. Here the pairs are evenly spaced, eleven slots apart: SetDistance1 5 and
// GetDistance1 16, SetDriveDir 15 and GetDriveDir 26.
class IAFDAnalysis : public IExtensibleObject {
 public:
  virtual uint16_t SetDistance1(uint16_t distance) = 0;   // 5
  virtual uint16_t SetDistance2(uint16_t distance) = 0;   // 6
  virtual uint16_t SetPoints(uint16_t rows) = 0;          // 7
  virtual int32_t SetStartFreq(int32_t code) = 0;         // 8
  virtual int32_t SetEndFreq(int32_t code) = 0;           // 9
  virtual uint16_t SetFreqPoints(uint16_t points) = 0;    // 10
  virtual uint8_t SetMode(uint8_t mode) = 0;              // 11
  // Only the address is passed. The size of the matrix can follow only from other settings, so the
  // buffer has to fit them and stay alive while a run may write to it.
  virtual int32_t* SetAmplitudeBuffer(int32_t* matrix) = 0;  // 12
  virtual int32_t* SetPhaseBuffer(int32_t* matrix) = 0;      // 13
  virtual uint16_t SetDriveStep(uint16_t steps) = 0;      // 14
  virtual uint16_t SetDriveDir(uint16_t direction) = 0;   // 15
  virtual uint16_t GetDistance1() = 0;                    // 16
  virtual uint16_t GetDistance2() = 0;                    // 17
  virtual uint16_t GetPoints() = 0;                       // 18
  virtual int32_t GetStartFreq() = 0;                     // 19
  virtual int32_t GetEndFreq() = 0;                       // 20
  virtual uint16_t GetFreqPoints() = 0;                   // 21
  virtual uint8_t GetMode() = 0;                          // 22
  virtual int32_t* GetAmplitudeBuffer() = 0;              // 23
  virtual int32_t* GetPhaseBuffer() = 0;                  // 24
  virtual uint16_t GetDriveStep() = 0;                    // 25
  virtual uint16_t GetDriveDir() = 0;                     // 26
  // Takes just the window and the position, so distances, frequencies, mode and buffers have to be
  // set through the slots above before it is called.
  virtual int32_t Start(HWND window, uint16_t x, uint16_t y) = 0;  // 27
  virtual void Stop() = 0;                                // 28

 protected:
  ~IAFDAnalysis() = default;
};

// The entry to the library's other objects. Slots 5 to 11 each return a different interface type,
// so swapping two of them would hand the caller an object with a foreign table, and its first call
// there would run an unrelated method.
class IConnectAFM : public IExtensibleObject {
 public:
  virtual IDrives* CreateDrives() = 0;                    // 5
  virtual IGenerator* CreateGenerator() = 0;              // 6
  virtual ILaser* CreateLaser() = 0;                      // 7
  virtual IFeedBack* CreateFeedBack() = 0;                // 8
  virtual IScanning* CreateScanning() = 0;                // 9
  virtual ISpectroscopy* CreateSpectroscopy() = 0;        // 10
  virtual IAFDAnalysis* CreateAFDAnalysis() = 0;          // 11
  virtual IBasicCommand* GetBasicCommand() = 0;           // 12
  virtual bool SetStaticMode() = 0;                       // 13
  virtual bool SetDynamicMode() = 0;                      // 14
  virtual bool SetKelvinMode() = 0;                       // 15
  virtual bool Init() = 0;                                // 16
  // Returns the record by pointer and reports its size through the argument, so a caller can
  // compare that with the 32 bytes of TDeviceStatus before reading it.
  virtual TDeviceStatus* GetStatus(uint16_t* size) = 0;   // 17

 protected:
  ~IConnectAFM() = default;
};
