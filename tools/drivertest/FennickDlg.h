#pragma once
// The driver test tool's working window: link and pipe selection, raw and
// looped transfers, status reads and hand-composed command packets. Every
// control carries its resource name as objectName.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/QtBinding.h"

class QAbstractButton;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace platform::qt {
class ServedLoop;
}

namespace fennick {

class CUsbPacket;
class StatusThread;

// The largest buffer of a raw Write, Read or Write/Read. The byte numbers go
// up to 4000000000, and a system that promises memory it has not got grants
// such a buffer and then stops the program while the pattern is written into
// it; beyond this bound the tool reports the buffer as not allocated.
constexpr uint32_t kMaxRawBuffer = 64u << 20;

class CFennickDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CFennickDlg(QWidget* parent = nullptr);
  ~CFennickDlg() override;

  // Stops the status thread and closes the link before the window goes.
  void done(int result) override;

  // True while a status thread is reading.
  bool StatusThreadActive() const;

 private:
  struct NumericField {
    QLineEdit* edit;
    uint32_t* value;
    uint32_t minimum;
    uint32_t maximum;
  };

  void CreateControls();
  void OnCommand(QAbstractButton* button, void (CFennickDlg::*handler)());
  void OnExchangeCommand(QAbstractButton* button, void (CFennickDlg::*handler)());
  void UpdateControls();
  // save: controls to values with the range checks, false (after the box)
  // when one is refused; otherwise values to controls.
  bool UpdateData(bool save);
  void ShowOutput();
  void Box(const std::string& text);
  // The exchange's range refusal of a value: its box, and the edit focused.
  void RefuseValue(QLineEdit* edit, uint32_t minimum, uint32_t maximum);
  // Null after the failure box when the memory is not there.
  std::unique_ptr<uint8_t[]> Allocate(uint32_t count, const char* failure);

  void OnOpenUsb();
  void OnPipe1();
  void OnPipe2();
  void OnPipe3();
  // An I/O-control selection without buffers; false after the failure box.
  bool SelectPipe(uint32_t code, const char* failure);
  // Selects the pipe of `radio`; when that fails, the radio of the pipe in
  // force is checked again.
  void ChoosePipe(QRadioButton* radio);
  // Runs `pass` up to `passes` times, serving events between two; ends at
  // the first pass that returns false, on Esc or on a close of the dialog.
  void RunLoop(uint64_t passes, const std::function<bool()>& pass);
  void OnWrite();
  void OnRead();
  void OnWriteRead();
  void OnWriteData();
  void OnReadData();
  void OnUpdate();
  void OnAuto();
  void OnByCommand();
  void OnWritePort();
  void OnReadPort();
  void OnWriteMem();
  void OnReadMem();
  void OnStartScan();
  void OnAutomove();
  void OnReadInfo();
  void OnSendUserCommand();
  void OnCycleReadMem();
  void OnCycleBurnTest();
  void OnAbout();

  void StopStatusThread();
  void ShutDown();

  bool SendPacket(CUsbPacket& packet, bool first);
  void ShowHeader(const CUsbPacket& packet);
  // The box for response codes 1 to 100; true when shown.
  bool CodeErrorBox(const CUsbPacket& packet);
  void CodeBox(uint8_t code);
  bool AnswerFits(uint32_t expected);
  // Controller addresses are 16 bits: a transfer from the address field
  // must end at FFFF, or the controller takes the rest at address 0. False
  // after the box.
  bool FitsMemory(uint32_t count);
  // The pieces of the data field, at most maxBytes; false after the box
  // when one of them is no hexadecimal byte.
  bool ParseData(size_t maxBytes, std::vector<uint8_t>& parsed);
  // The first `count` bytes of the data field, zeros where it holds fewer;
  // false after the box as ParseData.
  bool DataBytes(size_t count, std::vector<uint8_t>& bytes);
  // False after the box of a packet that could not be sent or that the
  // controller refused: then the data were not written, or not read.
  bool WriteMemory(uint32_t count, const std::vector<uint8_t>& data);
  bool ReadMemory(uint32_t count, std::vector<uint8_t>& data);
  void SendWithoutPayload(uint8_t code);
  void AppendOutput(const std::string& text);
  void SetOutput(std::string text);

  // Dialog values.
  uint32_t writeCount_ = 0;
  uint32_t readCount_ = 0;
  uint32_t bytesWritten_ = 0;
  uint32_t bytesRead_ = 0;
  uint32_t iterations_ = 1;
  std::string data_;
  std::string output_;
  uint32_t writeDataCount_ = 0;
  uint32_t readDataCount_ = 0;
  int pipe_ = 0;        // 0 "Pipe 2", 1 "Pipe 3"
  int updateMode_ = 1;  // 0 "Auto", 1 "By command"
  uint32_t period_ = 1;
  std::string status_;
  uint32_t command_ = 0;
  uint32_t nextSize_ = 0;
  uint32_t numExpected_ = 0;
  uint32_t numData_ = 0;
  uint32_t address_ = 0;
  int packetType_ = 0;  // 0 "First Packet", 1 "Next Packet"

  bool open_ = false;
  // The radio of the pipe the driver has selected: a newly opened device
  // writes on its command pipe, "Pipe 2".
  QRadioButton* pipeInForce_ = nullptr;
  // The loop running on this thread, and the result of a close asked for
  // meanwhile.
  platform::qt::ServedLoop* loop_ = nullptr;
  std::optional<int> closeAfterLoop_;
  uint32_t writeCounter_ = 0;
  uint32_t writeReadCounter_ = 0;
  std::unique_ptr<StatusThread> statusThread_;
  platform::qt::WindowHandle window_;
  std::vector<NumericField> numericFields_;

  QLineEdit* writeCountEdit_ = nullptr;
  QLineEdit* readCountEdit_ = nullptr;
  QLineEdit* bytesWrittenEdit_ = nullptr;
  QLineEdit* bytesReadEdit_ = nullptr;
  QLineEdit* iterationsEdit_ = nullptr;
  QPlainTextEdit* dataEdit_ = nullptr;
  QPlainTextEdit* outputEdit_ = nullptr;
  QLineEdit* writeDataCountEdit_ = nullptr;
  QLineEdit* readDataCountEdit_ = nullptr;
  QRadioButton* pipe1_ = nullptr;
  QRadioButton* pipe2_ = nullptr;
  QRadioButton* pipe3_ = nullptr;
  QRadioButton* auto_ = nullptr;
  QRadioButton* byCommand_ = nullptr;
  QLineEdit* periodEdit_ = nullptr;
  QPlainTextEdit* statusEdit_ = nullptr;
  QLineEdit* commandEdit_ = nullptr;
  QLineEdit* nextSizeEdit_ = nullptr;
  QLineEdit* numExpectedEdit_ = nullptr;
  QLineEdit* numDataEdit_ = nullptr;
  QLineEdit* addressEdit_ = nullptr;
  QRadioButton* firstPacket_ = nullptr;
  QRadioButton* nextPacket_ = nullptr;
  QAbstractButton* openUsb_ = nullptr;
  QAbstractButton* update_ = nullptr;
  std::vector<QAbstractButton*> linkButtons_;
};

// The about box.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace fennick
