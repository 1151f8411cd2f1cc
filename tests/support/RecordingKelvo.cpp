// A device library for tests, loaded by the program in place of kelvo. Every
// call through its interfaces is appended as one line to "kelvo_calls.txt"
// in the executable's folder ("IDrives.SetMotor 3"), together with "load"
// and "unload" of the library itself, so that a test reads the order of the
// calls even after the library is gone. "kelvo_recording.ini" in the same
// folder tells it what to do (see README.md).
//
// Built with REC_PUBLISHED_SLOTS, its objects implement the published slot
// lists alone (tests/support/PublishedInterfaces.h): a library of another
// maker built to the interface the program binds.
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#ifdef REC_PUBLISHED_SLOTS
#include "tests/support/PublishedInterfaces.h"
#else
#include "device/KelvoInterfaces.h"
#endif
#include "platform/IniFile.h"
#include "platform/Process.h"

namespace {

// Calls from the program enter through _CreateConnectAFM, which hands out a RecConnectAFM whose
// Create methods make the other recording objects. Each method the REC macro defines goes through
// Call, which logs a line with Trace, then holds, runs, throws or answers as the ini file says at
// that moment. No device is modelled: what a setter receives goes into the trace and does not come
// back from the matching getter, apart from the correction callback. Trace lines from different
// threads are kept whole by one process-wide lock, while the stop flag and the reference count
// belong to each object.
std::mutex traceLock;

// The file name is appended directly, so ExeDir has to return the folder with its trailing
// separator.
std::string TracePath() { return platform::ExeDir() + "kelvo_calls.txt"; }

// The file is opened for append and closed again on each call, so a line is out of the library's
// buffers before the call goes on, and a test can read it while a call is still held. A file that
// cannot be opened drops the line silently. Lines of an earlier run stay in front, since nothing
// here empties the file.
void Trace(const std::string& line) {
  std::lock_guard<std::mutex> guard(traceLock);
  if (FILE* file = std::fopen(TracePath().c_str(), "a")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

// Read anew at each use: a test may change it while the program runs.
std::string Setting(const std::string& section, const std::string& key, const std::string& fallback) {
  return platform::IniFile(platform::ExeDir() + "kelvo_recording.ini").ReadString(section, key, fallback);
}

// Like Setting, this builds an IniFile on each use. The waiting loops depend on it: a hold ends
// because the next pass sees the changed value.
int IntSetting(const std::string& section, const std::string& key, int fallback) {
  return platform::IniFile(platform::ExeDir() + "kelvo_recording.ini").ReadInteger(section, key, fallback);
}

// Splits the comma-separated list and compares exactly, without trimming. "Missing=Drives,Laser"
// removes both objects, but in "Drives, Laser" the second name is " Laser" with its blank and
// matches nothing. The names are those Make receives, without the leading I.
bool Missing(const std::string& object) {
  std::stringstream list(Setting("Recorder", "Missing", ""));
  std::string name;
  while (std::getline(list, name, ','))
    if (name == object) return true;
  return false;
}

// Turns one argument into text that is the same from run to run: pointers become "ptr" or "null"
// rather than addresses, and bool becomes 1 or 0. The cast to long long makes a uint8_t of 65
// print as "65" and not as the character "A", and writes enumerations as their numbers.
template <class T>
void Put(std::ostringstream& out, T value) {
  if constexpr (std::is_same_v<T, const char*>)
    out << (value ? value : "null");
  else if constexpr (std::is_pointer_v<T>)
    out << (value ? "ptr" : "null");
  else if constexpr (std::is_same_v<T, bool>)
    out << (value ? 1 : 0);
  else
    out << static_cast<long long>(value);
}

// Static, so that "load" and "unload" frame everything the library did.
struct LoadTrace {
  // Trace locks traceLock, so that mutex must stay declared above this object: statics of one file
  // are destroyed in reverse order, and "unload" is written while the lock still exists.
  LoadTrace() { Trace("load"); }
  ~LoadTrace() { Trace("unload"); }
} loadTrace;

// No virtual destructor, nor any other operation of its own: the objects'
// tables hold the interface's slots and nothing after them, as a library
// built to the interface alone has them. `Extensions` are further
// interfaces, found by QueryInterface under their own names.
template <class I, class Self, class... Extensions>
class RecObject : public I, public Extensions... {
 public:
  explicit RecObject(std::string name) : name_(std::move(name)) {}

  // The object answers to its own interface name and to "IExtensibleObject"; the fold then tries
  // each extension, and the first match is kept. The casts select the base whose slot table the
  // caller gets. A hit adds a reference the caller must release; a miss or a null name returns
  // null and leaves the count alone.
  IExtensibleObject* QueryInterface(const char* name) override {
    Log("QueryInterface", name);
    IExtensibleObject* found = nullptr;
    if (name && (name_ == name || std::strcmp(name, "IExtensibleObject") == 0)) found = static_cast<I*>(this);
    ((found = !found && name && std::strcmp(name, Extensions::InterfaceName) == 0 ? static_cast<Extensions*>(this)
                                                                                   : found),
     ...);
    if (found) ++references_;
    return found;
  }
  IExtensibleObject* AddRef() override {
    Log("AddRef");
    ++references_;
    return static_cast<I*>(this);
  }
  // The count starts at 1 for whoever created the object, so a create followed by one Release
  // deletes it. The delete goes through Self because the destructor is neither virtual nor public;
  // deleting through the base would not run the derived class's destructor.
  void Release() override {
    Log("Release");
    if (--references_ == 0) delete static_cast<Self*>(this);
  }
  int GetVersion() override {
    Log("GetVersion");
    // One key serves all the objects, so a test changes the version of the whole library at once.
    // The default is the version constant the interfaces were compiled with.
    return IntSetting("Recorder", "Version", ConnectAFMVersion);
  }
  const char* GetDescription() override {
    Log("GetDescription");
    // The text is kept in the object because the caller gets a bare pointer. That pointer holds
    // until the next GetDescription on the same object or until the object is deleted.
    description_ = Setting("Recorder", "Description", "Recording device library");
    return description_.c_str();
  }

 protected:
  ~RecObject() = default;

  // Builds "name.method arg arg" in full before calling Trace, so the lock is not held while
  // arguments are formatted. SetGain(1, 2, 3) gives "IScanning.SetGain 1 2 3".
  template <class... A>
  void Log(const char* method, A... args) {
    std::ostringstream line;
    line << name_ << '.' << method;
    ((line << ' ', Put(line, args)), ...);
    Trace(line.str());
  }

  // Logs the call and answers from section [Returns] ("IDrives.GetMotor=7");
  // without an entry setters succeed and getters give 0.
  //
  // Three more sections play a library at work, each keyed the same way:
  // [Hold] keeps the call waiting at its entry (after it is logged) while
  // the key is not 0; [Runs] makes it a run that clears the object's stop
  // flag as it begins, as the library does, and lasts until the object's
  // Stop is called; [Throws] makes it throw a runtime_error with the text.
  template <class R, class... A>
  R Call(const char* method, A... args) {
    const std::string key = name_ + "." + method;
    // Set before the log line and before any hold, so a Stop that is itself held still ends a run
    // on another thread. The name is compared at run time, which covers Stop methods returning
    // bool and void alike.
    if (std::strcmp(method, "Stop") == 0) stopped_ = true;
    Log(method, args...);
    while (IntSetting("Hold", key, 0) != 0) platform::Sleep(1);
    if (IntSetting("Runs", key, 0) != 0) {
      // Clearing comes after the hold, so a Stop that arrives while the call is still held is
      // forgotten and the run needs another one. The flag is atomic because Stop has to come from
      // a different thread than the one waiting here.
      stopped_ = false;
      while (!stopped_) platform::Sleep(1);
    }
    // Checked last: a call with entries in all three sections first waits out its hold, then its
    // run, and only then throws. An empty text means no exception.
    if (const std::string text = Setting("Throws", key, ""); !text.empty()) throw std::runtime_error(text);
    if constexpr (std::is_void_v<R>) {
      return;
    } else if constexpr (std::is_pointer_v<R>) {
      // Pointer results are null whatever [Returns] holds, as an address cannot be given in the
      // ini file.
      return nullptr;
    } else if constexpr (std::is_same_v<R, bool>) {
      // With no entry the answer is true; 0 makes the call fail, and a number other than 0 counts
      // as success.
      return IntSetting("Returns", name_ + "." + method, 1) != 0;
    } else {
      // The number is narrowed to the return type: an entry of 300 for a uint8_t getter comes back
      // as 44, for a uint16_t getter as 300.
      return static_cast<R>(IntSetting("Returns", name_ + "." + method, 0));
    }
  }

 private:
  std::string name_;
  std::string description_;
  int references_ = 1;
  std::atomic<bool> stopped_{false};
};

// Params comes in its own parentheses so that its commas do not split the macro's arguments, and
// the names are repeated after it to be passed on. REC(bool, SetMotor, (uint16_t code), code)
// becomes an override that calls Call<bool>("SetMotor", code). __VA_OPT__ drops the comma when
// there are no arguments, and override stops the build if a signature differs from the interface.
#define REC(R, Method, Params, ...) \
  R Method Params override { return this->template Call<R>(#Method __VA_OPT__(, ) __VA_ARGS__); }

// A test that needs GetMotor to agree with an earlier SetMotor has to put the value under
// IDrives.GetMotor itself, because the setter stores nothing.
class RecDrives final : public RecObject<IDrives, RecDrives> {
 public:
  RecDrives() : RecObject("IDrives") {}
  REC(bool, AutoMove, (uint8_t on, uint16_t criterion), on, criterion)
  REC(uint16_t, GetAutoApproachStatus, ())
  REC(bool, SetMotorDirection, (uint16_t direction), direction)
  REC(bool, SetMotorGroup, (uint16_t group), group)
  REC(bool, SetStepCount, (uint16_t count), count)
  REC(bool, SetMotor, (uint16_t code), code)
  REC(bool, SetZProbe, (uint16_t z), z)
  REC(bool, SetZLimit, (uint16_t value), value)
  REC(bool, SetDriveDelay, (uint16_t value), value)
  REC(uint16_t, GetMotorDirection, ())
  REC(uint16_t, GetMotorGroup, ())
  REC(uint16_t, GetStepCount, ())
  REC(uint16_t, GetMotor, ())
  REC(uint16_t, GetZProbe, ())
  REC(uint16_t, GetDriveDelay, ())
  REC(bool, Stop, ())
};

class RecFeedBack final : public RecObject<IFeedBack, RecFeedBack> {
 public:
  RecFeedBack() : RecObject("IFeedBack") {}
  REC(bool, FeedbackOn, ())
  REC(bool, FeedbackOff, ())
  REC(bool, SetReferenceLevel, (uint16_t value), value)
  REC(bool, SetSpeed, (uint16_t value), value)
  REC(bool, SetPropCoeff, (uint16_t value), value)
  REC(bool, SetTipVoltage, (uint16_t value), value)
  REC(uint16_t, GetReferenceLevel, ())
  REC(uint16_t, GetSpeed, ())
  REC(uint16_t, GetPropCoeff, ())
  REC(uint16_t, GetTipVoltage, ())
  REC(bool, SetPCoeff, (uint8_t value), value)
  REC(bool, SetICoeff, (uint8_t value), value)
  REC(bool, SetDCoeff, (uint8_t value), value)
  REC(uint8_t, GetPCoeff, ())
  REC(uint8_t, GetICoeff, ())
  REC(uint8_t, GetDCoeff, ())
};

// Codes are logged as they arrive, after the program's own conversion. A test can therefore check
// calibration by the trace, as in "IGenerator.SetFrequency 50500" for a shown 100500 Hz when the
// range starts at 50000 Hz.
class RecGenerator final : public RecObject<IGenerator, RecGenerator> {
 public:
  RecGenerator() : RecObject("IGenerator") {}
  REC(bool, SetAmplitude, (uint16_t code), code)
  REC(bool, SetPhase, (uint16_t value), value)
  REC(bool, AutoPhase, ())
  REC(bool, AutoFrequency, ())
  REC(bool, SetRele, (uint16_t value), value)
  REC(bool, SetFrequency, (int32_t code), code)
  REC(bool, SetLeftBound, (uint16_t value), value)
  REC(bool, SetRightBound, (uint16_t value), value)
  REC(uint16_t, GetAmplitude, ())
  REC(uint16_t, GetPhase, ())
  REC(uint16_t, GetRele, ())
  REC(int32_t, GetFrequency, ())
  REC(uint16_t, GetLeftBound, ())
  REC(uint16_t, GetRightBound, ())
  REC(bool, SetTuningFork, (bool on), on)
};

class RecLaser final : public RecObject<ILaser, RecLaser> {
 public:
  RecLaser() : RecObject("ILaser") {}
  REC(bool, LaserOn, ())
  REC(bool, LaserOff, ())
  REC(bool, CameraLightOn, ())
  REC(bool, CameraLightOff, ())
};

// ScanMatrix and ScanTomography leave the caller's buffers and status untouched and return 0 at
// once by default. An entry such as IScanning.ScanMatrix=1 in [Runs] makes the scan last until
// Stop is called on this same object.
class RecScanning final : public RecObject<IScanning, RecScanning> {
 public:
  RecScanning() : RecObject("IScanning") {}
  REC(void, SetLoadControl, (bool use, int32_t start, int32_t end), use, start, end)
  REC(bool, SetPointDelay, (uint16_t value), value)
  REC(uint16_t, GetPointDelay, ())
  REC(uint16_t, GetXBeam, (int32_t count), count)
  REC(uint16_t, GetYBeam, (int32_t count), count)
  REC(bool, SetXPos, (uint16_t x), x)
  REC(bool, SetYPos, (uint16_t y), y)
  REC(int32_t, ScanMatrix,
      (HWND window, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t nx, int32_t ny,
       TScanDirection direction, TModeAFM mode, bool collectBackward, int32_t* b0, int32_t* b1, int32_t* b2,
       int32_t* b3, int32_t* b4, int32_t* b5, int32_t* b6, int32_t* b7, int32_t* b8, int32_t* b9,
       TDeviceStatus* status),
      window, x0, y0, x1, y1, nx, ny, direction, mode, collectBackward, b0, b1, b2, b3, b4, b5, b6, b7, b8, b9,
      status)
  REC(int32_t, ScanTomography,
      (HWND window, int32_t layers, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t nx, int32_t ny,
       TScanDirection direction, TModeAFM mode, int32_t** c0, int32_t** c1, int32_t** c2, int32_t** c3,
       int32_t** c4, int32_t firstLevel, int32_t lastLevel),
      window, layers, x0, y0, x1, y1, nx, ny, direction, mode, c0, c1, c2, c3, c4, firstLevel, lastLevel)
  REC(void, Stop, ())
  REC(uint16_t, GetPosOk, ())
  REC(void, SetTwoPass, (bool on), on)
  REC(void, SetLiftStart, (int32_t height), height)
  REC(void, SetLiftEnd, (int32_t height), height)
  REC(int32_t, GetOutOfRange, ())

  void SetCorrectionCallback(CorrectionCallback callback, void* data) override {
    // Written out instead of using REC because the pair must be remembered for
    // GetCorrectionCallback. The callback is only stored and handed back here, and the data stays
    // the caller's.
    Log("SetCorrectionCallback", reinterpret_cast<void*>(callback), data);
    callback_ = callback;
    data_ = data;
  }
  void GetCorrectionCallback(CorrectionCallback* callback, void** data) override {
    Log("GetCorrectionCallback");
    // Either output may be null, for a caller that wants just one of the two.
    if (callback) *callback = callback_;
    if (data) *data = data_;
  }
  REC(bool, SetGain, (uint8_t first, uint8_t second, uint8_t third), first, second, third)

 private:
  CorrectionCallback callback_ = nullptr;
  void* data_ = nullptr;
};

// Measure fills none of its four output arrays. Its run is ended by this object's Stop; stopping
// the scanning object has no effect on it, since each object has a stop flag of its own.
class RecSpectroscopy final : public RecObject<ISpectroscopy, RecSpectroscopy> {
 public:
  RecSpectroscopy() : RecObject("ISpectroscopy") {}
  REC(int32_t, Measure,
      (HWND window, uint16_t x, uint16_t y, uint16_t firstZ, uint16_t secondZ, uint16_t points,
       uint16_t measurements, uint16_t delay, uint16_t kind, bool flag1, bool flag2, int32_t value1, int32_t value2,
       uint16_t* c0, uint16_t* c1, uint16_t* c2, uint16_t* c3),
      window, x, y, firstZ, secondZ, points, measurements, delay, kind, flag1, flag2, value1, value2, c0, c1, c2, c3)
  REC(bool, Stop, ())
};

class RecAFDAnalysis final : public RecObject<IAFDAnalysis, RecAFDAnalysis> {
 public:
  RecAFDAnalysis() : RecObject("IAFDAnalysis") {}
  // These setters return numbers instead of bool, so without an entry they answer 0, not 1. The
  // buffer setters and getters return null even after a buffer was set: the matrix appears in the
  // trace as "ptr" and is not kept.
  REC(uint16_t, SetDistance1, (uint16_t distance), distance)
  REC(uint16_t, SetDistance2, (uint16_t distance), distance)
  REC(uint16_t, SetPoints, (uint16_t rows), rows)
  REC(int32_t, SetStartFreq, (int32_t code), code)
  REC(int32_t, SetEndFreq, (int32_t code), code)
  REC(uint16_t, SetFreqPoints, (uint16_t points), points)
  REC(uint8_t, SetMode, (uint8_t mode), mode)
  REC(int32_t*, SetAmplitudeBuffer, (int32_t * matrix), matrix)
  REC(int32_t*, SetPhaseBuffer, (int32_t * matrix), matrix)
  REC(uint16_t, SetDriveStep, (uint16_t steps), steps)
  REC(uint16_t, SetDriveDir, (uint16_t direction), direction)
  REC(uint16_t, GetDistance1, ())
  REC(uint16_t, GetDistance2, ())
  REC(uint16_t, GetPoints, ())
  REC(int32_t, GetStartFreq, ())
  REC(int32_t, GetEndFreq, ())
  REC(uint16_t, GetFreqPoints, ())
  REC(uint8_t, GetMode, ())
  REC(int32_t*, GetAmplitudeBuffer, ())
  REC(int32_t*, GetPhaseBuffer, ())
  REC(uint16_t, GetDriveStep, ())
  REC(uint16_t, GetDriveDir, ())
  REC(int32_t, Start, (HWND window, uint16_t x, uint16_t y), window, x, y)
  REC(void, Stop, ())
};

// The command layer is no reference-counted object; it logs under its own name.
class RecBasicCommand : public IBasicCommand {
 public:
  // These methods use the private Call below, which knows [Hold] and [Returns] but neither [Runs]
  // nor [Throws].
  bool Open() override { return Call("Open"); }
  void Close() override { Call("Close"); }
  bool GetInfo(uint16_t index, uint16_t count, uint8_t* out) override {
    // The output is cleared before the call is logged and answered, so the caller sees zeros even
    // when [Returns] makes the call fail. The buffer must hold count bytes.
    if (out) std::memset(out, 0, count);
    return Call("GetInfo", index, count);
  }
  bool WriteSeveralPorts(int32_t count, const uint8_t* ports, const uint16_t* values) override {
    // Formats its own line to show what goes to which port: ports 1 and 4 with values 10 and 20
    // give "IBasicCommand.WriteSeveralPorts 2 1=10 4=20". If either array is null only the count
    // is written. It goes straight to Answer, so [Hold] does not apply.
    std::ostringstream line;
    line << "IBasicCommand.WriteSeveralPorts " << count;
    for (int32_t i = 0; ports && values && i < count; ++i) line << ' ' << int(ports[i]) << '=' << values[i];
    Trace(line.str());
    return Answer("WriteSeveralPorts");
  }
  bool WritePort(uint8_t port, uint16_t value) override { return Call("WritePort", port, value); }
  bool ReadSeveralPorts(int32_t count, const uint8_t* ports, uint16_t* values) override {
    for (int32_t i = 0; ports && values && i < count; ++i) values[i] = 0;
    return Call("ReadSeveralPorts", count);
  }
  bool ReadPort(uint8_t port, uint16_t* value) override {
    // The same entry gives both the value and the result. With ReadPort=5 the caller gets 5 and
    // true, with no entry 0 and true, and with ReadPort=0 it gets 0 and false.
    if (value) *value = static_cast<uint16_t>(IntSetting("Returns", "IBasicCommand.ReadPort", 0));
    return Call("ReadPort", port);
  }
  // The trace tells the address and the count but not the bytes, whose parameter is left unnamed.
  bool WriteMemory(uint16_t address, uint16_t count, const void*) override {
    return Call("WriteMemory", address, count);
  }
  bool ReadMemory(uint16_t address, uint16_t count, void* destination) override {
    if (destination) std::memset(destination, 0, count);
    return Call("ReadMemory", address, count);
  }
  bool AutoMove(uint8_t on, uint16_t criterion) override { return Call("AutoMove", on, criterion); }
  bool GetDeviceInfo(uint16_t count, uint8_t* out) override { return Text("GetDeviceInfo", "DeviceInfo", count, out); }
  bool GetManufacturerInfo(uint16_t count, uint8_t* out) override {
    return Text("GetManufacturerInfo", "ManufacturerInfo", count, out);
  }
  bool GetDeviceVersion(uint16_t count, uint8_t* out) override {
    return Text("GetDeviceVersion", "DeviceVersion", count, out);
  }
  bool ReadStatus(uint8_t* buffer) override {
    // The interface passes no size here, so the caller's buffer must have room for 32 bytes.
    if (buffer) std::memset(buffer, 0, 32);
    return Call("ReadStatus");
  }

 private:
  template <class... A>
  bool Call(const char* method, A... args) {
    std::ostringstream line;
    line << "IBasicCommand." << method;
    ((line << ' ', Put(line, args)), ...);
    Trace(line.str());
    while (IntSetting("Hold", std::string("IBasicCommand.") + method, 0) != 0) platform::Sleep(1);
    return Answer(method);
  }
  bool Answer(const char* method) {
    return IntSetting("Returns", std::string("IBasicCommand.") + method, 1) != 0;
  }
  // The buffer is written only if the call succeeds. Without an entry in [Recorder] the text is
  // the key itself, for example "DeviceInfo". strncpy fills exactly count bytes, padding a shorter
  // text with zeros and cutting a longer one.
  bool Text(const char* method, const char* key, uint16_t count, uint8_t* out) {
    const bool ok = Call(method, count);
    if (ok && out) {
      const std::string text = Setting("Recorder", key, key);
      std::strncpy(reinterpret_cast<char*>(out), text.c_str(), count);
    }
    return ok;
  }
};

// One object serves all connections and lives as long as the library. It has no reference count,
// so callers must not release or delete what GetBasicCommand returns.
RecBasicCommand basicCommand;

// The program's own connection also tells the link's state (ILinkState); one
// built to the published interface does not.
class RecConnectAFM;
#ifdef REC_PUBLISHED_SLOTS
using RecConnectAFMBase = RecObject<IConnectAFM, RecConnectAFM>;
#else
using RecConnectAFMBase = RecObject<IConnectAFM, RecConnectAFM, ILinkState>;
#endif

class RecConnectAFM final : public RecConnectAFMBase {
 public:
  // The status is zeroed once here and not changed afterwards, so GetStatus reports zeros
  // throughout.
  explicit RecConnectAFM(HWND host) : RecConnectAFMBase("IConnectAFM"), host_(host) { status_ = {}; }

  IDrives* CreateDrives() override { return Make<RecDrives>("CreateDrives", "Drives"); }
  IGenerator* CreateGenerator() override { return Make<RecGenerator>("CreateGenerator", "Generator"); }
  ILaser* CreateLaser() override { return Make<RecLaser>("CreateLaser", "Laser"); }
  IFeedBack* CreateFeedBack() override { return Make<RecFeedBack>("CreateFeedBack", "FeedBack"); }
  IScanning* CreateScanning() override { return Make<RecScanning>("CreateScanning", "Scanning"); }
  ISpectroscopy* CreateSpectroscopy() override {
    return Make<RecSpectroscopy>("CreateSpectroscopy", "Spectroscopy");
  }
  IAFDAnalysis* CreateAFDAnalysis() override { return Make<RecAFDAnalysis>("CreateAFDAnalysis", "AFDAnalysis"); }
  IBasicCommand* GetBasicCommand() override {
    Log("GetBasicCommand");
    return &basicCommand;
  }
  REC(bool, SetStaticMode, ())
  REC(bool, SetDynamicMode, ())
  REC(bool, SetKelvinMode, ())
  REC(bool, Init, ())
  TDeviceStatus* GetStatus(uint16_t* size) override {
    Log("GetStatus");
    if (size) *size = sizeof status_;
    // Points into the connection itself, so it must not be used after the connection's last
    // Release.
    return &status_;
  }
#ifndef REC_PUBLISHED_SLOTS
  // A state, asked before and after every console command, so not logged;
  // [Returns] ILinkState.IsLinkOpen=0 plays a link the library has closed
  // before its message came.
  bool IsLinkOpen() override { return IntSetting("Returns", "ILinkState.IsLinkOpen", 1) != 0; }
#endif

 private:
  template <class T>
  T* Make(const char* method, const char* object) {
    // Logged before the check, so an object listed as missing still leaves its Create line in the
    // trace. Otherwise each call makes a new object holding one reference that belongs to the
    // caller; nothing is cached.
    Log(method);
    return Missing(object) ? nullptr : new T();
  }

  HWND host_;
  TDeviceStatus status_;
};

}  // namespace

#ifndef REC_WITHOUT_FACTORY
// C linkage and default visibility keep the plain name findable in the loaded library. The call is
// traced even when Connection=0 makes it return null, so a test can tell a refused connection from
// one never asked for. On success the caller owns the first reference.
extern "C" __attribute__((visibility("default"))) IConnectAFM* _CreateConnectAFM(HWND hostWindow) {
  Trace(std::string("_CreateConnectAFM ") + (hostWindow ? "window" : "null"));
  if (IntSetting("Recorder", "Connection", 1) == 0) return nullptr;
  return new RecConnectAFM(hostWindow);
}
#endif
