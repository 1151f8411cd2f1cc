/*
 * Runs the test tool's main window: it takes the typed values, turns them into raw driver calls or
 * command packets and shows what came back. Many buttons go through an exchange that copies the
 * fields into members, runs the handler on those members and copies them back; the others leave
 * typed text alone. Packet commands check their sizes first, then build a CUsbPacket, send it and
 * add the answer to output_. Long tests run inside RunLoop, which lets the window be closed
 * between passes. At the end the status thread is stopped before the device is closed.
 */
#include "tools/drivertest/FennickDlg.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "device/KelvoInterfaces.h"
#include "platform/Codepage.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"
#include "platform/qt/ServedLoop.h"
#include "tools/drivertest/BulkDriver.h"
#include "tools/drivertest/HexText.h"
#include "tools/drivertest/StatusThread.h"
#include "tools/drivertest/UsbPacket.h"

namespace fennick {

namespace {

// These values go into the command byte of a packet. The user command is not tied to them: it
// sends whatever the Command field holds, 0 to 255.
constexpr uint8_t WRITE_PORT = 1;
constexpr uint8_t READ_PORT = 2;
constexpr uint8_t WRITE_MEM = 3;
constexpr uint8_t READ_MEM = 4;
constexpr uint8_t START_SCAN = 5;
constexpr uint8_t AUTO_MOVE = 6;
constexpr uint8_t MICRO_INFO = 0;

// Counts characters of the text, not bytes. Written as two digits and a space, 333 bytes take 999
// characters and just fit.
constexpr uint32_t kMaxDataChars = 1000;
constexpr uint32_t kMaxOutputChars = 400000;
// Upper limit of both raw count fields and the size OnWriteData asks for its buffer, so a count
// from the field does not reach past that size. Raise them together.
constexpr uint32_t kRawDataBuffer = 400000;
constexpr uint32_t kMaxReadPorts = 25;
// A memory write goes out as a first packet with 23 bytes and one more
// packet, which must itself stay within the largest packet.
constexpr uint32_t kFirstPacketMemBytes = 23;
// The second packet holds its header, 4 bytes of count and address, and the data. Taking header
// and 4 from kLargestPacket leaves the room for data, and the 23 bytes of the first packet come on
// top.
constexpr uint32_t kMaxWriteMemBytes = kFirstPacketMemBytes + kLargestPacket - kPacketHeaderSize - 4;
constexpr int kCycleReadMemPasses = 100;
constexpr int kBurnTestPasses = 200;

const char* const kCaption = "Fennick";
const char* const kPastEndOfMemory = "Address + Num of data pass the end of memory (FFFF)";

// Edits hold line feeds where the dialog's texts hold "\r\n".
QString ToWidgetText(const std::string& text) {
  QString result = QString::fromStdString(text);
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

// Accepts plain decimal digits with blanks around them; a sign, a hex digit or an empty field is
// refused. Ten digits give at most 9999999999, which fits 64 bits, so 4294967296 is parsed
// correctly and then refused by the caller's range check instead of wrapping to 0.
bool ParseUnsigned(const QString& text, uint64_t& value) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > 10) return false;
  value = 0;
  for (QChar c : trimmed) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    value = value * 10 + static_cast<uint64_t>(c.unicode() - '0');
  }
  return true;
}

// Low byte first: 0x1234 is appended as 34 12. Higher bits of the value are dropped, so callers
// must have checked the range.
void PutUint16(std::vector<uint8_t>& bytes, uint32_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The packet keeps a pointer into the vector, not a copy. The vector must outlive the send and
// must not be resized in between.
void SetPayload(CUsbPacket& packet, const std::vector<uint8_t>& payload) {
  packet.payload = payload.data();
  packet.payloadLength = static_cast<uint32_t>(payload.size());
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit would then
  // click one of them and start a transfer.
  button->setAutoDefault(false);
  return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, bool readOnly = false) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setReadOnly(readOnly);
  edit->setMaximumWidth(110);
  return edit;
}

QPlainTextEdit* MakeText(QWidget* parent, const char* name, bool readOnly) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setReadOnly(readOnly);
  // A fixed-width font keeps the columns of the hex dumps in line.
  edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return edit;
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& text) {
  auto* radio = new QRadioButton(text, parent);
  radio->setObjectName(QLatin1String(name));
  return radio;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, QWidget* buddy = nullptr) {
  auto* label = new QLabel(text, parent);
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

}  // namespace

// The order matters: the controls must exist before numericFields_ stores pointers to them, and
// the table must be filled before UpdateData(false) shows the members' initial values.
// UpdateControls comes last because it reads the radio buttons set there.
CFennickDlg::CFennickDlg(QWidget* parent) : QDialog(parent), window_(this) {
  setWindowTitle(QStringLiteral("Pindrel"));
  const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  setWindowIcon(icon);
  CreateControls();

  // The original's system menu entry; here the dialog's context menu.
  auto* about = new QAction(QStringLiteral("&О Fennick..."), this);
  about->setObjectName(QStringLiteral("IDM_ABOUTBOX"));
  connect(about, &QAction::triggered, this, [this] {
    OnAbout();
    UpdateControls();
  });
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);

  // Ties each edit to its member and its inclusive range. UpdateData walks this table in both
  // directions, so a new numeric field needs an entry here to be shown and taken. The order is
  // also the order in which bad values are reported.
  numericFields_ = {
      {writeCountEdit_, &writeCount_, 0, 4000000000u},
      {readCountEdit_, &readCount_, 0, 4000000000u},
      {iterationsEdit_, &iterations_, 0, UINT32_MAX},
      {writeDataCountEdit_, &writeDataCount_, 0, kRawDataBuffer},
      {readDataCountEdit_, &readDataCount_, 0, kRawDataBuffer},
      {periodEdit_, &period_, 0, UINT32_MAX},
      {commandEdit_, &command_, 0, 255},
      {nextSizeEdit_, &nextSize_, 0, 65544},
      {numExpectedEdit_, &numExpected_, 0, 65537},
      {numDataEdit_, &numData_, 0, 65535},
      {addressEdit_, &address_, 0, 65535},
  };
  UpdateData(false);
  // ChoosePipe falls back to this radio when a selection fails, so it must be set before the first
  // click.
  pipeInForce_ = pipe2_;
  UpdateControls();
}

// done has normally shut everything down already; a second ShutDown finds no thread and no open
// device and does nothing.
CFennickDlg::~CFennickDlg() { ShutDown(); }

// QDialog's accept and reject both end here, so the Close button and Escape take the same way out.
// While a loop runs, the close is put off: the loop is told to stop, the result is remembered and
// RunLoop calls done again once its last pass has returned.
void CFennickDlg::done(int result) {
  if (loop_ != nullptr) {
    // The loop's handler is still on the stack: it ends the dialog itself.
    loop_->Stop();
    closeAfterLoop_ = result;
    return;
  }
  ShutDown();
  QDialog::done(result);
}

// Runs the pass up to the given number of times and stops early when it returns false or when
// Serve reports a stop. With zero passes nothing is run, but a pending close is still checked.
void CFennickDlg::RunLoop(uint64_t passes, const std::function<bool()>& pass) {
  platform::qt::ServedLoop loop;
  loop_ = &loop;
  for (uint64_t completed = 0; completed < passes; ++completed) {
    if (!pass()) break;
    // Events are served between passes, not after the last one: three passes give pass, serve,
    // pass, serve, pass.
    if (completed + 1 < passes && !loop.Serve()) break;
  }
  // Must be cleared before done is called below; otherwise done would take the loop as still
  // running and put the close off again.
  loop_ = nullptr;
  if (closeAfterLoop_) {
    const int result = *closeAfterLoop_;
    // The stored result is copied and cleared first, so the request is used up once.
    closeAfterLoop_.reset();
    done(result);
  }
}

// The thread goes first because it reads through the same driver entries; closing the device under
// it would cut into a running read. Clearing open_ makes a repeated call harmless to the driver,
// as CloseUsb is not called twice for one opening.
void CFennickDlg::ShutDown() {
  StopStatusThread();
  if (open_) {
    if (Bulk.CloseUsb != nullptr) Bulk.CloseUsb();
    open_ = false;
  }
}

void CFennickDlg::CreateControls() {
  auto* top = new QHBoxLayout(this);

  // Data field, the left Write and Read, and the output.
  auto* dataColumn = new QVBoxLayout;
  dataEdit_ = MakeText(this, "IDC_DATA", false);
  dataColumn->addWidget(MakeLabel(this, QStringLiteral("8. Data field of command . Put data in HEX format."), dataEdit_));
  dataColumn->addWidget(dataEdit_);
  auto* rawData = new QGridLayout;
  auto* writeData = MakeButton(this, "IDC_WRITE_DATA", QStringLiteral("Write"));
  writeDataCountEdit_ = MakeEdit(this, "IDC_WRITE_DATA_COUNT");
  auto* readData = MakeButton(this, "IDC_READ_DATA", QStringLiteral("Read"));
  readDataCountEdit_ = MakeEdit(this, "IDC_READ_DATA_COUNT");
  rawData->addWidget(writeData, 0, 0);
  rawData->addWidget(MakeLabel(this, QStringLiteral("Num byte:"), writeDataCountEdit_), 0, 1);
  rawData->addWidget(writeDataCountEdit_, 0, 2);
  rawData->addWidget(readData, 1, 0);
  rawData->addWidget(MakeLabel(this, QStringLiteral("Num byte:"), readDataCountEdit_), 1, 1);
  rawData->addWidget(readDataCountEdit_, 1, 2);
  dataColumn->addLayout(rawData);
  outputEdit_ = MakeText(this, "IDC_OUTPUT", true);
  dataColumn->addWidget(outputEdit_, 1);
  top->addLayout(dataColumn, 2);

  // Link, pipes, raw transfers and status.
  auto* linkColumn = new QVBoxLayout;
  openUsb_ = MakeButton(this, "IDC_OPEN_USB", QStringLiteral("Open USB"));
  linkColumn->addWidget(openUsb_);
  pipe1_ = MakeRadio(this, "IDC_PIPE1", QStringLiteral("Pipe 1"));
  pipe2_ = MakeRadio(this, "IDC_PIPE2", QStringLiteral("Pipe 2"));
  pipe3_ = MakeRadio(this, "IDC_PIPE3", QStringLiteral("Pipe 3"));
  // The pipe radios share the dialog as parent and are made exclusive by this group. The update
  // mode and packet type pairs need none, since each pair has its own group box as parent.
  auto* pipes = new QButtonGroup(this);
  auto* pipeRow = new QHBoxLayout;
  for (QRadioButton* pipe : {pipe1_, pipe2_, pipe3_}) {
    pipes->addButton(pipe);
    pipeRow->addWidget(pipe);
  }
  linkColumn->addLayout(pipeRow);

  auto* raw = new QGridLayout;
  auto* write = MakeButton(this, "IDC_WRITE", QStringLiteral("Write"));
  auto* read = MakeButton(this, "IDC_READ", QStringLiteral("Read"));
  auto* writeRead = MakeButton(this, "IDC_WRITE_READ", QStringLiteral("Write/Read"));
  writeCountEdit_ = MakeEdit(this, "IDC_WRITE_COUNT");
  readCountEdit_ = MakeEdit(this, "IDC_READ_COUNT");
  iterationsEdit_ = MakeEdit(this, "IDC_ITERATIONS");
  bytesWrittenEdit_ = MakeEdit(this, "IDC_BYTES_WRITTEN", true);
  bytesReadEdit_ = MakeEdit(this, "IDC_BYTES_READ", true);
  raw->addWidget(write, 0, 0);
  raw->addWidget(MakeLabel(this, QStringLiteral("Byte number:"), writeCountEdit_), 0, 1);
  raw->addWidget(writeCountEdit_, 0, 2);
  raw->addWidget(read, 1, 0);
  raw->addWidget(MakeLabel(this, QStringLiteral("Byte number:"), readCountEdit_), 1, 1);
  raw->addWidget(readCountEdit_, 1, 2);
  raw->addWidget(writeRead, 2, 0);
  raw->addWidget(MakeLabel(this, QStringLiteral("Iterations:"), iterationsEdit_), 2, 1);
  raw->addWidget(iterationsEdit_, 2, 2);
  raw->addWidget(MakeLabel(this, QStringLiteral("Byte written:"), bytesWrittenEdit_), 3, 1);
  raw->addWidget(bytesWrittenEdit_, 3, 2);
  raw->addWidget(MakeLabel(this, QStringLiteral("Byte read:"), bytesReadEdit_), 4, 1);
  raw->addWidget(bytesReadEdit_, 4, 2);
  linkColumn->addLayout(raw);

  auto* updateMode = new QGroupBox(QStringLiteral("Update mode :"), this);
  auto* updateLayout = new QGridLayout(updateMode);
  auto_ = MakeRadio(updateMode, "IDC_AUTO", QStringLiteral("Auto"));
  byCommand_ = MakeRadio(updateMode, "IDC_BY_COMMAND", QStringLiteral("By command"));
  periodEdit_ = MakeEdit(updateMode, "IDC_PERIOD");
  update_ = MakeButton(updateMode, "IDC_UPDATE", QStringLiteral("Update"));
  updateLayout->addWidget(auto_, 0, 0);
  updateLayout->addWidget(byCommand_, 1, 0);
  updateLayout->addWidget(MakeLabel(updateMode, QStringLiteral("Period (ms):"), periodEdit_), 0, 1);
  updateLayout->addWidget(periodEdit_, 0, 2);
  updateLayout->addWidget(update_, 1, 2);
  linkColumn->addWidget(updateMode);
  statusEdit_ = MakeText(this, "IDC_STATUS", true);
  linkColumn->addWidget(MakeLabel(this, QStringLiteral("Status :"), statusEdit_));
  linkColumn->addWidget(statusEdit_, 1);
  top->addLayout(linkColumn, 1);

  // The command composer.
  auto* commandColumn = new QVBoxLayout;
  auto* fields = new QGridLayout;
  commandEdit_ = MakeEdit(this, "IDC_COMMAND");
  nextSizeEdit_ = MakeEdit(this, "IDC_NEXT_SIZE");
  numExpectedEdit_ = MakeEdit(this, "IDC_NUM_EXPECTED");
  numDataEdit_ = MakeEdit(this, "IDC_NUM_DATA");
  addressEdit_ = MakeEdit(this, "IDC_ADDRESS");
  // The numbers in these captions, with 6 on the packet type box and 8 on the data field, are
  // referred to by the hints beside the command buttons. Renumbering one means changing the other.
  const std::pair<const char*, QLineEdit*> fieldRows[] = {
      {"1. Command :", commandEdit_},         {"2. Size of next pack :", nextSizeEdit_},
      {"3. Num expected :", numExpectedEdit_}, {"4. Num of data :", numDataEdit_},
      {"5. Address :", addressEdit_},
  };
  int row = 0;
  for (const auto& [label, edit] : fieldRows) {
    fields->addWidget(MakeLabel(this, QString::fromUtf8(label), edit), row, 0);
    fields->addWidget(edit, row++, 1);
  }
  commandColumn->addLayout(fields);
  auto* packetType = new QGroupBox(QStringLiteral("6. Packet type"), this);
  auto* packetLayout = new QHBoxLayout(packetType);
  firstPacket_ = MakeRadio(packetType, "IDC_FIRST_PACKET", QStringLiteral("First Packet"));
  nextPacket_ = MakeRadio(packetType, "IDC_NEXT_PACKET", QStringLiteral("Next Packet"));
  packetLayout->addWidget(firstPacket_);
  packetLayout->addWidget(nextPacket_);
  commandColumn->addWidget(packetType);

  auto* sendUser = MakeButton(this, "IDC_SEND_USER_COMMAND", QStringLiteral("Send user command"));
  auto* writePort = MakeButton(this, "IDC_WRITE_PORT", QStringLiteral("Write PORT"));
  auto* readPort = MakeButton(this, "IDC_READ_PORT", QStringLiteral("Read PORT"));
  auto* writeMem = MakeButton(this, "IDC_WRITE_MEM", QStringLiteral("Write mem"));
  auto* readMem = MakeButton(this, "IDC_READ_MEM", QStringLiteral("Read mem"));
  auto* startScan = MakeButton(this, "IDC_START_SCAN", QStringLiteral("Start scan"));
  auto* automove = MakeButton(this, "IDC_AUTOMOVE", QStringLiteral("Automove"));
  auto* readInfo = MakeButton(this, "IDC_READ_INFO", QStringLiteral("Read INFO"));
  auto* burnTest = MakeButton(this, "IDC_CYCLE_BURN_TEST", QStringLiteral("Cycle Burn Test"));
  auto* cycleReadMem = MakeButton(this, "IDC_CYCLE_READ_MEM", QStringLiteral("Cycle Read mem"));
  auto* commands = new QGridLayout;
  // The figures tell which numbered fields a command uses: "4,8" beside Read PORT means the number
  // of data and the data field. An empty hint stands where no fields are listed.
  const std::pair<QPushButton*, const char*> commandRows[] = {
      {sendUser, ""},         {writePort, "3,4,8"}, {readPort, "4,8"}, {writeMem, "3,4,5,8"},
      {readMem, "4,5"},       {startScan, ""},      {automove, ""},    {readInfo, "4"},
      {burnTest, ""},         {cycleReadMem, ""},
  };
  row = 0;
  for (const auto& [button, uses] : commandRows) {
    commands->addWidget(button, row, 0);
    commands->addWidget(MakeLabel(this, QString::fromUtf8(uses)), row++, 1);
  }
  commandColumn->addLayout(commands);
  commandColumn->addStretch(1);
  auto* close = MakeButton(this, "IDOK", QStringLiteral("Close"));
  commandColumn->addWidget(close);
  top->addLayout(commandColumn, 1);

  // UpdateControls enables these while the device is open and disables them otherwise. Update is
  // handled apart because it also depends on the update mode.
  linkButtons_ = {read, write, writeRead, sendUser, writePort, readPort, writeMem, readMem, startScan, automove,
                  readInfo};
  pipe1_->setEnabled(false);

  // OnCommand is for handlers that must not touch the typed values, OnExchangeCommand for those
  // that work on them. A handler wired with OnCommand sees the members as the last exchange left
  // them.
  OnCommand(openUsb_, &CFennickDlg::OnOpenUsb);
  OnCommand(pipe1_, &CFennickDlg::OnPipe1);
  OnCommand(pipe2_, &CFennickDlg::OnPipe2);
  OnCommand(pipe3_, &CFennickDlg::OnPipe3);
  OnExchangeCommand(write, &CFennickDlg::OnWrite);
  OnExchangeCommand(read, &CFennickDlg::OnRead);
  OnExchangeCommand(writeRead, &CFennickDlg::OnWriteRead);
  OnExchangeCommand(writeData, &CFennickDlg::OnWriteData);
  OnExchangeCommand(readData, &CFennickDlg::OnReadData);
  OnExchangeCommand(update_, &CFennickDlg::OnUpdate);
  OnCommand(auto_, &CFennickDlg::OnAuto);
  OnCommand(byCommand_, &CFennickDlg::OnByCommand);
  OnExchangeCommand(sendUser, &CFennickDlg::OnSendUserCommand);
  OnExchangeCommand(writePort, &CFennickDlg::OnWritePort);
  OnExchangeCommand(readPort, &CFennickDlg::OnReadPort);
  OnExchangeCommand(writeMem, &CFennickDlg::OnWriteMem);
  OnExchangeCommand(readMem, &CFennickDlg::OnReadMem);
  OnCommand(startScan, &CFennickDlg::OnStartScan);
  OnCommand(automove, &CFennickDlg::OnAutomove);
  OnExchangeCommand(readInfo, &CFennickDlg::OnReadInfo);
  OnExchangeCommand(burnTest, &CFennickDlg::OnCycleBurnTest);
  OnExchangeCommand(cycleReadMem, &CFennickDlg::OnCycleReadMem);
  // accept leads to done, so closing with this button during a test waits for the current pass as
  // any other way of closing does.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // Radio buttons change the enabled states without a handler of their own.
  for (QRadioButton* radio : {firstPacket_, nextPacket_}) {
    connect(radio, &QRadioButton::clicked, this, [this] { UpdateControls(); });
  }
}

// Connects clicked, which Qt emits for user clicks and click() but not for setChecked. Radio
// buttons can therefore be set from code without running their handlers.
void CFennickDlg::OnCommand(QAbstractButton* button, void (CFennickDlg::*handler)()) {
  connect(button, &QAbstractButton::clicked, this, [this, handler] {
    (this->*handler)();
    // Runs after the handler because it may have changed open_ or the mode on which the enabled
    // states depend.
    UpdateControls();
  });
}

// Takes the dialog values (a refused value ends the command), runs the
// handler and writes the values back.
void CFennickDlg::OnExchangeCommand(QAbstractButton* button, void (CFennickDlg::*handler)()) {
  connect(button, &QAbstractButton::clicked, this, [this, handler] {
    // UpdateData has already shown its box and set the focus when it returns false, so nothing
    // more is said here. The fields are not written back then, which leaves the refused text in
    // place for correction.
    if (UpdateData(true)) {
      (this->*handler)();
      UpdateData(false);
    }
    // Also runs after a refusal, since a radio button may have changed before the click.
    UpdateControls();
  });
}

// Derives the enabled states from open_ and the By command radio. Once the device is open, the
// Open button stays disabled for the rest of the dialog, as the device is closed in ShutDown.
void CFennickDlg::UpdateControls() {
  const bool byCommand = byCommand_->isChecked();
  openUsb_->setEnabled(!open_);
  for (QAbstractButton* button : linkButtons_) button->setEnabled(open_);
  update_->setEnabled(open_ && byCommand);
  periodEdit_->setEnabled(byCommand);
  pipe1_->setEnabled(false);
}

// With save false the members go to the widgets; with save true the widgets go to the members. The
// result is false when a value was refused, and then no member has been changed.
bool CFennickDlg::UpdateData(bool save) {
  if (!save) {
    for (const NumericField& field : numericFields_) field.edit->setText(QString::number(*field.value));
    bytesWrittenEdit_->setText(QString::number(bytesWritten_));
    bytesReadEdit_->setText(QString::number(bytesRead_));
    dataEdit_->setPlainText(ToWidgetText(data_));
    ShowOutput();
    statusEdit_->setPlainText(ToWidgetText(status_));
    (pipe_ == 0 ? pipe2_ : pipe3_)->setChecked(true);
    (updateMode_ == 0 ? auto_ : byCommand_)->setChecked(true);
    (packetType_ == 0 ? firstPacket_ : nextPacket_)->setChecked(true);
    return true;
  }

  // Values are collected here and stored after the last check. If the fifth field is bad, the
  // first four keep their old members too, so a command cannot run on a mixture of old and new
  // values.
  std::vector<uint32_t> values;
  for (const NumericField& field : numericFields_) {
    uint64_t value = 0;
    // The comparison is made in 64 bits, before the cast: 4294967296 is refused rather than taken
    // as 0.
    if (!ParseUnsigned(field.edit->text(), value) || value < field.minimum || value > field.maximum) {
      RefuseValue(field.edit, field.minimum, field.maximum);
      return false;
    }
    values.push_back(static_cast<uint32_t>(value));
  }
  const QString data = dataEdit_->toPlainText();
  if (static_cast<uint32_t>(data.size()) > kMaxDataChars) {
    Box("Please enter no more than " + std::to_string(kMaxDataChars) + " characters.");
    dataEdit_->setFocus();
    return false;
  }
  // Nothing can be refused from here on. values has the same order and length as numericFields_,
  // so the index pairs them.
  for (size_t i = 0; i < numericFields_.size(); ++i) *numericFields_[i].value = values[i];
  data_ = data.toStdString();
  // Each radio choice is kept as 0 or 1, the same coding the branch above uses to check the
  // buttons again.
  pipe_ = pipe3_->isChecked() ? 1 : 0;
  updateMode_ = auto_->isChecked() ? 0 : 1;
  packetType_ = nextPacket_->isChecked() ? 1 : 0;
  return true;
}

void CFennickDlg::ShowOutput() {
  outputEdit_->setPlainText(ToWidgetText(output_));
  // Setting the whole text puts the view back at its top; moving the bar to its maximum brings the
  // newest answer into view.
  outputEdit_->verticalScrollBar()->setValue(outputEdit_->verticalScrollBar()->maximum());
}

// Changes output_, not the widget. The text appears with the next UpdateData(false) or ShowOutput,
// so answers gathered inside a RunLoop show up when the command has finished.
void CFennickDlg::AppendOutput(const std::string& text) { SetOutput(output_ + text); }

// The output is read-only and grows with every answer shown: it keeps its
// newest characters within its limit.
void CFennickDlg::SetOutput(std::string text) {
  // Cuts from the front: 400010 characters lose their first 10.
  if (text.size() > kMaxOutputChars) text.erase(0, text.size() - kMaxOutputChars);
  output_ = std::move(text);
}

void CFennickDlg::Box(const std::string& text) {
  platform::MessageBox(window_.Handle(), text, kCaption, platform::BoxIcon::Warning, platform::BoxButtons::OK);
}

void CFennickDlg::RefuseValue(QLineEdit* edit, uint32_t minimum, uint32_t maximum) {
  Box("Please enter an integer between " + std::to_string(minimum) + " and " + std::to_string(maximum) + ".");
  edit->setFocus();
  edit->selectAll();
}

void CFennickDlg::OnOpenUsb() {
  // A result of 0 means the device did not open. The click then ends without a box, and the button
  // stays enabled for another try.
  if (open_ || Bulk.OpenUsb() == 0) return;
  open_ = true;
  // The device has opened on its command pipe, whatever the radio shows.
  pipeInForce_ = pipe2_;
  // Pipe 2 is in force after opening and needs no call. If selecting pipe 3 fails, ChoosePipe sets
  // the radio back to pipe 2, which is why pipeInForce_ is assigned first.
  if (pipe3_->isChecked()) ChoosePipe(pipe3_);
}

// Sends a control code that carries no data in either direction; returned is there because the
// call takes a place for the byte count. A failure is reported with the caller's text, so the box
// names the code that failed.
bool CFennickDlg::SelectPipe(uint32_t code, const char* failure) {
  uint32_t returned = 0;
  if (Bulk.UsbIoControl(code, nullptr, 0, nullptr, 0, &returned)) return true;
  Box(failure);
  return false;
}

// Selects the pipe in the driver and keeps the radio buttons in step with it. The numbers on the
// buttons are not those in the codes: Pipe 1 sends UIOC_SET_OUT_PIPE2, Pipe 2 sends
// UIOC_SET_OUT_PIPE4 and Pipe 3 sends UIOC_SET_PIPE6.
void CFennickDlg::ChoosePipe(QRadioButton* radio) {
  bool selected = false;
  if (radio == pipe1_) {
    selected = SelectPipe(UIOC_SET_OUT_PIPE2, "UsbIoControl: UIOC_SET_OUT_PIPE2 failed");
  } else if (radio == pipe2_) {
    selected = SelectPipe(UIOC_SET_OUT_PIPE4, "UsbIoControl: UIOC_SET_OUT_PIPE4 failed");
  } else {
    selected = SelectPipe(UIOC_SET_PIPE6, "UsbIoControl: UIOC_SET_PIPE6 failed");
  }
  // A radio left on a pipe that was not selected would send the next raw
  // block to the command interpreter.
  if (selected) {
    pipeInForce_ = radio;
  } else {
    // setChecked emits no clicked signal, so putting the button back does not start another
    // selection.
    pipeInForce_->setChecked(true);
  }
}

void CFennickDlg::OnPipe1() { ChoosePipe(pipe1_); }
void CFennickDlg::OnPipe2() { ChoosePipe(pipe2_); }
void CFennickDlg::OnPipe3() { ChoosePipe(pipe3_); }

// Returns null after showing the box, both for a count above kMaxRawBuffer and for a failed
// allocation; nothrow turns the latter into null instead of an exception. A count of 0 gives a
// valid empty buffer and passes. The bytes are not initialised, so a caller that sends them must
// fill them first.
std::unique_ptr<uint8_t[]> CFennickDlg::Allocate(uint32_t count, const char* failure) {
  std::unique_ptr<uint8_t[]> buffer(count <= kMaxRawBuffer ? new (std::nothrow) uint8_t[count] : nullptr);
  if (!buffer) Box(failure);
  return buffer;
}

void CFennickDlg::OnWrite() {
  const uint32_t count = writeCount_;
  // Cleared before the allocation, so a write that does not take place shows 0 and not the count
  // of an earlier one.
  bytesWritten_ = 0;
  const auto buffer = Allocate(count, "Not enough memory to allocate OUT-buffer");
  if (!buffer) return;
  // A rising pattern that wraps after 255. With the counter at 254 and four bytes it sends 254,
  // 255, 0, 1; the next click starts one higher, which makes consecutive blocks distinguishable.
  for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(writeCounter_ + i);
  ++writeCounter_;
  uint32_t written = 0;
  if (!Bulk.WriteUsb(buffer.get(), count, &written, 0)) Box("WriteUsb Failed");
  // Taken after a failure as well, so the field shows what the driver reported as written.
  bytesWritten_ = written;
}

// Tests the transfer itself: the bytes are dropped with the buffer and the count alone is shown.
// OnReadData is the one that displays contents.
void CFennickDlg::OnRead() {
  const uint32_t count = readCount_;
  bytesRead_ = 0;
  const auto buffer = Allocate(count, "Not enough memory to allocate In-buffer");
  if (!buffer) return;
  uint32_t read = 0;
  if (!Bulk.ReadUsb(buffer.get(), count, &read, 0)) Box("ReadUsb failed");
  bytesRead_ = read;
}

void CFennickDlg::OnWriteRead() {
  // The buffers are sized from these local copies, and the passes use the copies too. Reading the
  // members inside the loop would tie the lengths to values that may change while events are
  // served.
  const uint32_t writeCount = writeCount_;
  const uint32_t readCount = readCount_;
  const auto out = Allocate(writeCount, "Not enough memory to allocate OUT-buffer");
  if (!out) return;
  const auto in = Allocate(readCount, "Not enough memory to allocate In-buffer");
  if (!in) return;
  // Only bytes that were written can be compared with what came back.
  const uint32_t compared = std::min(readCount, writeCount);
  // A lost link fails every pass, and a mismatch would come back on every
  // pass too: the first failure or mismatch ends the loop with its one box.
  RunLoop(iterations_, [&] {
    // The pattern moves on by one with each pass, so an echo left over from the pass before
    // differs in its bytes and fails the comparison.
    for (uint32_t i = 0; i < writeCount; ++i) out[i] = static_cast<uint8_t>(writeReadCounter_ + i);
    ++writeReadCounter_;
    // Clears the last pass's answer, so bytes the driver did not fill cannot pass for fresh ones.
    std::memset(in.get(), 0, readCount);
    uint32_t read = 0;
    if (!Bulk.UsbIoControl(UIOC_WRITE_READ, out.get(), writeCount, in.get(), readCount, &read)) {
      Box("UsbIoControl: UIOC_WRITE_READ failed");
      bytesWritten_ = 0;
      return false;
    }
    bytesWritten_ = writeCount;
    // Bytes that did not come back are no echo of what was written.
    if (read < compared || std::memcmp(out.get(), in.get(), compared) != 0) {
      // With 64 bytes written and 100 requested, 64 are compared: 60 returned bytes fail on the
      // length alone, and 64 or more are then compared byte by byte.
      Box("Compare buffer failed.");
      return false;
    }
    return true;
  });
}

void CFennickDlg::OnWriteData() {
  data_ += ' ';
  std::vector<uint8_t> parsed;
  if (!ParseData(kRawDataBuffer, parsed)) return;
  // A count of 0 in the field means as many bytes as the data field holds: five parsed bytes are
  // sent as five. A count of 3 sends the first three of them.
  const uint32_t count = writeDataCount_ != 0 ? writeDataCount_ : static_cast<uint32_t>(parsed.size());
  std::vector<uint8_t> buffer = TakeBytes(parsed, kRawDataBuffer);
  uint32_t written = 0;
  if (!Bulk.WriteUsb(buffer.data(), count, &written, 0)) Box("WriteUsb Failed");
  bytesWritten_ = written;
}

void CFennickDlg::OnReadData() {
  const uint32_t count = readDataCount_;
  // The read follows even when the selection failed.
  SelectPipe(UIOC_SET_IN_PIPE1, "UsbIoControl: UIOC_SET_IN_PIPE1 failed");
  std::vector<uint8_t> buffer(count, 0);
  uint32_t read = 0;
  if (!Bulk.ReadUsb(buffer.data(), count, &read, 0)) {
    Box("ReadUsb failed");
    return;
  }
  // Only the bytes the driver delivered: the rest of the buffer was never read.
  bytesRead_ = std::min(read, count);
  SetOutput(DumpBytes(buffer.data(), bytesRead_, 16));
}

void CFennickDlg::OnUpdate() {
  if (!SelectPipe(UIOC_SET_IN_PIPE3, "UsbIoControl: UIOC_SET_IN_PIPE3 failed")) return;
  uint8_t record[32] = {};
  uint32_t read = 0;
  // A status record counts when all 32 bytes have arrived, since DumpStatus gets the array without
  // a length. On a short or failed read, status_ keeps the last good text.
  if (!Bulk.ReadStatus(record, sizeof record, &read, 0) || read < sizeof record) {
    Box("Warning : Status channel has read not 32 bytes \n");
  } else {
    status_ = DumpStatus(record);
  }
}

// False also when a thread object still exists but its run has ended; OnAuto clears away such an
// object on the next click.
bool CFennickDlg::StatusThreadActive() const { return statusThread_ && !statusThread_->Finished(); }

// One status thread at most: a click while one runs keeps it.
void CFennickDlg::OnAuto() {
  if (statusThread_ && statusThread_->Finished()) {
    // The ended thread is waited for before its object is dropped, and a new one can then be
    // started below.
    statusThread_->WaitFor();
    statusThread_.reset();
  }
  if (statusThread_) return;
  try {
    statusThread_ = std::make_unique<StatusThread>(period_, [this](const std::string& text) {
      // The text goes into the member as well as the widget. Without that, the next
      // UpdateData(false) would put an older status back on the screen.
      status_ = text;
      statusEdit_->setPlainText(ToWidgetText(status_));
    });
    statusThread_->Start();
  } catch (const std::system_error&) {
    // Drops the object whose thread did not start, so the next click tries again instead of taking
    // it for a running one.
    statusThread_.reset();
    Box(" Error of creating thread ");
  }
}

void CFennickDlg::OnByCommand() {
  // The thread is stopped before the fields are taken, so a refused value gives its box but does
  // not keep the automatic reading alive.
  StopStatusThread();
  UpdateData(true);
}

// Does nothing without a thread, so callers need not check. The stop request comes before the
// wait, and the object is released after the wait because the thread still uses it until then.
void CFennickDlg::StopStatusThread() {
  if (!statusThread_) return;
  statusThread_->Stop();
  // Serves the thread's pending hand-over while waiting.
  statusThread_->WaitFor();
  statusThread_.reset();
}

// first tells whether the packet opens a command or continues one. A false result means the
// exchange itself failed and the user has been told; the controller's own response code is judged
// separately by the callers.
bool CFennickDlg::SendPacket(CUsbPacket& packet, bool first) {
  if (packet.Send(first)) return true;
  Box("Command send returned error: " + packet.errorText);
  return false;
}

// Adds the two bytes that come ahead of the answer data. They are the reason for the + 2 in the
// expected counts, while the answer buffers are sized without them.
void CFennickDlg::ShowHeader(const CUsbPacket& packet) {
  const uint8_t header[2] = {packet.answerStatus, packet.responseCode};
  AppendOutput(DumpBytes(header, 2));
}

void CFennickDlg::CodeBox(uint8_t code) {
  Box("Command send returned with error code : " + std::to_string(code));
}

bool CFennickDlg::CodeErrorBox(const CUsbPacket& packet) {
  // Codes 1 to 100 count as errors: 0 and 101 return false without a box, 7 shows one and returns
  // true.
  if (packet.responseCode < 1 || packet.responseCode > 100) return false;
  CodeBox(packet.responseCode);
  return true;
}

// Must run before the expected count is cast to 16 bits. The field accepts 65537, and a count of
// 65535 plus the 2 header bytes comes to the same; cast directly, either would become 1.
bool CFennickDlg::AnswerFits(uint32_t expected) {
  if (expected <= kLargestAnswer) return true;
  Box(kTooManyForAnswer);
  return false;
}

// WriteMemory adds to the address and stores the sum in 16 bits, so a range running past the end
// would wrap round to low addresses. This check comes before any packet is sent.
bool CFennickDlg::FitsMemory(uint32_t count) {
  if (FitsControllerMemory(address_, count)) return true;
  Box(kPastEndOfMemory);
  return false;
}

bool CFennickDlg::ParseData(size_t maxBytes, std::vector<uint8_t>& parsed) {
  try {
    parsed = ParseHexBytes(data_, maxBytes);
    return true;
  } catch (const platform::ConvertError& error) {
    Box(error.what());
    return false;
  }
}

bool CFennickDlg::DataBytes(size_t count, std::vector<uint8_t>& bytes) {
  if (!ParseData(count, bytes)) return false;
  // Gives exactly count bytes: two typed bytes with a count of 4 are followed by two zeros.
  bytes.resize(count, 0);
  return true;
}

void CFennickDlg::OnWritePort() {
  const uint32_t count = numData_ & 0xFFFF;
  if (count == 0) {
    Box("Number of data to send is ZERO");
  } else if (std::vector<uint8_t> data; AnswerFits(numExpected_) && DataBytes(count, data)) {
    std::vector<uint8_t> payload;
    PutUint16(payload, count);
    payload.insert(payload.end(), data.begin(), data.end());
    CUsbPacket packet;
    packet.command = WRITE_PORT;
    packet.ushNumToExpect = static_cast<uint16_t>(numExpected_);
    SetPayload(packet, payload);
    // With no answer expected there is neither a header to show nor a response code to judge.
    if (SendPacket(packet, true) && numExpected_ != 0) {
      ShowHeader(packet);
      CodeErrorBox(packet);
    }
  }
}

void CFennickDlg::OnReadPort() {
  const uint32_t count = numData_ & 0xFFFF;
  if (count == 0) {
    Box("No number of addresses to read from");
  } else if (count > kMaxReadPorts) {
    Box("Too many addresses for one command");
  } else if (std::vector<uint8_t> ports; DataBytes(count, ports)) {
    std::vector<uint8_t> payload;
    PutUint16(payload, count);
    payload.insert(payload.end(), ports.begin(), ports.end());
    // Each port answers with two bytes. Three ports make a payload of 2 + 3 bytes, an answer
    // buffer of 6 and an expected count of 8 with the header.
    std::vector<uint8_t> answer(2 * count, 0);
    CUsbPacket packet;
    packet.command = READ_PORT;
    packet.ushNumToExpect = static_cast<uint16_t>(2 * count + 2);
    packet.answerData = answer.data();
    SetPayload(packet, payload);
    // An error code ends the command with its box, and the zero-filled answer buffer is not shown
    // as if it held port values.
    if (SendPacket(packet, true) && !CodeErrorBox(packet)) {
      ShowHeader(packet);
      AppendOutput(DumpBytes(answer.data(), answer.size()));
    }
  }
}

// Writes count bytes in one or two packets. For 100 bytes at 0x2000 the first packet carries 23
// and the second carries 77 at 0x2017; up to 23 bytes need no second one. data must hold at least
// count bytes, and the range and size checks belong to the callers.
bool CFennickDlg::WriteMemory(uint32_t count, const std::vector<uint8_t>& data) {
  const uint32_t address = address_ & 0xFFFF;
  const uint32_t firstCount = std::min(count, kFirstPacketMemBytes);
  std::vector<uint8_t> payload;
  PutUint16(payload, firstCount);
  PutUint16(payload, address);
  payload.insert(payload.end(), data.begin(), data.begin() + firstCount);

  CUsbPacket first;
  first.command = WRITE_MEM;
  first.ushNumToExpect = static_cast<uint16_t>(numExpected_);
  SetPayload(first, payload);
  const uint32_t restCount = count - firstCount;
  // The following packet carries its count and address (4 bytes) beside the data.
  if (restCount != 0) first.nextPacketSize = static_cast<uint16_t>(restCount + 4 + kPacketHeaderSize);
  if (!SendPacket(first, true)) return false;
  if (numExpected_ != 0) ShowHeader(first);
  // A refused packet wrote nothing: a loop must not go on as if it had.
  if (CodeErrorBox(first)) return false;
  if (restCount == 0) return true;

  std::vector<uint8_t> restPayload;
  PutUint16(restPayload, restCount);
  PutUint16(restPayload, address + firstCount);
  restPayload.insert(restPayload.end(), data.begin() + firstCount, data.begin() + count);
  CUsbPacket next;
  next.command = WRITE_MEM;
  next.ushNumToExpect = static_cast<uint16_t>(numExpected_);
  SetPayload(next, restPayload);
  if (!SendPacket(next, false)) return false;
  if (numExpected_ != 0) ShowHeader(next);
  // Stricter than for the first packet: here a code above 100 also ends the write as failed.
  if (next.responseCode != 0) {
    CodeBox(next.responseCode);
    return false;
  }
  return true;
}

void CFennickDlg::OnWriteMem() {
  const uint32_t count = numData_ & 0xFFFF;
  if (count == 0) {
    Box("Nothing to send");
  } else if (count > kMaxWriteMemBytes) {
    // Larger blocks are refused rather than split further, since WriteMemory sends two packets at
    // most.
    Box(kTooManyForPacket);
  } else if (std::vector<uint8_t> data; FitsMemory(count) && AnswerFits(numExpected_) && DataBytes(count, data)) {
    WriteMemory(count, data);
  }
}

// Reads count bytes from the current address, adds them to the output and leaves them in data for
// a caller that compares. After a false result data holds no usable bytes; the user has already
// seen the reason.
bool CFennickDlg::ReadMemory(uint32_t count, std::vector<uint8_t>& data) {
  std::vector<uint8_t> payload;
  PutUint16(payload, count);
  PutUint16(payload, address_ & 0xFFFF);
  // Sized and zeroed before its pointer goes into the packet, so a vector reused over many passes
  // starts each one afresh.
  data.assign(count, 0);
  CUsbPacket packet;
  packet.command = READ_MEM;
  packet.ushNumToExpect = static_cast<uint16_t>(count + 2);
  packet.answerData = data.data();
  SetPayload(packet, payload);
  if (!SendPacket(packet, true) || CodeErrorBox(packet)) return false;
  ShowHeader(packet);
  AppendOutput(DumpBytes(data.data(), data.size()));
  return true;
}

void CFennickDlg::OnReadMem() {
  const uint32_t count = numData_ & 0xFFFF;
  std::vector<uint8_t> data;
  if (AnswerFits(count + 2) && FitsMemory(count)) ReadMemory(count, data);
}

void CFennickDlg::OnCycleReadMem() {
  const uint32_t count = numData_ & 0xFFFF;
  std::vector<uint8_t> data;
  // The sizes are checked once before the loop. Inside it, each pass would bring the same box
  // again.
  if (AnswerFits(count + 2) && FitsMemory(count)) {
    // A refusal comes back on every pass as well: the first one ends the loop.
    RunLoop(kCycleReadMemPasses, [&] { return ReadMemory(count, data); });
  }
}

void CFennickDlg::OnCycleBurnTest() {
  const uint32_t count = numData_ & 0xFFFF;
  if (count == 0) {
    Box("Nothing to send");
  } else if (count > kMaxWriteMemBytes) {
    // Two answers have to fit: the one the write asks for through the Num expected field, and the
    // count + 2 of the read that follows.
    Box(kTooManyForPacket);
  } else if (FitsMemory(count) && AnswerFits(numExpected_) && AnswerFits(count + 2)) {
    std::vector<uint8_t> read;
    RunLoop(kBurnTestPasses, [&] {
      std::vector<uint8_t> written;
      // Each pass writes the block, reads it back and compares. The order is fixed by the short
      // circuit: after a failed write nothing is read, and the loop ends with the box already
      // shown.
      if (!DataBytes(count, written) || !WriteMemory(count, written) || !ReadMemory(count, read)) return false;
      if (read != written) {
        Box("Compare buffer failed.");
        return false;
      }
      return true;
    });
  }
}

// Used by commands wired without the value exchange. Typed but untaken fields stay as they are,
// and the command uses none of them.
void CFennickDlg::SendWithoutPayload(uint8_t code) {
  CUsbPacket packet;
  packet.command = code;
  if (SendPacket(packet, true) && !CodeErrorBox(packet)) ShowHeader(packet);
  // The other dialog values are not taken, so only the output is written.
  ShowOutput();
}

void CFennickDlg::OnStartScan() { SendWithoutPayload(START_SCAN); }
void CFennickDlg::OnAutomove() { SendWithoutPayload(AUTO_MOVE); }

void CFennickDlg::OnReadInfo() {
  const uint32_t count = numData_ & 0xFFFF;
  if (count == 0) {
    Box("Define number of data to receive, please.");
  } else if (AnswerFits(count + 2)) {
    std::vector<uint8_t> answer(count, 0);
    CUsbPacket packet;
    packet.command = MICRO_INFO;
    packet.ushNumToExpect = static_cast<uint16_t>(count + 2);
    packet.answerData = answer.data();
    if (SendPacket(packet, true) && !CodeErrorBox(packet)) {
      ShowHeader(packet);
      // The text ends at the first zero byte, or at the end of the buffer when there is none. It
      // is converted from code page 1251 to UTF-8 and replaces the output.
      const auto end = std::find(answer.begin(), answer.end(), uint8_t{0});
      SetOutput(platform::Cp1251ToUtf8(std::string(answer.begin(), end)));
    }
  }
}

void CFennickDlg::OnSendUserCommand() {
  // The field takes up to 65544, but the packet carries the size in 16
  // bits: a larger one would go out as another size.
  if (nextSize_ > 0xFFFF) {
    RefuseValue(nextSizeEdit_, 0, 0xFFFF);
    return;
  }
  const uint32_t count = numData_ & 0xFFFF;
  if (std::vector<uint8_t> payload; AnswerFits(numExpected_) && DataBytes(count, payload)) {
    // The expected count includes the two header bytes: 10 gives a buffer of 8, while 0, 1 and 2
    // give an empty one. The test before the subtraction keeps the unsigned value from wrapping.
    std::vector<uint8_t> answer(numExpected_ > 2 ? numExpected_ - 2 : 0, 0);
    CUsbPacket packet;
    packet.command = static_cast<uint8_t>(command_);
    packet.nextPacketSize = static_cast<uint16_t>(nextSize_);
    packet.ushNumToExpect = static_cast<uint16_t>(numExpected_);
    packet.answerData = answer.empty() ? nullptr : answer.data();
    SetPayload(packet, payload);
    // The packet type radio decides here, so a command and its continuation can be sent by hand as
    // two clicks.
    if (SendPacket(packet, packetType_ == 0)) {
      if (numExpected_ != 0) ShowHeader(packet);
      if (!answer.empty()) AppendOutput(DumpBytes(answer.data(), answer.size()));
      // Unlike the fixed read commands, the answer is shown before the code is judged, and any
      // code other than 0 gets a box.
      if (packet.responseCode != 0) CodeBox(packet.responseCode);
    }
  }
}

void CFennickDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("О программе Fennick"));
  auto* layout = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  auto* text = new QLabel(QStringLiteral("Fennick Версия 1.0"), this);
  text->setObjectName(QStringLiteral("IDC_VERSION"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("IDOK"));
  // Makes Enter close the box.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(icon, 0, 0);
  layout->addWidget(text, 0, 1);
  layout->addWidget(ok, 0, 2);
}

}  // namespace fennick
