// The console on the device library's command layer against the simulated
// controller, as the main program runs it.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/control/Commands.h"
#include "components/KvTrackBar.h"
#include "device/KelvoInterfaces.h"
#include "device/KelvoRef.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/Module.h"
#include "sim/SimControl.h"
#include "tests/console/Screenshot.h"
#include "tests/support/ShowsWhole.h"

namespace {

// Passes every command through, and after a write of `plantAt` bytes
// changes one of them in the controller's memory behind the console's back.
class PlantingCommand : public IBasicCommand {
 public:
  explicit PlantingCommand(IBasicCommand* inner) : inner_(inner) {}
  uint16_t plantAt = 0;
  // Runs once, inside the next single port read, before it is passed on.
  std::function<void()> duringNextRead;
  // Not empty: every read of ports, status or memory throws it, as a layer
  // ended by an error would.
  std::string throwText;

  bool Open() override { return inner_->Open(); }
  void Close() override { inner_->Close(); }
  bool GetInfo(uint16_t i, uint16_t c, uint8_t* o) override { return inner_->GetInfo(i, c, o); }
  bool WriteSeveralPorts(int32_t c, const uint8_t* p, const uint16_t* v) override {
    return inner_->WriteSeveralPorts(c, p, v);
  }
  bool WritePort(uint8_t p, uint16_t v) override { return inner_->WritePort(p, v); }
  bool ReadSeveralPorts(int32_t c, const uint8_t* p, uint16_t* v) override {
    Throw();
    return inner_->ReadSeveralPorts(c, p, v);
  }
  bool ReadPort(uint8_t p, uint16_t* v) override {
    if (duringNextRead) std::exchange(duringNextRead, nullptr)();
    return inner_->ReadPort(p, v);
  }
  bool WriteMemory(uint16_t a, uint16_t c, const void* s) override {
    const bool ok = inner_->WriteMemory(a, c, s);
    if (ok && c == plantAt) {
      uint8_t last = static_cast<const uint8_t*>(s)[c - 1] ^ 0x5A;
      SimPokeMemory(a + c - 1u, &last, 1);
    }
    return ok;
  }
  bool ReadMemory(uint16_t a, uint16_t c, void* d) override {
    Throw();
    return inner_->ReadMemory(a, c, d);
  }
  bool AutoMove(uint8_t o, uint16_t c) override { return inner_->AutoMove(o, c); }
  bool GetDeviceInfo(uint16_t c, uint8_t* o) override { return inner_->GetDeviceInfo(c, o); }
  bool GetManufacturerInfo(uint16_t c, uint8_t* o) override { return inner_->GetManufacturerInfo(c, o); }
  bool GetDeviceVersion(uint16_t c, uint8_t* o) override { return inner_->GetDeviceVersion(c, o); }
  bool ReadStatus(uint8_t* b) override {
    Throw();
    return inner_->ReadStatus(b);
  }

 private:
  void Throw() const {
    if (!throwText.empty()) throw std::runtime_error(throwText);
  }
  IBasicCommand* inner_;
};

class CommandsSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ModuleHandle kelvo = platform::LoadLibrary("kelvo.dll");
    ASSERT_NE(kelvo, nullptr) << platform::LastModuleError();
    ASSERT_TRUE(SimReset(nullptr));
    SimSetTimeScale(0);
    platform::SetBoxHandler([this](const platform::BoxRequest& request) {
      boxes.push_back(request.text);
      return static_cast<int>(platform::IDOK);
    });
    // As the main window does: the library's message of a lost link closes
    // the link for the console.
    window = platform::CreateWindowHandle([this](platform::UINT message, platform::WPARAM, platform::LPARAM) {
      if (message == platform::WM_CONNECTION_INTERRUPT) linkOpen = false;
      return platform::LRESULT{0};
    });
    auto create = reinterpret_cast<TCreateConnectAFM>(platform::GetProcAddress(kelvo, CreateConnectAFMName));
    ASSERT_NE(create, nullptr);
    connection = KelvoRef<IConnectAFM>::Take(create(window));
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->Init());
    planting = std::make_unique<PlantingCommand>(connection->GetBasicCommand());
    TCommandsSetup setup;
    setup.Command = planting.get();
    setup.LinkOpen = [this] { return linkOpen.load(); };
    console = std::make_unique<TFCommands>(setup, nullptr);
    FCommands = console.get();
    console->show();
  }

  void TearDown() override {
    console.reset();
    EXPECT_EQ(FCommands, nullptr);
    if (connection) connection->GetBasicCommand()->Close();
    connection.reset();
    if (window) platform::DestroyWindowHandle(window);
    platform::SetBoxHandler(nullptr);
  }

  template <class W>
  W* Find(const char* name) {
    auto* widget = console->findChild<W*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void SetText(const char* name, const QString& text) { Find<QLineEdit>(name)->setText(text); }
  void Click(const char* name) { Find<QPushButton>(name)->click(); }
  QString Caption(const char* name) { return Find<QPushButton>(name)->text(); }

  QString Label(const char* name) { return Find<QLabel>(name)->text(); }
  QStringList Memo() { return Find<QPlainTextEdit>("Memo1")->toPlainText().split(QLatin1Char('\n')); }
  bool WaitCaption(const char* name, const char* caption) {
    return platform::PumpUntil([&] { return Caption(name) == QLatin1String(caption); }, 20000);
  }
  // The last command packet the controller received.
  std::vector<uint8_t> LastPacket() {
    std::vector<uint8_t> bytes(1100);
    uint32_t size = 0, code = 0;
    const uint32_t n = SimPacketLogCount();
    EXPECT_GT(n, 0u);
    SimPacketLogEntry(n - 1, bytes.data(), static_cast<uint32_t>(bytes.size()), &size, &code);
    bytes.resize(size);
    return bytes;
  }

  // A text in an edit, or in a grid cell ("R,C"), that pressing `button`
  // (none: Enter in the edit) must refuse with the parameter box and its
  // reason, sending nothing and changing nothing.
  struct Refusal {
    const char* field;
    const char* text;
    const char* button;
    std::string reason;
  };
  void ExpectRefused(const Refusal& c) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.text + "\" " + (c.button ? c.button : "Enter"));
    SetText("EDMemAddress", "4000");
    SetText("EDMemNumBytes", "1");
    SetText("EDWriteMem", "5A");
    SetText("EDPort", "5");
    SetText("EDPortValue", "1");
    SetText("EDAutoMoveStopCrit", "7FFF");
    SetText("EDNumPorts", "3");
    Click("BBGenerateSeveralPorts");
    if (c.field[1] == ',') {
      Find<QTableWidget>("SGSeveralPorts")->item(c.field[0] - '0', c.field[2] - '0')->setText(c.text);
    } else {
      SetText(c.field, QString::fromUtf8(c.text));
    }
    const QString input = Find<QLineEdit>("EDWriteMem")->text();
    const QString count = Find<QLineEdit>("EDMemNumBytes")->text();
    const std::array<uint8_t, 3> controlPorts = console->ControlPorts;
    boxes.clear();
    const uint32_t before = SimPacketLogCount();
    if (c.button) {
      Click(c.button);
    } else {
      auto* edit = Find<KvC::TKvEdit>(c.field);
      edit->setModified(true);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      QCoreApplication::sendEvent(edit, &enter);
    }
    EXPECT_EQ(boxes, std::vector<std::string>{"Error function parameters!\n" + c.reason});
    EXPECT_EQ(SimPacketLogCount(), before);
    EXPECT_EQ(TestMemoryTread, nullptr);
    EXPECT_EQ(ScanPortsThread, nullptr);
    EXPECT_EQ(Find<QLineEdit>("EDWriteMem")->text(), input);
    EXPECT_EQ(Find<QLineEdit>("EDMemNumBytes")->text(), count);
    EXPECT_EQ(console->ControlPorts, controlPorts);
  }

  platform::HWND window = nullptr;
  std::atomic<bool> linkOpen{true};
  std::vector<std::string> boxes;
  KelvoRef<IConnectAFM> connection;
  std::unique_ptr<PlantingCommand> planting;
  std::unique_ptr<TFCommands> console;
};

TEST_F(CommandsSimTest, MemoryWriteAndReadThroughTheBuffer) {
  SetText("EDMemAddress", "100");
  SetText("EDWriteMem", "01 2,ff");
  Click("BBMemWrite");
  EXPECT_EQ(Find<QLineEdit>("EDMemNumBytes")->text(), "3");
  uint8_t stored[3] = {};
  SimPeekMemory(0x100, stored, 3);
  EXPECT_EQ(std::vector<uint8_t>(stored, stored + 3), (std::vector<uint8_t>{0x01, 0x02, 0xFF}));
  Click("BBMemRead");
  EXPECT_EQ(Memo(), (QStringList{"Write data:", "01 02 FF ", "Read data:", "01 02 FF "}));
  EXPECT_TRUE(boxes.empty());

  // Nothing to write: the library refuses a transfer of 0 bytes.
  SetText("EDWriteMem", "");
  Click("BBMemWrite");
  EXPECT_EQ(Find<QLineEdit>("EDMemNumBytes")->text(), "0");
  EXPECT_EQ(boxes, (std::vector<std::string>{"Error function parameters!", "Function error"}));
  EXPECT_EQ(Memo().size(), 4);

  boxes.clear();
  SetText("EDMemNumBytes", "65536");
  Click("BBMemRead");
  Click("BBMemTest");
  EXPECT_EQ(boxes, (std::vector<std::string>{"I can read only 65536 bytes!", "I can write only 65536 bytes!"}));
  EXPECT_EQ(Caption("BBMemTest"), "Test");
}

// Counts the packet cannot carry are refused, never cut to 16 bits, and the
// input holds every byte of the largest write.
TEST_F(CommandsSimTest, MemoryCountsOutOfRangeAreRefusedAndLargeWritesGoWhole) {
  SetText("EDMemNumBytes", "20000");
  Click("BBMemGenerate");
  Click("BBMemWrite");
  EXPECT_EQ(Find<QLineEdit>("EDMemNumBytes")->text(), "20000");
  std::vector<uint8_t> stored(20000);
  SimPeekMemory(0, stored.data(), 20000);
  for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(stored[i], static_cast<uint8_t>(i)) << i;
  EXPECT_TRUE(boxes.empty()) << boxes.front();

  SetText("EDMemNumBytes", "65535");
  Click("BBMemFill");
  EXPECT_EQ(Find<QLineEdit>("EDWriteMem")->text().size(), 3 * 65535);

  // One token past the buffer: refused with nothing sent.
  QString tooMany = QStringLiteral("00");
  tooMany += QStringLiteral(" 00").repeated(65536);
  SetText("EDWriteMem", tooMany);
  const uint32_t packets = SimPacketLogCount();
  Click("BBMemWrite");
  EXPECT_EQ(SimPacketLogCount(), packets);
  EXPECT_EQ(boxes, (std::vector<std::string>{"I can write only 65536 bytes!"}));
  EXPECT_EQ(Find<QLineEdit>("EDMemNumBytes")->text(), "65535");

  boxes.clear();
  SetText("EDWriteMem", "AA");
  SetText("EDMemNumBytes", "70000");
  for (const char* name : {"BBMemGenerate", "BBMemRandom", "BBMemFill"}) Click(name);
  EXPECT_EQ(boxes, std::vector<std::string>(3, "I can write only 65536 bytes!"));
  EXPECT_EQ(Find<QLineEdit>("EDWriteMem")->text(), "AA");
}

// The controller holds 16-bit addresses: nothing of a transfer may go on at
// address 0, where a downloaded program starts, and an address typed past
// FFFF is no address at all.
TEST_F(CommandsSimTest, MemoryTransfersNeverPassTheEndOfMemory) {
  std::vector<uint8_t> start(16);
  for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<uint8_t>(0xA0 + i);
  SimPokeMemory(0, start.data(), static_cast<uint32_t>(start.size()));
  const auto memoryStart = [] {
    std::vector<uint8_t> bytes(16);
    SimPeekMemory(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
  };
  const std::vector<std::string> refused = {"Error function parameters!", "Function error"};
  const uint32_t packets = SimPacketLogCount();

  SetText("EDMemAddress", "FFE9");
  SetText("EDMemNumBytes", "24");
  SetText("EDMemFill", "5A");
  Click("BBMemFill");
  Click("BBMemWrite");
  EXPECT_EQ(boxes, refused);
  boxes.clear();
  SetText("EDMemAddress", "FC03");
  SetText("EDMemNumBytes", "1022");
  Click("BBMemRead");
  EXPECT_EQ(boxes, refused);
  EXPECT_FALSE(Memo().contains("Read data:"));
  EXPECT_EQ(SimPacketLogCount(), packets);

  // The test runs every size that fits and stops at the first that does not.
  boxes.clear();
  SetText("EDMemAddress", "FFE9");
  SetText("EDMemNumBytes", "24");
  Click("BBMemClearOutBuf");
  Click("BBMemTest");
  ASSERT_TRUE(WaitCaption("BBMemTest", "Test"));
  EXPECT_EQ(Memo().size(), 25);
  EXPECT_EQ(Memo().back(), "num bytes = 24");
  EXPECT_EQ(boxes, std::vector<std::string>{"Error function parameters!"});
  EXPECT_EQ(memoryStart(), start);

  for (const char* button : {"BBMemWrite", "BBMemRead", "BBMemTest"}) {
    SCOPED_TRACE(button);
    boxes.clear();
    SetText("EDMemAddress", "10010");
    SetText("EDMemNumBytes", "3");
    SetText("EDWriteMem", "11 22 33");
    const uint32_t before = SimPacketLogCount();
    Click(button);
    EXPECT_EQ(boxes, std::vector<std::string>{"Error function parameters!\n'10010' is larger than FFFF"});
    EXPECT_EQ(SimPacketLogCount(), before);
    EXPECT_EQ(Caption("BBMemTest"), "Test");
    EXPECT_EQ(TestMemoryTread, nullptr);
  }
  EXPECT_EQ(memoryStart(), start);

  // Up to the last byte is whole.
  boxes.clear();
  SetText("EDMemAddress", "FFE8");
  SetText("EDMemNumBytes", "24");
  Click("BBMemFill");
  Click("BBMemWrite");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  std::vector<uint8_t> end(24);
  SimPeekMemory(0xFFE8, end.data(), 24);
  EXPECT_EQ(end, std::vector<uint8_t>(24, 0x5A));
  EXPECT_EQ(memoryStart(), start);
}

// A paste passes the key filter: a text that only begins with digits must
// not stand for them. "$4000" once wrote at 0000, where a downloaded program
// starts.
TEST_F(CommandsSimTest, PastedTextsThatAreNoNumberAreRefusedWithNothingSent) {
  std::vector<uint8_t> start(16, 0xA5);
  SimPokeMemory(0, start.data(), 16);
  const Refusal cases[] = {
      {"EDMemAddress", "$4000", "BBMemWrite", "'$4000' is not a valid hexadecimal value"},
      {"EDMemAddress", "4 000", "BBMemWrite", "'4 000' is not a valid hexadecimal value"},
      {"EDMemAddress", "$4000", "BBMemRead", "'$4000' is not a valid hexadecimal value"},
      {"EDMemAddress", "$4000", "BBMemTest", "'$4000' is not a valid hexadecimal value"},
      {"EDMemNumBytes", "1 0", "BBMemRead", "'1 0' is not a valid integer value"},
      {"EDPort", "$10", "BBWriteSinglePort", "'$10' is not a valid hexadecimal value"},
      {"EDPort", "1O", "BBReadSinglePort", "'1O' is not a valid hexadecimal value"},
      {"EDPortValue", "12 34", "BBWriteSinglePort", "'12 34' is not a valid hexadecimal value"},
      {"EDAutoMoveStopCrit", "7FFF;", "BBSendAutoMove", "'7FFF;' is not a valid hexadecimal value"},
      {"1,0", "$02", "BBWriteSeveralPorts", "'$02' is not a valid hexadecimal value"},
      {"1,0", "0 2", "BBReadSeveralPorts", "'0 2' is not a valid hexadecimal value"},
      {"2,1", "FF FF", "BBWriteSeveralPorts", "'FF FF' is not a valid hexadecimal value"},
      {"3,0", "x3", "BBStartStop", "'x3' is not a valid hexadecimal value"},
      // A control edit's port is taken when it is entered.
      {"EDC1", "$7", nullptr, "'$7' is not a valid hexadecimal value"},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
  std::vector<uint8_t> stored(16);
  SimPeekMemory(0, stored.data(), 16);
  EXPECT_EQ(stored, start);
  EXPECT_FALSE(Memo().join(QString()).contains("data:"));

  // Blanks around a whole number, and its "0x", are still that number.
  boxes.clear();
  SetText("EDMemAddress", " 0x4000 ");
  Click("BBMemWrite");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  uint8_t written = 0;
  SimPeekMemory(0x4000, &written, 1);
  EXPECT_EQ(written, 0x5A);
}

// A port has 8 bits and a value or stop criterion 16: a wider or negative
// number cut down to them would send another register or value ("101" wrote
// port 01, "10000" stopped the approach at 0000 instead of 7FFF).
TEST_F(CommandsSimTest, HexNumbersWiderThanTheirFieldOrNegativeAreRefusedWithNothingSent) {
  const Refusal cases[] = {
      {"EDPort", "101", "BBWriteSinglePort", "'101' is larger than FF"},
      {"EDPort", "10000", "BBReadSinglePort", "'10000' is larger than FF"},
      {"EDPort", "-1", "BBWriteSinglePort", "'-1' is negative"},
      {"EDPortValue", "12345", "BBWriteSinglePort", "'12345' is larger than FFFF"},
      {"EDPortValue", "10000", "BBWriteSinglePort", "'10000' is larger than FFFF"},
      {"EDPortValue", "-1", "BBWriteSinglePort", "'-1' is negative"},
      {"EDAutoMoveStopCrit", "10000", "BBSendAutoMove", "'10000' is larger than FFFF"},
      {"EDAutoMoveStopCrit", "-1", "BBSendAutoMove", "'-1' is negative"},
      {"EDMemAddress", "10010", "BBMemWrite", "'10010' is larger than FFFF"},
      {"EDMemAddress", "-1", "BBMemRead", "'-1' is negative"},
      {"EDMemFill", "-1", "BBMemFill", "'-1' is negative"},
      {"1,0", "100", "BBWriteSeveralPorts", "'100' is larger than FF"},
      {"2,0", "-1", "BBReadSeveralPorts", "'-1' is negative"},
      {"3,0", "1FF", "BBStartStop", "'1FF' is larger than FF"},
      {"2,1", "10000", "BBWriteSeveralPorts", "'10000' is larger than FFFF"},
      {"3,1", "-0x1", "BBWriteSeveralPorts", "'-0x1' is negative"},
      {"EDC2", "101", nullptr, "'101' is larger than FF"},
      {"EDC3", "-1", nullptr, "'-1' is negative"},
  };
  for (const Refusal& c : cases) ExpectRefused(c);

  // The largest numbers of each field go out whole.
  boxes.clear();
  SetText("EDPort", "FF");
  SetText("EDPortValue", "0xFFFF");
  Click("BBWriteSinglePort");
  EXPECT_EQ(SimPeekRegister(0xFF), 0xFFFFu);
  SetText("EDAutoMoveStopCrit", "FFFF");
  Click("BBSendAutoMove");
  std::vector<uint8_t> packet = LastPacket();
  EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 5, packet.begin() + 8), (std::vector<uint8_t>{1, 0xFF, 0xFF}));
  Click("BBStopAutoMove");
  SetText("EDNumPorts", "1");
  auto* grid = Find<QTableWidget>("SGSeveralPorts");
  grid->item(1, 0)->setText("FE");
  grid->item(1, 1)->setText("FFFF");
  Click("BBWriteSeveralPorts");
  EXPECT_EQ(SimPeekRegister(0xFE), 0xFFFFu);
  SimPokeRegister(0xFD, 0x0123);
  SetText("EDC1", "FD");
  console->EDC1EnterValue(0);
  EXPECT_EQ(console->ControlPorts[0], 0xFD);
  EXPECT_EQ(Label("STC1"), "0123");
  // The fill byte is no field of a command: its low 8 bits fill.
  SetText("EDMemNumBytes", "2");
  SetText("EDMemFill", "1FF");
  Click("BBMemFill");
  EXPECT_EQ(Find<QLineEdit>("EDWriteMem")->text(), "FF FF ");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// "0x0A" is 0A in the memory input as in every hex edit; a token that is
// not wholly hexadecimal is refused, never written as the digits it begins
// with ("$0A" and "0x0A" were both written as 00).
TEST_F(CommandsSimTest, MemoryInputTakesWholeTokensOrNothing) {
  SetText("EDMemAddress", "4000");
  SetText("EDWriteMem", "0x0A 0X0b,0x0C  FF");
  Click("BBMemWrite");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(Find<QLineEdit>("EDMemNumBytes")->text(), "5");
  std::vector<uint8_t> stored(5);
  SimPeekMemory(0x4000, stored.data(), 5);
  EXPECT_EQ(stored, (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x00, 0xFF}));
  EXPECT_EQ(Memo(), (QStringList{"Write data:", "0A 0B 0C 00 FF "}));

  std::vector<uint8_t> start(16, 0xA5);
  SimPokeMemory(0x4000, start.data(), 16);
  const Refusal cases[] = {
      {"EDWriteMem", "$0A", "BBMemWrite", "'$0A' is not a valid hexadecimal value"},
      {"EDWriteMem", "01 02 $0A", "BBMemWrite", "'$0A' is not a valid hexadecimal value"},
      {"EDWriteMem", "0A;", "BBMemWrite", "'0A;' is not a valid hexadecimal value"},
      {"EDWriteMem", "-1", "BBMemWrite", "'-1' is not a valid hexadecimal value"},
      {"EDWriteMem", "0x", "BBMemWrite", "'0x' is not a valid hexadecimal value"},
      {"EDWriteMem", "0A\n0G", "BBMemWrite", "'0G' is not a valid hexadecimal value"},
      {"EDWriteMem", "h\u00e9", "BBMemWrite", "'h\u00e9' is not a valid hexadecimal value"},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
  stored.assign(16, 0);
  SimPeekMemory(0x4000, stored.data(), 16);
  EXPECT_EQ(stored, start);
  EXPECT_EQ(Memo().size(), 2);
}

// The input takes text of any length, as the parser does: however long its
// tokens, a write is never cut short.
TEST_F(CommandsSimTest, LongTokensAndLineBreaksWriteEveryByte) {
  QString text;
  std::vector<uint8_t> expected;
  for (int i = 0; i < 60000; ++i) {
    expected.push_back(static_cast<uint8_t>(i * 7));
    text += QString::asprintf("%s000000%02X", i ? " " : "", expected.back());
  }
  SetText("EDWriteMem", text);
  Click("BBMemWrite");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(Find<QLineEdit>("EDMemNumBytes")->text(), "60000");
  std::vector<uint8_t> stored(expected.size());
  SimPeekMemory(0, stored.data(), static_cast<uint32_t>(stored.size()));
  EXPECT_EQ(stored, expected);

  // Pasted lines: every line break and tab is one separator.
  SetText("EDMemAddress", "F000");
  SetText("EDWriteMem", "01 02 03\r\n04 05 06\n07\t08\r09");
  Click("BBMemWrite");
  EXPECT_EQ(Find<QLineEdit>("EDMemNumBytes")->text(), "9");
  stored.assign(10, 0xEE);
  SimPeekMemory(0xF000, stored.data(), 10);
  EXPECT_EQ(stored, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));

  // The console's own output, every line of it ending with a blank, pasted
  // back writes the bytes it shows and no 00 between its lines.
  const uint8_t shown[] = {0x0A, 0x1B, 0x2C, 0x3D};
  SimPokeMemory(0xF100, shown, 2);
  SimPokeMemory(0xF200, shown + 2, 2);
  Click("BBMemClearOutBuf");
  SetText("EDMemNumBytes", "2");
  for (const char* address : {"F100", "F200"}) {
    SetText("EDMemAddress", address);
    Click("BBMemRead");
  }
  ASSERT_EQ(Memo(), (QStringList{"Read data:", "0A 1B ", "Read data:", "2C 3D "}));
  QGuiApplication::clipboard()->setText(Memo().at(1) + "\n" + Memo().at(3));
  auto* input = Find<QLineEdit>("EDWriteMem");
  input->clear();
  input->paste();
  SetText("EDMemAddress", "F300");
  Click("BBMemWrite");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(Find<QLineEdit>("EDMemNumBytes")->text(), "4");
  stored.assign(5, 0xEE);
  SimPeekMemory(0xF300, stored.data(), 5);
  EXPECT_EQ(stored, (std::vector<uint8_t>{0x0A, 0x1B, 0x2C, 0x3D, 0}));
}

TEST_F(CommandsSimTest, MemoryTestPassesEverySize) {
  SetText("EDMemAddress", "2000");
  SetText("EDMemNumBytes", "40");
  Click("BBMemTest");
  EXPECT_EQ(Caption("BBMemTest"), "Stop");
  ASSERT_TRUE(WaitCaption("BBMemTest", "Test"));
  QStringList expected;
  for (int i = 1; i <= 40; ++i) expected << QString("Test %1 bytes").arg(i);
  EXPECT_EQ(Memo(), expected);
  EXPECT_EQ(TestMemoryTread, nullptr);
  Find<QTabWidget>("PageControl1")->setCurrentIndex(2);
  testshots::Save(*console, "commands_memory_test");
}

TEST_F(CommandsSimTest, MemoryTestReportsAPlantedMismatch) {
  planting->plantAt = 5;
  SetText("EDMemNumBytes", "40");
  Click("BBMemTest");
  ASSERT_TRUE(WaitCaption("BBMemTest", "Test"));
  EXPECT_EQ(Memo(), (QStringList{"Test 1 bytes", "Test 2 bytes", "Test 3 bytes", "Test 4 bytes", "Test 5 bytes",
                                 "Check sum error (num bytes = 5)"}));
}

TEST_F(CommandsSimTest, MemoryTestStopsWhenAsked) {
  SetText("EDMemNumBytes", "65535");
  Click("BBMemTest");
  ASSERT_TRUE(platform::PumpUntil([&] { return Memo().size() >= 3; }, 20000));
  Click("BBMemTest");
  ASSERT_TRUE(WaitCaption("BBMemTest", "Test"));
  EXPECT_EQ(Memo().back(), "User aborted");
  EXPECT_LT(Memo().size(), 1000);
}

TEST_F(CommandsSimTest, PortScanShowsThreePortsAndFillsMissingRows) {
  SimPokeRegister(1, 0x0ABC);
  SimPokeRegister(0xC1, 0x1234);
  SetText("EDNumPorts", "1");
  console->EDNumPortsEnterValue();
  EXPECT_EQ(Find<QTableWidget>("SGSeveralPorts")->rowCount(), 2);
  Find<QTableWidget>("SGSeveralPorts")->setItem(1, 0, new QTableWidgetItem("C1"));
  SetText("EDInterval", "5");
  Click("BBStartStop");
  EXPECT_EQ(Caption("BBStartStop"), "Stop");
  ASSERT_TRUE(platform::PumpUntil([&] { return Label("STS1") == "1234" && Label("STS2") == "0ABC"; }, 5000))
      << Label("STS1").toStdString() << " " << Label("STS2").toStdString() << " " << boxes.size();
  EXPECT_EQ(Label("STS3"), "0ABC");
  EXPECT_EQ(Find<QProgressBar>("PBS1")->value(), 0x1234);
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  testshots::Save(*console, "commands_ports");
  Click("BBStartStop");
  ASSERT_TRUE(WaitCaption("BBStartStop", "Start"));
  EXPECT_EQ(ScanPortsThread, nullptr);
}

// A worker ended by an exception of the command layer says why in the error
// box and hands its button back, as at its normal end.
TEST_F(CommandsSimTest, AWorkerEndedByAnErrorSaysWhyAndFreesItsButton) {
  struct Case {
    const char* button;
    const char* idle;
  };
  const Case cases[] = {{"BBStartStop", "Start"}, {"BBAutoScanStatus", "Start"}, {"BBMemTest", "Test"}};
  SetText("EDInterval", "5");
  SetText("EDScanStatusInterval", "5");
  SetText("EDMemNumBytes", "4");
  planting->throwText = "Read refused";
  for (const Case& c : cases) {
    boxes.clear();
    Click(c.button);
    ASSERT_TRUE(WaitCaption(c.button, c.idle)) << c.button;
    EXPECT_EQ(boxes, std::vector<std::string>{"Read refused"}) << c.button;
  }
  EXPECT_EQ(ScanPortsThread, nullptr);
  EXPECT_EQ(ScanStatusThread, nullptr);
  EXPECT_EQ(TestMemoryTread, nullptr);
}

TEST_F(CommandsSimTest, SeveralPortsWriteReadAndGenerate) {
  SetText("EDNumPorts", "4");
  console->EDNumPortsEnterValue();
  Click("BBGenerateSeveralPorts");
  auto* grid = Find<QTableWidget>("SGSeveralPorts");
  EXPECT_EQ(grid->item(0, 0)->text(), "Port");
  EXPECT_EQ(grid->item(4, 0)->text(), "04");
  EXPECT_EQ(grid->item(4, 1)->text(), "0004");
  grid->item(2, 1)->setText("BEEF");
  Click("BBWriteSeveralPorts");
  EXPECT_EQ(SimPeekRegister(2), 0xBEEF);
  EXPECT_EQ(SimPeekRegister(4), 4u);
  SimPokeRegister(3, 0x0F0F);
  Click("BBReadSeveralPorts");
  EXPECT_EQ(grid->item(2, 1)->text(), "BEEF");
  EXPECT_EQ(grid->item(3, 1)->text(), "0F0F");
}

// A count of ports beyond what the grid takes stops at 65535 and shows so;
// an interval shows whole up to the largest the console takes.
TEST_F(CommandsSimTest, CountsShowAsTheyAreTakenAndIntervalsShowWhole) {
  SetText("EDNumPorts", "99999");
  console->EDNumPortsEnterValue();
  EXPECT_EQ(Find<QLineEdit>("EDNumPorts")->text().toStdString(), "65535");
  EXPECT_EQ(Find<QTableWidget>("SGSeveralPorts")->rowCount(), 65536);
  for (const char* name : {"EDInterval", "EDScanStatusInterval"}) {
    Find<QTabWidget>("PageControl1")->setCurrentWidget(Find<QLineEdit>(name)->parentWidget()->parentWidget());
    for (const char* figure : {"200", "65535", "2147483647"})
      EXPECT_TRUE(testkit::ShowsWhole(Find<QLineEdit>(name), figure)) << name << " " << figure;
  }
}

TEST_F(CommandsSimTest, ControlEditReadsThePortAndTheBarWritesItBack) {
  // Before any port is entered the bars write port 0.
  Find<KvC::TKvTrackBar>("TBC2")->setValue(65535 - 0x22);
  std::vector<uint8_t> packet = LastPacket();
  ASSERT_GE(packet.size(), 10u);
  EXPECT_EQ(packet[0], 1);
  EXPECT_EQ(packet[7], 0);
  EXPECT_EQ(Label("STC2"), "0022");

  SimPokeRegister(0x15, 0x1234);
  SetText("EDC1", "0x15");
  console->EDC1EnterValue(0);
  EXPECT_EQ(console->ControlPorts[0], 0x15);
  EXPECT_EQ(Label("STC1"), "1234");
  EXPECT_EQ(Find<KvC::TKvTrackBar>("TBC1")->value(), 65535 - 0x1234);
  // The move of the bar wrote the value just read back to the port.
  packet = LastPacket();
  EXPECT_EQ(packet[0], 1);
  EXPECT_EQ(packet[7], 0x15);
  EXPECT_EQ(packet[8] | packet[9] << 8, 0x1234);
}

TEST_F(CommandsSimTest, SinglePortStatusInfoAndAutoMove) {
  SetText("EDPort", "0");
  const uint32_t before = SimPacketLogCount();
  Click("BBWriteSinglePort");
  Click("BBReadSinglePort");
  EXPECT_EQ(SimPacketLogCount(), before);  // port 0 does nothing
  SetText("EDPort", "30");
  SetText("EDPortValue", "abcd");
  Click("BBWriteSinglePort");
  EXPECT_EQ(SimPeekRegister(0x30), 0xABCDu);
  SimPokeRegister(0x30, 0x00FE);
  Click("BBReadSinglePort");
  EXPECT_EQ(Find<QLineEdit>("EDPortValue")->text(), "00FE");

  Click("BBUpdateStatus");
  EXPECT_TRUE(Label("STStatus").startsWith("Z=")) << Label("STStatus").toStdString();
  EXPECT_TRUE(Label("STStatus").contains(" CountStep="));

  Click("BBGetInfo");
  EXPECT_NE(Label("STDeviceInfo"), "No");
  EXPECT_EQ(Label("STFirstPacketSize"), "No");  // the main program shows no packet sizes

  SetText("EDAutoMoveStopCrit", "7FFF");
  Click("BBSendAutoMove");
  std::vector<uint8_t> packet = LastPacket();
  EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 5, packet.begin() + 8), (std::vector<uint8_t>{1, 0xFF, 0x7F}));
  Click("BBStopAutoMove");
  packet = LastPacket();
  EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 5, packet.begin() + 8), (std::vector<uint8_t>{0, 0xFF, 0xFF}));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(CommandsSimTest, ClosingWithRunningWorkersJoinsThem) {
  SetText("EDInterval", "1");
  SetText("EDScanStatusInterval", "60000");
  SetText("EDMemNumBytes", "65535");
  // The grid names no ports, so the scan reads port 1; its value shows that
  // the scan has run.
  SimPokeRegister(1, 0x5A5A);
  Click("BBStartStop");
  Click("BBAutoScanStatus");
  Click("BBMemTest");
  ASSERT_TRUE(platform::PumpUntil([&] { return Memo().size() >= 2 && Label("STS1") == "5A5A"; }, 20000));
  ASSERT_NE(ScanPortsThread, nullptr);
  ASSERT_NE(ScanStatusThread, nullptr);
  ASSERT_NE(TestMemoryTread, nullptr);
  console.reset();
  EXPECT_EQ(ScanPortsThread, nullptr);
  EXPECT_EQ(ScanStatusThread, nullptr);
  EXPECT_EQ(TestMemoryTread, nullptr);
  // Whatever the workers had queued for the gone console is dropped.
  platform::PumpMessages();
}

// The library's commands send nothing on a closed link and still report
// success: after the link is lost the console shows no value it did not
// read, and says why.
TEST_F(CommandsSimTest, AfterTheLinkIsLostNothingIsShownThatWasNotRead) {
  SimPokeRegister(0x30, 0x00FE);
  SetText("EDPort", "30");
  Click("BBReadSinglePort");
  SetText("EDMemNumBytes", "2");
  Click("BBMemRead");
  Click("BBUpdateStatus");
  const QString status = Label("STStatus");
  ASSERT_TRUE(boxes.empty()) << boxes.front();

  // A transfer that finds the link gone: the library closes the link, tells
  // the host and reports success with nothing read.
  planting->duringNextRead = [this] {
    connection->GetBasicCommand()->Close();
    platform::SendMessage(window, platform::WM_CONNECTION_INTERRUPT, 0, 0);
  };
  SimPokeRegister(0x30, 0x1111);
  Click("BBReadSinglePort");
  EXPECT_EQ(boxes, std::vector<std::string>{"No link"});
  EXPECT_EQ(Find<QLineEdit>("EDPortValue")->text(), "00FE");

  // Every later command is refused before anything is sent.
  const uint32_t packets = SimPacketLogCount();
  SetText("EDNumPorts", "1");
  console->EDNumPortsEnterValue();
  auto* grid = Find<QTableWidget>("SGSeveralPorts");
  grid->setItem(1, 0, new QTableWidgetItem("30"));
  grid->setItem(1, 1, new QTableWidgetItem("ABCD"));
  SetText("EDC1", "30");
  const std::vector<std::pair<const char*, std::function<void()>>> reads = {
      {"port", [&] { Click("BBReadSinglePort"); }},
      {"several ports", [&] { Click("BBReadSeveralPorts"); }},
      {"control port", [&] { console->EDC1EnterValue(0); }},
      {"memory", [&] { Click("BBMemRead"); }},
      {"status", [&] { Click("BBUpdateStatus"); }},
      {"write port", [&] { Click("BBWriteSinglePort"); }},
      {"write memory", [&] { Click("BBMemWrite"); }}};
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    boxes.clear();
    read();
    EXPECT_EQ(boxes, std::vector<std::string>{"No link"});
  }
  EXPECT_EQ(Find<QLineEdit>("EDPortValue")->text(), "00FE");
  EXPECT_EQ(grid->item(1, 1)->text(), "ABCD");
  EXPECT_EQ(Label("STC1"), "0000");
  EXPECT_EQ(Memo(), (QStringList{"Read data:", "00 00 "}));
  EXPECT_EQ(Label("STStatus"), status);
  boxes.clear();
  Click("BBGetInfo");
  EXPECT_EQ(boxes, std::vector<std::string>(3, "No link"));
  EXPECT_EQ(Label("STDeviceInfo"), "No");

  // The workers end at once, showing nothing.
  boxes.clear();
  SetText("EDInterval", "1");
  SetText("EDScanStatusInterval", "1");
  SetText("EDMemNumBytes", "3");
  Click("BBStartStop");
  Click("BBAutoScanStatus");
  Click("BBMemTest");
  ASSERT_TRUE(WaitCaption("BBStartStop", "Start"));
  ASSERT_TRUE(WaitCaption("BBAutoScanStatus", "Start"));
  ASSERT_TRUE(WaitCaption("BBMemTest", "Test"));
  EXPECT_EQ(Label("STS1"), "0000");
  EXPECT_EQ(Label("STStatus"), status);
  EXPECT_EQ(Memo(), (QStringList{"Read data:", "00 00 ", "Test 1 bytes", "No link (num bytes = 1)"}));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(SimPacketLogCount(), packets);
}

TEST_F(CommandsSimTest, WithoutACommandLayerEveryCommandReportsFunctionError) {
  console.reset();
  console = std::make_unique<TFCommands>(TCommandsSetup{}, nullptr);
  SetText("EDPort", "5");
  Click("BBReadSinglePort");
  Click("BBUpdateStatus");
  EXPECT_EQ(boxes, (std::vector<std::string>{"Function error", "Function error"}));
  SetText("EDMemNumBytes", "3");
  Click("BBMemTest");
  ASSERT_TRUE(WaitCaption("BBMemTest", "Test"));
  EXPECT_EQ(Memo(), (QStringList{"Test 1 bytes", "num bytes = 1"}));
}

}  // namespace
