#pragma once
// The hardware command console: single controller commands through the
// command layer, with three workers that poll ports, poll the status record
// and test the controller's memory. The main program and the service program
// both build it; each passes its command layer, how a failed command is
// reported and where the memory test's trace goes.
#include <QDialog>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/KvEdit.h"
#include "device/KelvoInterfaces.h"
#include "platform/Thread.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QComboBox;
class QGroupBox;
class QTabWidget;
class QTableWidget;
namespace KvC {
class TKvTrackBar;
}

class TFCommands;

// What differs between the programs that host the console.
struct TCommandsSetup {
  // May be null: every command then fails with the failure report.
  IBasicCommand* Command = nullptr;
  // Whether the link is open, asked before and after every command, by the
  // workers too: the device library's commands send nothing on a closed link
  // and still report success. Unset where the command layer reports a
  // closed link itself.
  std::function<bool()> LinkOpen;
  // Shows why a command failed (main thread only).
  std::function<void()> ReportFailure;
  // The failure text of the calling thread's last command, for the memory
  // test's memo lines; without it the lines carry the size only.
  std::function<std::string()> LastError;
  // Trace lines of the memory test; none when empty.
  std::function<void(const std::string&)> Trace;
  // The packet sizes block (first, largest out, largest in); the info tab
  // shows it when set.
  std::function<bool(uint16_t*, uint16_t*, uint16_t*)> GetPacketSizes;
  // The numeric edits of the host's own build.
  std::function<KvC::TKvEdit*(QWidget*)> MakeEdit;
  // A stay-on-top tool window (main program) or a normal sizeable one.
  bool ToolWindow = true;
};

// How the main program reports a failed command.
constexpr const char* kFunctionErrorText = "Function error";
// How it reports a command refused for a closed link.
constexpr const char* kNoLinkReport = "No link";
constexpr size_t kMemBufferSize = 65536;
// An edit or grid cell whose text is not wholly a number of its kind, or
// whose number does not fit the command field it fills (a memory address
// beyond the controller's 16 bits), is refused as the command layers refuse
// their arguments, with the reason on a second line.
constexpr const char* kParameterBoxText = "Error function parameters!";

class TScanPortsThread : public platform::Thread {
 public:
  explicit TScanPortsThread(TFCommands* form);
  ~TScanPortsThread() override;
  std::array<uint8_t, 3> Ports{1, 1, 1};
  std::array<uint16_t, 3> Values{};
  std::atomic<uint32_t> Interval{200};

 protected:
  void Execute() override;

 private:
  TFCommands* Form;
};

class TScanStatusThread : public platform::Thread {
 public:
  explicit TScanStatusThread(TFCommands* form);
  ~TScanStatusThread() override;
  std::atomic<uint32_t> Interval{200};
  uint8_t Status[32] = {};

 protected:
  void Execute() override;

 private:
  TFCommands* Form;
};

class TTestMemoryTread : public platform::Thread {
 public:
  explicit TTestMemoryTread(TFCommands* form);
  ~TTestMemoryTread() override;
  uint16_t Address = 0;
  uint32_t NumBytes = 0;
  std::string Message;

 protected:
  void Execute() override;

 private:
  void AddMessage();
  TFCommands* Form;
};

// The running workers; null while none of the kind runs.
extern TScanPortsThread* ScanPortsThread;
extern TScanStatusThread* ScanStatusThread;
extern TTestMemoryTread* TestMemoryTread;

// No Q_OBJECT: its meta type would want the main program's constructor,
// which only the main program defines.
class TFCommands : public QDialog {
 public:
  // The main program's console, on the connection's command layer.
  explicit TFCommands(QWidget* parent = nullptr);
  TFCommands(TCommandsSetup setup, QWidget* parent);
  ~TFCommands() override;

  // Run by the main program's creation table.
  void FormCreate() {}
  void FormDestroy();

  static size_t ParseHexBytes(std::string_view text, uint8_t* buffer, size_t capacity);
  static std::string BytesToHex(const uint8_t* bytes, size_t count);

  IBasicCommand* Command = nullptr;
  std::array<uint8_t, 3> ControlPorts{0, 0, 0};
  std::vector<uint8_t> MemBuffer;

  void BBGetInfoClick();
  void BBWriteSinglePortClick();
  void BBReadSinglePortClick();
  void BBWriteSeveralPortsClick();
  void BBReadSeveralPortsClick();
  void BBGenerateSeveralPortsClick();
  void EDNumPortsEnterValue();
  void BBStartStopClick();
  void EDIntervalEnterValue();
  void EDC1EnterValue(int channel);
  void TBC1Change(int channel);
  void BBMemGenerateClick();
  void BBMemRandomClick();
  void BBMemFillClick();
  void BBMemClearOutBufClick();
  void BBMemWriteClick();
  void BBMemReadClick();
  void BBMemTestClick();
  virtual void BBStartScanClick() {}
  void BBSendAutoMoveClick();
  void BBStopAutoMoveClick();
  void BBUpdateStatusClick();
  void BBAutoScanStatusClick();
  void EDScanStatusIntervalEnterValue();

  // Display steps of the workers, on the main thread.
  void ShowScannedPorts(const std::array<uint16_t, 3>& values);
  void ShowStatus(const uint8_t* record);
  void AddMemoLine(const std::string& line);

  const TCommandsSetup& Setup() const { return setup_; }

 protected:
  // For a host whose command layer is reached through an object the console's
  // subclass owns; set before any handler or worker runs.
  void SetCommand(IBasicCommand* command) {
    Command = command;
    setup_.Command = command;
  }
  QTabWidget* PageControl() const { return pageControl_; }
  KvC::TKvEdit* NewEdit(QWidget* parent, const char* name, KvC::TTypeValue kind, const QString& text);
  // Runs a handler, showing a conversion error's text instead of letting it
  // cross the event loop.
  void Guard(const std::function<void()>& handler);
  void Failed();
  // Runs `call` on the command layer; false when there is none, when the
  // link is closed, or when the command failed.
  bool Send(const std::function<bool(IBasicCommand&)>& call) const;
  // Ends every running worker and waits for it. A host whose command layer
  // is reached through an object of its own calls it before that goes.
  void StopWorkers();

 private:
  void Build();
  int NumPorts() const;
  uint8_t GridPort(int row) const;
  uint16_t GridValue(int row) const;
  void SetGridCell(int row, int column, const QString& text);
  // The count of the input generators; above 65535 the write-size box is
  // shown and false returned, a negative count gives 0.
  bool InputCount(uint16_t& count) const;
  // The memory tab's address; beyond the controller's 16 bits it throws the
  // parameter refusal.
  uint16_t MemAddress() const;

  TCommandsSetup setup_;
  QTabWidget* pageControl_ = nullptr;
  std::array<KvC::TKvEdit*, 3> edC_{};
  std::array<QLabel*, 3> stC_{};
  std::array<KvC::TKvTrackBar*, 3> tbC_{};
  std::array<QLabel*, 3> stS_{};
  std::array<QProgressBar*, 3> pbS_{};
};

extern TFCommands* FCommands;
