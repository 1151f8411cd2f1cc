#pragma once
// The service program's one window: opens and closes the USB link, sends
// and reads raw blocks on the three pipe channels, times a loop of
// write-read pairs, sets the command time-out and opens the command
// console; everything it does goes to the protocol memo.
#include <QMainWindow>
#include <cstdint>
#include <string>

class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QLineEdit;
class QMenu;

namespace platform::qt {
class ServedLoop;
}

namespace pindrel {

class TKvEdit;
class TFServiceCommands;

constexpr size_t kRawBufferSize = 1024;
// Every command packet waits up to this long on the window's thread.
constexpr uint32_t kMaxCommandTimeOut = 60000;

class TFMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFMain(QWidget* parent = nullptr);
  ~TFMain() override;

  bool LinkOpen = false;
  int LastChannel = -1;
  uint8_t WriteBuffer[kRawBufferSize] = {};
  uint8_t ReadBuffer[kRawBufferSize] = {};

  void AddProtocol(const std::string& text);
  void BBOpenClick();
  void BBCloseClick();
  void EDCommandTimeOutEnterValue();
  void BBTestCommandsClick();
  void BBWriteClick();
  void BBReadClick();
  void BBTestCmd1Click();
  void MIClearClick();
  void MISaveClick();

  bool SwitchChannel(int index, bool read);
  bool WriteChannel(int index, int size);
  bool ReadChannel(int index, int size);

  // The chosen item of "Канал", -1 for none.
  int ChannelIndex() const;
  void SetChannelIndex(int index);

  // Called with each console before it is shown modally (tests answer it).
  static void (*ConsoleShown)(TFServiceCommands& console);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Guard(void (TFMain::*handler)());
  void SetLinkButtons(bool enabled);

  // The timing loop, while it runs on this thread; Esc or a close stops it,
  // and a close waits for the loop to end.
  platform::qt::ServedLoop* Loop = nullptr;
  bool CloseAfterLoop = false;

  QPushButton* BBOpen = nullptr;
  QPushButton* BBClose = nullptr;
  QPushButton* BBTestCmd1 = nullptr;
  QPushButton* BBTestCommands = nullptr;
  QPushButton* BBWrite = nullptr;
  QPushButton* BBRead = nullptr;
  TKvEdit* EDNumLoops = nullptr;
  TKvEdit* EDCommandTimeOut = nullptr;
  TKvEdit* EDNumBytes = nullptr;
  QLineEdit* EDWriteBuf = nullptr;
  QRadioButton* Channels[3] = {};
  QPlainTextEdit* MMProtocol = nullptr;
  QMenu* PMProtocol = nullptr;
};

extern TFMain* FMain;

// The program's entry after the application object exists.
int RunPindrel();

}  // namespace pindrel
