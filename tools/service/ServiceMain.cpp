/*
 * Runs the service program's main window, which opens the USB link, moves raw blocks over a chosen
 * channel, times a write and read loop and saves the protocol text. Handlers run through Guard,
 * which shows exceptions in a box. Raw transfers go straight to the driver library, past
 * TBasicCommand: WriteChannel and ReadChannel first call SwitchChannel, which remembers the chosen
 * pipe in LastChannel. Opening the link, the command console and the loop test set LastChannel
 * back to -1, so the next transfer selects its pipe again. While the loop test runs, Loop is set,
 * and a close request is put off until it ends.
 */
#include "tools/service/ServiceMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>
#include <limits>

#include "app/control/CommandsText.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/qt/ServedLoop.h"
#include "tools/service/OldControls.h"
#include "tools/service/ServiceCommands.h"
#include "tools/service/ServiceLink.h"

namespace pindrel {

TFMain* FMain = nullptr;
// When set, BBTestCommandsClick calls it instead of running the console modally. The console is
// deleted as soon as it returns, so the reference must not be kept.
void (*TFMain::ConsoleShown)(TFServiceCommands&) = nullptr;

namespace {

// Indexed like the Channels radio buttons, so the two orders must agree. SwitchChannel allows
// index 0 for reading only, and 1 and 2 for writing only.
constexpr uint32_t kChannelCodes[3] = {UIOC_SET_OUT_PIPE2, UIOC_SET_OUT_PIPE4, UIOC_SET_PIPE6};

void ErrorBox(const std::string& text) { platform::MessageBox(nullptr, text, "Error", platform::BoxIcon::Error); }

std::string HexLine(const uint8_t* bytes, size_t count) { return BytesToHex(bytes, count); }

QPushButton* BitButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QLatin1String(name));
  // Buttons start disabled: the constructor enables Open once the driver library is bound, and
  // SetLinkButtons the rest once the link is open.
  b->setEnabled(false);
  return b;
}

TKvEdit* NumberEdit(QWidget* parent, const char* name, const char* text) {
  auto* e = new TKvEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->SetTypeValue(KvC::tvDecimal);
  e->setText(QString::fromUtf8(text));
  e->DefaultValue = QString::fromUtf8(text);
  return e;
}

}  // namespace

TFMain::TFMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FMain"));
  setWindowTitle(QStringLiteral("Pindrel"));
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* top = new QHBoxLayout(central);
  auto* left = new QVBoxLayout;
  top->addLayout(left);

  auto* usb = new QGroupBox(QStringLiteral("USB"), central);
  auto* ul = new QHBoxLayout(usb);
  BBOpen = BitButton(usb, "BBOpen", "&Open");
  BBClose = BitButton(usb, "BBClose", "&Close");
  ul->addWidget(BBOpen);
  ul->addWidget(BBClose);
  left->addWidget(usb);

  auto* test = new QGroupBox(QString::fromUtf8("Тестирование комманд"), central);
  auto* tl = new QGridLayout(test);
  auto* title = new QLabel(QString::fromUtf8("Тестирование команды 1"), test);
  QFont underlined = title->font();
  underlined.setUnderline(true);
  title->setFont(underlined);
  tl->addWidget(title, 0, 0, 1, 2);
  tl->addWidget(new QLabel(QString::fromUtf8("Число циклов"), test), 1, 0);
  EDNumLoops = NumberEdit(test, "EDNumLoops", "1000");
  tl->addWidget(EDNumLoops, 1, 1);
  BBTestCmd1 = BitButton(test, "BBTestCmd1", "&Run");
  tl->addWidget(BBTestCmd1, 2, 1);
  BBTestCommands = BitButton(test, "BBTestCommands", "Test commands");
  tl->addWidget(BBTestCommands, 3, 0, 1, 2);
  tl->addWidget(new QLabel(QStringLiteral("Command time-out"), test), 4, 0);
  EDCommandTimeOut = NumberEdit(test, "EDCommandTimeOut", "100");
  tl->addWidget(EDCommandTimeOut, 4, 1);
  left->addWidget(test);

  auto* rw = new QGroupBox(QString::fromUtf8("Чтение/запись"), central);
  auto* rl = new QGridLayout(rw);
  auto* channel = new QGroupBox(QString::fromUtf8("Канал"), rw);
  channel->setObjectName(QStringLiteral("RGChannel"));
  auto* cl = new QVBoxLayout(channel);
  for (int i = 0; i < 3; ++i) {
    Channels[i] = new QRadioButton(QString::fromUtf8("Канал ") + QString::number(i + 1), channel);
    Channels[i]->setObjectName(QStringLiteral("RGChannel%1").arg(i));
    cl->addWidget(Channels[i]);
  }
  // The preset channel is a writing one, so Read is refused until the first channel is chosen.
  Channels[1]->setChecked(true);
  rl->addWidget(channel, 0, 0, 3, 1);
  rl->addWidget(new QLabel(QStringLiteral("Num bytes"), rw), 0, 1);
  EDNumBytes = NumberEdit(rw, "EDNumBytes", "32");
  rl->addWidget(EDNumBytes, 0, 2);
  BBWrite = BitButton(rw, "BBWrite", "&Write");
  BBRead = BitButton(rw, "BBRead", "&Read");
  rl->addWidget(BBWrite, 1, 1);
  rl->addWidget(BBRead, 1, 2);
  EDWriteBuf = new QLineEdit(rw);
  EDWriteBuf->setObjectName(QStringLiteral("EDWriteBuf"));
  // Tokens may be of any length; a length limit would cut the text silently.
  EDWriteBuf->setMaxLength(std::numeric_limits<int>::max());
  rl->addWidget(EDWriteBuf, 3, 0, 1, 3);
  left->addWidget(rw);
  left->addStretch(1);

  auto* protocol = new QGroupBox(QString::fromUtf8("Протокол"), central);
  auto* pl = new QVBoxLayout(protocol);
  MMProtocol = new QPlainTextEdit(protocol);
  MMProtocol->setObjectName(QStringLiteral("MMProtocol"));
  MMProtocol->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The custom policy makes the edit emit a signal instead of showing its standard menu, so that
  // PMProtocol can appear in its place.
  MMProtocol->setContextMenuPolicy(Qt::CustomContextMenu);
  PMProtocol = new QMenu(this);
  PMProtocol->setObjectName(QStringLiteral("PMProtocol"));
  QAction* clear = PMProtocol->addAction(QStringLiteral("&Clear"));
  clear->setObjectName(QStringLiteral("MIClear"));
  QAction* save = PMProtocol->addAction(QStringLiteral("Save"));
  save->setObjectName(QStringLiteral("MISave"));
  connect(MMProtocol, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PMProtocol->popup(MMProtocol->mapToGlobal(at)); });
  connect(clear, &QAction::triggered, this, [this] { Guard(&TFMain::MIClearClick); });
  connect(save, &QAction::triggered, this, [this] { Guard(&TFMain::MISaveClick); });
  pl->addWidget(MMProtocol);
  top->addWidget(protocol, 1);

  const std::pair<QPushButton*, void (TFMain::*)()> clicks[] = {
      {BBOpen, &TFMain::BBOpenClick},         {BBClose, &TFMain::BBCloseClick},
      {BBTestCmd1, &TFMain::BBTestCmd1Click}, {BBTestCommands, &TFMain::BBTestCommandsClick},
      {BBWrite, &TFMain::BBWriteClick},       {BBRead, &TFMain::BBReadClick}};
  // The lambda copies the handler pointer, because the clicks array is gone when the constructor
  // returns.
  for (auto [button, handler] : clicks)
    connect(button, &QPushButton::clicked, this, [this, handler] { Guard(handler); });
  EDCommandTimeOut->OnEnterValue = [this](KvC::TObject*) { Guard(&TFMain::EDCommandTimeOutEnterValue); };
  resize(720, 420);

  // The driver library's constructor loads it without binding its entries.
  TBulknDLL& dll = BulkDll();
  if (dll.Module()) dll.BindEntries();
  // Without a bound library Open stays disabled, and with it the other buttons, which wait for a
  // successful open.
  BBOpen->setEnabled(dll.IsBound());
}

TFMain::~TFMain() {
  BasicCommand().Close();
  // Clears the global only if it still points here, so that destroying one window does not drop
  // another's registration.
  if (FMain == this) FMain = nullptr;
}

void TFMain::closeEvent(QCloseEvent* event) {
  // Loop points to a local object of BBTestCmd1Click, which is still running below this call. The
  // close is therefore refused and noted, and that handler calls close() again when its loop is
  // over.
  if (Loop) {
    Loop->Stop();
    CloseAfterLoop = true;
    event->ignore();
    return;
  }
  BasicCommand().Close();
  QMainWindow::closeEvent(event);
}

void TFMain::Guard(void (TFMain::*handler)()) {
  // Exceptions must not cross the event loop: show them as the
  // application's exception box would.
  try {
    (this->*handler)();
  } catch (const std::exception& error) {
    ErrorBox(error.what());
  }
}

void TFMain::AddProtocol(const std::string& text) { MMProtocol->appendPlainText(QString::fromStdString(text)); }

void TFMain::SetLinkButtons(bool enabled) {
  // Open is not in the list and stays enabled while the link is open; BBOpenClick ignores such a
  // click through LinkOpen.
  for (QPushButton* b : {BBClose, BBWrite, BBRead, BBTestCmd1, BBTestCommands}) b->setEnabled(enabled);
}

void TFMain::BBOpenClick() {
  if (LinkOpen || !BasicCommand().Open()) return;
  LinkOpen = true;
  // A newly opened device starts on its own pipe, whatever was chosen before.
  LastChannel = -1;
  SetLinkButtons(true);
  AddProtocol("USB порт открыт");
}

void TFMain::BBCloseClick() {
  BasicCommand().Close();
  LinkOpen = false;
  SetLinkButtons(false);
  AddProtocol("USB порт закрыт");
}

void TFMain::EDCommandTimeOutEnterValue() {
  // A pasted sign slips past the key filter; 0 or a negative number taken as
  // unsigned, or a huge one, would hold the window's thread on a stalled
  // link for days.
  int value = 0;
  try {
    value = EDCommandTimeOut->GetValueInt();
  } catch (const platform::ConvertError&) {
    // Unreadable text becomes 0, which the range check refuses, so both cases share one way out.
    value = 0;
  }
  if (value < 1 || value > static_cast<int>(kMaxCommandTimeOut)) {
    // The edit shows the value in force again: the old edit raises this
    // handler at every leave, and a refused text left standing would bring
    // the box back each time.
    EDCommandTimeOut->setText(QString::number(ReadTimeOut.load()));
    ErrorBox("The command time-out is a number of milliseconds from 1 to " + std::to_string(kMaxCommandTimeOut) +
             ".");
    return;
  }
  // One edit sets both time-outs, and they apply to command packets and the status read. The raw
  // transfers of this window pass 0 as their time-out instead.
  WriteTimeOut = static_cast<uint32_t>(value);
  ReadTimeOut = static_cast<uint32_t>(value);
}

void TFMain::BBTestCommandsClick() {
  auto* console = new TFServiceCommands(BasicCommand(), this);
  FCommands = console;
  if (ConsoleShown) {
    ConsoleShown(*console);
  } else {
    console->exec();
  }
  // Deleted here and not left to the parent window, which would otherwise collect one console per
  // click until it closed.
  delete console;
  // The console's commands chose pipes of their own.
  LastChannel = -1;
}

int TFMain::ChannelIndex() const {
  for (int i = 0; i < 3; ++i)
    if (Channels[i]->isChecked()) return i;
  // With no channel chosen the click handlers do nothing.
  return -1;
}

void TFMain::SetChannelIndex(int index) {
  if (index >= 0 && index < 3) Channels[index]->setChecked(true);
}

bool TFMain::SwitchChannel(int index, bool read) {
  // The direction is checked before anything changes, so a refused channel leaves the pipe and
  // LastChannel as they were.
  if ((!read && index == 0) || (read && index != 0)) {
    AddProtocol("ERROR! Неверное значение канала!");
    return false;
  }
  // Skips the driver call when the pipe is already in force: after Open, a first write on index 1
  // selects it and a second one goes straight to the transfer.
  if (index == LastChannel) return true;
  LastChannel = index;
  AddProtocol("Включение канала " + std::to_string(index + 1));
  uint32_t returned = 0;
  if (!BulkDll().UsbIoControl()(kChannelCodes[index], nullptr, 0, nullptr, 0, &returned)) {
    ErrorBox("Невозможно переключить каналы!");
    // The pipe in force is unknown now: the next transfer tries again. The
    // block must not go out on it: after Open that is the command pipe,
    // where raw data would be executed as a command.
    LastChannel = -1;
    AddProtocol(read ? "ERROR! Ошибка чтения!" : "ERROR! Ошибка записи!");
    return false;
  }
  return true;
}

// The size must already lie between 0 and kRawBufferSize: BBWriteClick checks it, and nothing here
// does. ReadChannel has the same precondition.
bool TFMain::WriteChannel(int index, int size) {
  if (!LinkOpen || !BulkDll().IsBound()) {
    ErrorBox("USB not opened!");
    return false;
  }
  if (!SwitchChannel(index, false)) return false;
  AddProtocol("Запись: " + HexLine(WriteBuffer, static_cast<size_t>(size)));
  uint32_t written = 0;
  if (!BulkDll().WriteUsb()(WriteBuffer, static_cast<uint32_t>(size), &written, 0)) {
    AddProtocol("ERROR! Ошибка записи!");
    return false;
  }
  // A short write is reported as a failure, although the written part has already left for the
  // device.
  if (written != static_cast<uint32_t>(size)) {
    AddProtocol("WARNING! Буфер не записан полностью!");
    return false;
  }
  AddProtocol("Запись произведена успешно!");
  return true;
}

bool TFMain::ReadChannel(int index, int size) {
  if (!LinkOpen || !BulkDll().IsBound()) {
    ErrorBox("USB not opened!");
    return false;
  }
  if (!SwitchChannel(index, true)) return false;
  AddProtocol("Чтение...");
  uint32_t read = 0;
  if (!BulkDll().ReadUsb()(ReadBuffer, static_cast<uint32_t>(size), &read, 0)) {
    AddProtocol("ERROR! Ошибка чтения!");
    return false;
  }
  // Caps the reported count at the requested size, so that the hex dump stays within what was
  // asked for. With 32 requested, a count of 40 is treated as 32.
  read = std::min<uint32_t>(read, static_cast<uint32_t>(size));
  AddProtocol("Буфер: " + HexLine(ReadBuffer, read));
  // Tested after the dump, so a partial block is shown before it is reported as incomplete.
  if (read != static_cast<uint32_t>(size)) {
    AddProtocol("WARNING! Буфер не прочитан полностью!");
    return false;
  }
  AddProtocol("Чтение произведено успешно!");
  return true;
}

void TFMain::BBWriteClick() {
  // Text that is not a number throws ConvertError; it is not caught here but left to Guard.
  const int size = EDNumBytes->GetValueInt();
  // The buffers hold 1024 bytes; a larger transfer would read past them.
  if (size < 0 || size > static_cast<int>(kRawBufferSize)) {
    ErrorBox(WriteSizeText(kRawBufferSize));
    return;
  }
  // UTF-8, so that a refused token is named as it was typed.
  const QByteArray text = EDWriteBuf->text().toUtf8();
  size_t parsed = 0;
  try {
    // The whole text is parsed, whatever the size asked for. Bytes typed beyond that size are
    // parsed too but not sent.
    parsed = ParseHexBytes(std::string_view(text.constData(), text.size()), WriteBuffer, kRawBufferSize);
  } catch (const platform::ConvertError& error) {
    // Refused as the console refuses its memory input.
    ErrorBox(std::string(kParameterBoxText) + "\n" + error.what());
    return;
  }
  // Fills up to the requested size, since the buffer still holds earlier data: three bytes typed
  // with a size of 32 leave 29 to zero. With at least as many bytes typed as asked for, the loop
  // does nothing.
  for (size_t i = parsed; i < static_cast<size_t>(size); ++i) WriteBuffer[i] = 0;
  const int channel = ChannelIndex();
  if (channel >= 0) WriteChannel(channel, size);
}

void TFMain::BBReadClick() {
  const int size = EDNumBytes->GetValueInt();
  if (size < 0 || size > static_cast<int>(kRawBufferSize)) {
    ErrorBox(ReadSizeText(kRawBufferSize));
    return;
  }
  const int channel = ChannelIndex();
  if (channel >= 0) ReadChannel(channel, size);
}

void TFMain::BBTestCmd1Click() {
  const int loops = EDNumLoops->GetValueInt();
  // Overwrites the shared write buffer with 1 to 32. BBWriteClick fills the buffer anew for each
  // write, so nothing there depends on the old content.
  for (uint8_t i = 0; i < 32; ++i) WriteBuffer[i] = static_cast<uint8_t>(i + 1);
  AddProtocol("Начало цикла зиписи чтения!");
  const uint32_t start = platform::GetTickCount();
  int completed = 0;
  const TBulknDLL& dll = BulkDll();
  if (dll.IsBound()) {
    // A large count would hold the window for as long as it takes: between
    // two passes Esc or the window's close can end it.
    platform::qt::ServedLoop loop;
    Loop = &loop;
    // A count of 0 or less runs no pass. The first failing call ends the loop without a box, and
    // the completed count in the protocol shows how far it came.
    for (int pass = 0; pass < loops && !loop.Stopping(); ++pass) {
      uint32_t count = 0;
      if (!dll.UsbIoControl()(UIOC_SET_OUT_PIPE4, nullptr, 0, nullptr, 0, &count)) break;
      if (!dll.WriteUsb()(WriteBuffer, 32, &count, 0)) break;
      // Writing and reading use different pipes, so both are selected anew in each pass.
      if (!dll.UsbIoControl()(UIOC_SET_OUT_PIPE2, nullptr, 0, nullptr, 0, &count)) break;
      if (!dll.ReadUsb()(ReadBuffer, 32, &count, 0)) break;
      ++completed;
      // Events are handled here, so closeEvent can run inside this call and stop the loop before
      // the next pass.
      loop.Serve();
    }
    // Must be cleared before the local object goes out of scope, or a later closeEvent would use a
    // dead pointer.
    Loop = nullptr;
  }
  const uint32_t end = platform::GetTickCount();
  // The loop chose pipes of its own, and may have stopped between two.
  LastChannel = -1;
  AddProtocol("Конец цикла зиписи чтения!");
  AddProtocol("Было произведено циклов - " + std::to_string(completed));
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFB to 5 gives
  // 10.
  AddProtocol("Общее время, мс - " + std::to_string(end - start));
  // Carries out the close that closeEvent put off. Loop is null by now, so this time the event is
  // accepted.
  if (CloseAfterLoop) {
    CloseAfterLoop = false;
    close();
  }
}

void TFMain::MIClearClick() { MMProtocol->clear(); }

void TFMain::MISaveClick() {
  std::string bytes;
  const QStringList lines = MMProtocol->toPlainText().split(QLatin1Char('\n'));
  // Splitting an empty text gives one empty line, which would put a lone line break into the file.
  // Otherwise each line gets its own ending: "a" and "b" become "a\r\nb\r\n".
  if (!MMProtocol->toPlainText().isEmpty()) {
    for (const QString& line : lines) {
      bytes += platform::Utf8ToCp1251(line.toStdString());
      bytes += "\r\n";
    }
  }
  platform::AtomicFile file;
  // Commit comes last and is reached only if opening and writing succeeded. A failure in any of
  // the three throws, and Guard shows the text.
  if (!file.Open("protocol.txt") || !file.Write(bytes.data(), bytes.size()) || !file.Commit())
    throw std::runtime_error("Cannot create file \"protocol.txt\"");
}

int RunPindrel() {
  // A QApplication must exist before this call. The window lives on the stack, so its destructor
  // closes the link and clears FMain when the event loop has ended.
  TFMain window;
  FMain = &window;
  window.show();
  return QApplication::exec();
}

}  // namespace pindrel
