// The service program's window and its console against the simulated
// controller, which the program finds beside itself as "bulk.dll".
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <functional>
#include <random>

#include "platform/Codepage.h"
#include "platform/Process.h"
#include "sim/SimControl.h"
#include "tests/console/Screenshot.h"
#include "tests/service/ServiceTestSupport.h"
#include "tools/service/OldControls.h"
#include "tools/service/ServiceCommands.h"
#include "tools/service/ServiceLink.h"
#include "tools/service/ServiceMain.h"

namespace {

using namespace pindrel_test;
using pindrel::TFMain;
using pindrel::TFServiceCommands;

// What the running test does with the console once it is shown. It lives outside the fixture
// because RunConsoleScript is a free function and has no fixture to reach it through.
std::function<void(TFServiceCommands&)> consoleScript;
// Hands the shown console to the current test's script. A test that set no script is passed over,
// since calling an empty std::function throws.
void RunConsoleScript(TFServiceCommands& console) {
  if (consoleScript) consoleScript(console);
}

// Gives each test a freshly reset controller, a shown main window and a recorder for message
// boxes. Console tests store their steps in consoleScript and then call BBTestCommandsClick, which
// runs them and comes back when the console is gone.
class ServiceWindowTest : public ::testing::Test {
 protected:
  // The controller and the hook are set up before the window exists. A failed reset is fatal here,
  // so gtest skips the test body but still runs TearDown.
  void SetUp() override {
    ASSERT_TRUE(SimReset(nullptr));
    SimSetTimeScale(0);
    // The time-outs belong to the whole process, and TimeOutEditSetsBothTimeOuts leaves 250 in
    // both, so they are set again for each test.
    pindrel::WriteTimeOut = 100;
    pindrel::ReadTimeOut = 100;
    TFMain::ConsoleShown = &RunConsoleScript;
    window = std::make_unique<TFMain>();
    window->show();
  }
  void TearDown() override {
    // The window goes first, so that the check at the end sees what its destruction left behind:
    // many tests never click BBClose, and the link must be closed all the same.
    window.reset();
    consoleScript = nullptr;
    TFMain::ConsoleShown = nullptr;
    EXPECT_FALSE(pindrel::BasicCommand().IsOpen());
  }
  QStringList Protocol() { return Lines(*window, "MMProtocol"); }
  bool Enabled(const char* name) { return Find<QPushButton>(*window, name)->isEnabled(); }
  // Opens the link through the button, as an operator would. ASSERT_TRUE leaves just this helper,
  // so after a failed open the test itself runs on and reports its own failures too.
  void Open() {
    Click(*window, "BBOpen");
    ASSERT_TRUE(window->LinkOpen);
  }

  // Declared before window and so destroyed after it: a box raised while the window goes away
  // still lands in a live list.
  Boxes boxes;
  std::unique_ptr<TFMain> window;
};

TEST_F(ServiceWindowTest, OpenAndCloseTheLink) {
  EXPECT_TRUE(Enabled("BBOpen"));
  for (const char* name : {"BBClose", "BBWrite", "BBRead", "BBTestCmd1", "BBTestCommands"})
    EXPECT_FALSE(Enabled(name)) << name;
  Open();
  window->BBOpenClick();  // already open: nothing
  for (const char* name : {"BBClose", "BBWrite", "BBRead", "BBTestCmd1", "BBTestCommands"})
    EXPECT_TRUE(Enabled(name)) << name;
  Click(*window, "BBClose");
  for (const char* name : {"BBClose", "BBWrite", "BBRead", "BBTestCmd1", "BBTestCommands"})
    EXPECT_FALSE(Enabled(name)) << name;
  // One line for opening, although BBOpenClick ran a second time: the repeated call neither
  // reopened the link nor wrote to the protocol.
  EXPECT_EQ(Protocol(), (QStringList{"USB порт открыт", "USB порт закрыт"}));
  EXPECT_FALSE(pindrel::BasicCommand().IsOpen());

  // A device that does not open changes nothing and shows nothing.
  SimDisconnect();
  Click(*window, "BBOpen");
  EXPECT_FALSE(window->LinkOpen);
  // Still the two lines from before, so the failed open left no trace in the protocol either.
  EXPECT_EQ(Protocol().size(), 2);
  EXPECT_TRUE(boxes.texts.empty());
  SimReconnect();
}

// Channel indexes count from 0 and the protocol names them from 1. Index 0 takes reads, 1 and 2
// take writes; a transfer in the wrong direction is refused with a protocol line instead of a box.
TEST_F(ServiceWindowTest, RawTransfersKeepTheChannelRules) {
  // Closed: refused before anything else.
  window->BBWriteClick();
  // The handler was called directly because the button is disabled while the link is closed, and
  // click() on a disabled button does nothing.
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"USB not opened!"}));
  Open();
  window->SetChannelIndex(0);
  Click(*window, "BBWrite");
  window->SetChannelIndex(1);
  Click(*window, "BBRead");
  window->SetChannelIndex(2);
  Click(*window, "BBRead");
  // mid(1) skips the line written by Open. One error is left for each of the three clicks.
  EXPECT_EQ(Protocol().mid(1), QStringList(3, "ERROR! Неверное значение канала!"));
  // -1 stands for no channel selected yet: the refused transfers did not switch pipes.
  EXPECT_EQ(window->LastChannel, -1);

  boxes.texts.clear();
  Find<QPlainTextEdit>(*window, "MMProtocol")->clear();
  SetText(*window, "EDWriteBuf", "01 02");
  // The byte count rules, not the text: four bytes from "01 02" go out as 01 02 00 00, and a count
  // of 1 below sends just 01.
  SetText(*window, "EDNumBytes", "4");
  window->SetChannelIndex(2);
  Click(*window, "BBWrite");
  SetText(*window, "EDNumBytes", "1");
  Click(*window, "BBWrite");
  // Five bytes are the two blocks written above, 4 + 1, which the controller gives back in order
  // as 01 02 00 00 01.
  SetText(*window, "EDNumBytes", "5");
  window->SetChannelIndex(0);
  Click(*window, "BBRead");
  // The channel line appears once for two writes, because the second finds channel 3 already
  // selected. Going over to channel 1 for the read brings a new one.
  EXPECT_EQ(Protocol(), (QStringList{"Включение канала 3", "Запись: 01 02 00 00 ", "Запись произведена успешно!",
                                     "Запись: 01 ", "Запись произведена успешно!", "Включение канала 1",
                                     "Чтение...", "Буфер: 01 02 00 00 01 ", "Чтение произведено успешно!"}));
  // One byte over the limit of 1024. Channel 1 is still chosen and takes no writes, yet the write
  // click is answered with the size box.
  SetText(*window, "EDNumBytes", "1025");
  Click(*window, "BBWrite");
  Click(*window, "BBRead");
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"I can write only 1024 bytes!", "I can read only 1024 bytes!"}));
}

// Pasted lines keep every byte, and long tokens are never cut off the edit.
TEST_F(ServiceWindowTest, RawWriteTakesPastedLinesAndLongTokens) {
  Open();
  window->SetChannelIndex(2);
  SetText(*window, "EDWriteBuf", "01 02\r\n03\t04\n05\r06\r\n");
  // The text holds six bytes parted by CR LF, tab, LF and CR. The seventh comes out as 00, which
  // shows that no break was taken for a byte and none swallowed its neighbour.
  SetText(*window, "EDNumBytes", "7");
  Click(*window, "BBWrite");
  EXPECT_EQ(Protocol().at(2), "Запись: 01 02 03 04 05 06 00 ");
  // Blanks at a line's end or start belong to its line break.
  SetText(*window, "EDNumBytes", "3");
  for (const char* pasted : {"01 02 \n03", "01 02\n 03"}) {
    SetText(*window, "EDWriteBuf", pasted);
    Click(*window, "BBWrite");
    // The line before last holds the block, as the success line follows it. With three bytes asked
    // for, a byte lost or added at the line break would show here.
    EXPECT_EQ(Protocol().at(Protocol().size() - 2), "Запись: 01 02 03 ") << pasted;
  }

  QString text;
  // Each token is 38 zeros, two digits and a blank, 41 characters. 1024 of them make 41984, more
  // than the 32767 a QLineEdit takes by default, so a cut would lose the tail. The last token is
  // 1023 & 0xFF = FF, which is why the block must end in FD FE FF.
  for (int i = 0; i < 1024; ++i) text += QString(38, QLatin1Char('0')) + QString::asprintf("%02X ", i & 0xFF);
  SetText(*window, "EDWriteBuf", text);
  SetText(*window, "EDNumBytes", "1024");
  Click(*window, "BBWrite");
  EXPECT_TRUE(Protocol().at(Protocol().size() - 2).endsWith(" FD FE FF "))
      << Protocol().at(Protocol().size() - 2).right(20).toStdString();
  EXPECT_EQ(Protocol().last(), "Запись произведена успешно!");
  // gtest evaluates the streamed part just when the check fails, so front() is not called on an
  // empty list. The same pattern is used further down.
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// A block never goes out on a pipe it did not name: after Open the pipe in
// force is the command pipe, where it would be executed as a command.
TEST_F(ServiceWindowTest, AFailedSwitchSendsNothingAndForgetsTheChannel) {
  struct Case {
    // Counted from 0, so 2 gives "Включение канала 3" in the protocol.
    int channel;
    const char* button;
    QStringList protocol;
  };
  const Case cases[] = {
      {2, "BBWrite", {"Включение канала 3", "ERROR! Ошибка записи!"}},
      {0, "BBRead", {"Включение канала 1", "ERROR! Ошибка чтения!"}},
  };
  // The count is set once, as both cases move two bytes.
  SetText(*window, "EDNumBytes", "2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Open();
    boxes.texts.clear();
    Find<QPlainTextEdit>(*window, "MMProtocol")->clear();
    window->SetChannelIndex(c.channel);
    // Armed after Open, whose own driver calls would otherwise use it up. The first call of the
    // click is then the one that selects the pipe, and it fails.
    SimDisconnectAtCall(1);
    Click(*window, c.button);
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Невозможно переключить каналы!"}));
    // The channel must be forgotten: were it kept, the next transfer would take the pipe for
    // selected and skip the switch.
    EXPECT_EQ(window->LastChannel, -1);
    EXPECT_EQ(Protocol(), c.protocol);
    // The next case starts with its own Open, so the device has to be back and the old link
    // closed.
    SimReconnect();
    Click(*window, "BBClose");
  }
}

TEST_F(ServiceWindowTest, TimingLoopCountsPassesUntilTheFirstFailure) {
  Open();
  SetText(*window, "EDNumLoops", "5");
  Click(*window, "BBTestCmd1");
  QStringList lines = Protocol();
  // The line from Open, then four from the loop: begin, end, the number of passes and the total
  // time.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[1], "Начало цикла зиписи чтения!");
  EXPECT_EQ(lines[2], "Конец цикла зиписи чтения!");
  EXPECT_EQ(lines[3], "Было произведено циклов - 5");
  EXPECT_TRUE(lines[4].startsWith("Общее время, мс - "));

  // The third pass's first step fails: two passes count.
  Find<QPlainTextEdit>(*window, "MMProtocol")->clear();
  SetText(*window, "EDNumLoops", "10");
  // A pass makes four driver calls, so two passes use 2 * 4 = 8 and call 9 is the first of the
  // third pass. The broken pass is not counted.
  SimDisconnectAtCall(2 * 4 + 1);
  Click(*window, "BBTestCmd1");
  EXPECT_EQ(Protocol().at(2), "Было произведено циклов - 2");
  // A failure inside the loop ends it without a box; the lower count is the sign of it.
  EXPECT_TRUE(boxes.texts.empty());
  SimReconnect();

  Find<QPlainTextEdit>(*window, "MMProtocol")->clear();
  // Zero loops is valid input: no pass is made, but the closing lines are still written.
  SetText(*window, "EDNumLoops", "0");
  Click(*window, "BBTestCmd1");
  EXPECT_EQ(Protocol().at(2), "Было произведено циклов - 0");
}

// A long loop ends between two passes on Esc or on the window's close; the
// protocol counts the passes done, and a close asked for meanwhile follows.
TEST_F(ServiceWindowTest, TimingLoopEndsOnEscOrClose) {
  Open();
  SetText(*window, "EDNumLoops", "100000");
  // A click meanwhile starts nothing: the link stays open.
  auto* close = Find<QPushButton>(*window, "BBClose");
  const QPointF centre = QRectF(close->rect()).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    QCoreApplication::postEvent(close, new QMouseEvent(type, centre, close->mapToGlobal(centre), Qt::LeftButton,
                                                       Qt::LeftButton, Qt::NoModifier));
  // Posted after the mouse events, so the click on BBClose has been delivered by the time Esc is.
  // Qt takes over the events it is given here.
  QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  Click(*window, "BBTestCmd1");
  QStringList lines = Protocol();
  ASSERT_EQ(lines.size(), 5);
  // The events were queued before the loop began and are met at its first stop between passes, so
  // one pass of the 100000 is done.
  EXPECT_EQ(lines[3], "Было произведено циклов - 1");
  EXPECT_TRUE(window->isVisible());
  // The click on BBClose was swallowed: otherwise the link would be closed by now.
  EXPECT_TRUE(window->LinkOpen);

  Find<QPlainTextEdit>(*window, "MMProtocol")->clear();
  // A zero timer fires as soon as events are processed, which happens inside the loop started by
  // the next line. The window therefore gets its close while a pass count is still running.
  QTimer::singleShot(0, window.get(), [this] { window->close(); });
  Click(*window, "BBTestCmd1");
  lines = Protocol();
  // The protocol was cleared, so these are the loop's own four lines: it finishes its report
  // before the window goes.
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[2], "Было произведено циклов - 1");
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(pindrel::BasicCommand().IsOpen());
}

// Whatever selected a pipe behind the window's back, a raw block on
// "Канал 3" selects its pipe again and never reaches the command pipe, where
// this one would be a memory write at 0x10.
TEST_F(ServiceWindowTest, RawDataGoesOutOnTheChannelItNames) {
  // Things that can leave another pipe selected than the one the window last used. Each is run
  // between two identical raw writes.
  const std::vector<std::pair<const char*, std::function<void()>>> between = {
      {"timing loop",
       [this] {
         SetText(*window, "EDNumLoops", "1");
         Click(*window, "BBTestCmd1");
       }},
      {"console",
       [this] {
         consoleScript = [](TFServiceCommands& console) {
           SetText(console, "EDPort", "30");
           Click(console, "BBReadSinglePort");
         };
         // Returns after the script has run and the console is gone, so the second write below
         // comes after the console's commands.
         window->BBTestCommandsClick();
       }},
      {"link closed and opened", [this] {
         Click(*window, "BBClose");
         Click(*window, "BBOpen");
       }}};
  Open();
  // Thirteen bytes that the command pipe would execute: write four bytes, AA BB CC DD, at 0010.
  // The count of 32 pads them to the length of a first packet.
  SetText(*window, "EDWriteBuf", "03 00 00 02 00 04 00 10 00 AA BB CC DD");
  SetText(*window, "EDNumBytes", "32");
  window->SetChannelIndex(2);
  for (const auto& [name, action] : between) {
    SCOPED_TRACE(name);
    // Selects channel 3, so that a remembered channel exists for the action to make stale.
    Click(*window, "BBWrite");
    action();
    Find<QPlainTextEdit>(*window, "MMProtocol")->clear();
    // Taken after the action, since the console's register read sends a command of its own.
    const uint32_t packets = SimPacketLogCount();
    Click(*window, "BBWrite");
    // The channel line proves that the pipe was selected anew and not taken for granted. value(0)
    // gives an empty text if the protocol is empty, where at(0) would assert.
    EXPECT_EQ(Protocol().value(0), "Включение канала 3");
    EXPECT_EQ(Protocol().last(), "Запись произведена успешно!");
    EXPECT_EQ(window->LastChannel, 2);
    // No new entry in the command log: the block was not taken for a command. Unchanged memory at
    // 0x10 below says the same from the other side.
    EXPECT_EQ(SimPacketLogCount(), packets);
    uint8_t memory[4] = {};
    SimPeekMemory(0x10, memory, 4);
    EXPECT_EQ(std::vector<uint8_t>(memory, memory + 4), std::vector<uint8_t>(4, 0));
  }
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// A raw block is the operator's bytes or nothing: "0x0A" is 0A, and a token
// that is not wholly hexadecimal ("$AA" was sent as 00) refuses the write.
TEST_F(ServiceWindowTest, RawWriteTakesWholeTokensOrSendsNothing) {
  Open();
  // Index 1 is the command pipe, so the controller carries out what is sent, and memory shows
  // which bytes arrived.
  window->SetChannelIndex(1);
  SetText(*window, "EDNumBytes", "32");
  // A memory write command on the command pipe, as a first packet of 32
  // bytes: four bytes at 0010.
  SetText(*window, "EDWriteBuf", "0x03 0 0 0x02 0 0x04 0 0X10 0 0xAA 0xbb,0xCC 0xDD");
  Click(*window, "BBWrite");
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  // Thirteen tokens and 19 zeros make up the 32 bytes asked for.
  EXPECT_EQ(Protocol().value(2),
            "Запись: 03 00 00 02 00 04 00 10 00 AA BB CC DD" + QString(" 00").repeated(19) + " ");
  uint8_t memory[4] = {};
  SimPeekMemory(0x10, memory, 4);
  EXPECT_EQ(std::vector<uint8_t>(memory, memory + 4), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));

  // A sign in front, a stray character behind, a minus, a prefix without digits and a bad last
  // digit. Each has to refuse the whole block, although the other twelve tokens are valid.
  for (const char* bad : {"$AA", "AA;", "-1", "0x", "0xAG"}) {
    SCOPED_TRACE(bad);
    boxes.texts.clear();
    // The bad token stands as the first of four data bytes for address 0020. Had it been replaced
    // by a number, the command would be complete and the memory check after the loop would see it.
    SetText(*window, "EDWriteBuf", QStringLiteral("03 00 00 02 00 04 00 20 00 %1 BB CC DD").arg(QLatin1String(bad)));
    const int lines = Protocol().size();
    const uint32_t packets = SimPacketLogCount();
    Click(*window, "BBWrite");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Error function parameters!\n'" + std::string(bad) +
                                                    "' is not a valid hexadecimal value"});
    // The refusal comes before the protocol is written to, so no line claims a write.
    EXPECT_EQ(Protocol().size(), lines);
    EXPECT_EQ(SimPacketLogCount(), packets);
  }
  SimPeekMemory(0x20, memory, 4);
  EXPECT_EQ(std::vector<uint8_t>(memory, memory + 4), std::vector<uint8_t>(4, 0));
}

// The service console is the same console: its hex edits, grid cells and
// memory input refuse what the main program's refuses.
TEST_F(ServiceWindowTest, ConsoleRefusesWideNumbersAndBadBytesWithNothingSent) {
  Open();
  // Known values in the register and at 0x4000, the targets of the commands below, so that a write
  // that slips through can be seen.
  SimPokeRegister(0x01, 0x1111);
  const std::vector<uint8_t> start = {0xA0, 0xA1, 0xA2};
  SimPokeMemory(0x4000, start.data(), 3);
  // Capturing by reference is fine here: BBTestCommandsClick runs the script before this function
  // returns. TearDown empties the script afterwards.
  consoleScript = [&](TFServiceCommands& console) {
    struct Case {
      const char* field;
      const char* text;
      const char* button;
      std::string reason;
    };
    const Case cases[] = {
        {"EDPort", "101", "BBWriteSinglePort", "'101' is larger than FF"},
        {"EDPortValue", "10000", "BBWriteSinglePort", "'10000' is larger than FFFF"},
        {"EDPortValue", "-1", "BBWriteSinglePort", "'-1' is negative"},
        {"EDAutoMoveStopCrit", "10000", "BBSendAutoMove", "'10000' is larger than FFFF"},
        {"EDWriteMem", "0A $0B", "BBMemWrite", "'$0B' is not a valid hexadecimal value"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.field) + " " + c.text);
      // Good values go into the fields first, so that the case's own text is the one fault on the
      // page. 2222 differs from the 1111 in the register, so a stray write would show.
      SetText(console, "EDPort", "1");
      SetText(console, "EDPortValue", "2222");
      SetText(console, "EDAutoMoveStopCrit", "7FFF");
      SetText(console, "EDMemAddress", "4000");
      SetText(console, "EDWriteMem", "0A 0B");
      // Comes last, as it has to replace the good value just set for the same field.
      SetText(console, c.field, c.text);
      boxes.texts.clear();
      const uint32_t before = SimPacketLogCount();
      Click(console, c.button);
      EXPECT_EQ(boxes.texts, std::vector<std::string>{"Error function parameters!\n" + c.reason});
      EXPECT_EQ(SimPacketLogCount(), before);
    }
    // Checked once after the five cases, since none of them may have written.
    EXPECT_EQ(SimPeekRegister(0x01), 0x1111u);
    std::vector<uint8_t> stored(3);
    SimPeekMemory(0x4000, stored.data(), 3);
    EXPECT_EQ(stored, start);

    boxes.texts.clear();
    // The same button with good bytes does write, which shows that the refusals above came from
    // the input and not from a dead link. The memo shows the bytes without their prefixes.
    SetText(console, "EDWriteMem", "0x0A 0x0B 0x0C");
    Click(console, "BBMemWrite");
    SimPeekMemory(0x4000, stored.data(), 3);
    EXPECT_EQ(stored, (std::vector<uint8_t>{0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(Lines(console, "Memo1"), (QStringList{"Write data:", "0A 0B 0C "}));
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  };
  window->BBTestCommandsClick();
}

// The console's commands reach the controller whatever pipe a raw transfer
// left selected.
TEST_F(ServiceWindowTest, ConsoleCommandsWorkAfterARawTransfer) {
  Open();
  SetText(*window, "EDNumBytes", "4");
  // Leaves the raw pipe of channel 3 selected, so the console has to select the command pipe
  // itself.
  window->SetChannelIndex(2);
  Click(*window, "BBWrite");
  // The port edit is read as hexadecimal, so "30" means register 0x30. The value comes back with
  // leading zeros, as 00FE.
  SimPokeRegister(0x30, 0x00FE);
  consoleScript = [](TFServiceCommands& console) {
    SetText(console, "EDPort", "30");
    Click(console, "BBReadSinglePort");
    EXPECT_EQ(Find<QLineEdit>(console, "EDPortValue")->text(), "00FE");
    SetText(console, "EDMemAddress", "200");
    SetText(console, "EDWriteMem", "01 02 03");
    Click(console, "BBMemWrite");
    Click(console, "BBMemRead");
    // The memo collects both commands. Reading back what was just written shows that the write
    // reached memory and was not merely accepted.
    EXPECT_EQ(Lines(console, "Memo1"), (QStringList{"Write data:", "01 02 03 ", "Read data:", "01 02 03 "}));
  };
  window->BBTestCommandsClick();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// Every control of the window is shown whole: inside its parent, and no
// smaller than it needs.
TEST_F(ServiceWindowTest, EveryControlIsWhole) {
  // Waits, for at most five seconds, until the window is visible; sizes mean nothing before it is
  // laid out.
  ASSERT_TRUE(platform::PumpUntil([this] { return window->isVisible(); }, 5000));
  for (QWidget* child : window->findChildren<QWidget*>()) {
    // Hidden children, such as those on a page not in front, may not have been laid out yet, and a
    // child that is a window of its own is not placed within its parent.
    if (!child->isVisible() || child->isWindow()) continue;
    const QString name = child->objectName().isEmpty() ? QString::fromLatin1(child->metaObject()->className())
                                                        : child->objectName();
    SCOPED_TRACE(name.toStdString());
    // geometry() is in the parent's coordinates and rect() starts at 0, 0, so the two can be
    // compared directly.
    EXPECT_TRUE(child->parentWidget()->rect().contains(child->geometry()))
        << child->geometry().bottom() << " in " << child->parentWidget()->rect().bottom();
    const QSize needed = child->minimumSizeHint();
    // A widget without a recommended minimum returns an invalid size, and then there is nothing to
    // compare with.
    if (needed.isValid()) {
      EXPECT_GE(child->height(), needed.height());
      EXPECT_GE(child->width(), needed.width());
    }
  }
}

TEST_F(ServiceWindowTest, ProtocolIsSavedInWindows1251WithCrLf) {
  QTemporaryDir folder;
  const QString previous = QDir::currentPath();
  // Saving writes protocol.txt to the current directory, so the test moves to a temporary one. It
  // goes back at the end, before the folder is removed.
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  Open();
  window->AddProtocol("Line two");
  window->MISaveClick();
  QFile file(folder.filePath("protocol.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  file.close();
  // Each line ends in CR LF, the last one included.
  const std::string expected = platform::Utf8ToCp1251("USB порт открыт") + "\r\nLine two\r\n";
  EXPECT_EQ(bytes.toStdString(), expected);
  // "USB " takes bytes 0 to 3, so byte 4 is the first Cyrillic letter: one byte, EF, in
  // Windows-1251, where UTF-8 would begin with D0. This check does not lean on Utf8ToCp1251, which
  // produced the expected text.
  EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 0xEF);  // "п"

  // Saving again replaces the file with what the memo now holds.
  window->MIClearClick();
  window->AddProtocol("Only");
  window->MISaveClick();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Shorter than the first save, so a file that was overwritten but not cut would still show its
  // old tail.
  EXPECT_EQ(file.readAll(), QByteArray("Only\r\n"));
  QDir::setCurrent(previous);
}

TEST_F(ServiceWindowTest, TimeOutEditSetsBothTimeOuts) {
  auto* edit = Find<pindrel::TKvEdit>(*window, "EDCommandTimeOut");
  // Return is what applies the edit. sendEvent delivers it before coming back, so the results can
  // be checked on the next line.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  // 60000 is the largest time-out allowed and has to be accepted; 60001 in the refused list is the
  // first beyond it.
  for (const char* text : {"250", "60000"}) {
    edit->setText(text);
    QApplication::sendEvent(edit, &enter);
    EXPECT_EQ(pindrel::WriteTimeOut.load(), std::stoul(text));
    EXPECT_EQ(pindrel::ReadTimeOut.load(), std::stoul(text));
  }
  // Puts a known value in force, which the refusals below must leave alone and bring back into the
  // edit.
  edit->setText("250");
  QApplication::sendEvent(edit, &enter);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  // A refused text (pasted past the key filter, or a wait no operator would
  // sit through on the window's thread) changes nothing, says what is
  // wanted, and gives way to the value in force, so that leaving the edit
  // does not bring the box back.
  for (const char* text : {"2x", "-1", "0", "-0", "60001", "2147483647", "99999999999"}) {
    SCOPED_TRACE(text);
    boxes.texts.clear();
    edit->setText(text);
    QApplication::sendEvent(edit, &enter);
    EXPECT_EQ(pindrel::WriteTimeOut.load(), 250u);
    EXPECT_EQ(pindrel::ReadTimeOut.load(), 250u);
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{"The command time-out is a number of milliseconds from 1 to 60000."});
    EXPECT_EQ(edit->text(), "250");
    // A second Return finds the restored 250, which is valid, so the count of boxes stays at one.
    QApplication::sendEvent(edit, &enter);
    EXPECT_EQ(boxes.texts.size(), 1u);
  }
}

TEST_F(ServiceWindowTest, ConsoleShowsTheLinkErrorText) {
  Open();
  Click(*window, "BBClose");
  // The handler goes by this flag, so setting it by hand brings up the console with no link behind
  // it.
  window->LinkOpen = true;  // the console opens whatever the window shows
  consoleScript = [this](TFServiceCommands& console) {
    // The global FCommands points to the console while it is shown and is null again once it is
    // gone, as checked after the call.
    EXPECT_EQ(FCommands, &console);
    Click(console, "BBUpdateStatus");
    Click(console, "BBStartScan");
    SetText(console, "EDPort", "30");
    SetText(console, "EDPortValue", "ABCD");
    Click(console, "BBReadSinglePort");
    Click(console, "BBMemRead");
    // One box for each of the four clicks, in order. The scan adds that it was not started, as the
    // operator must know whether the probe may be moving.
    EXPECT_EQ(boxes.texts,
              (std::vector<std::string>{"No link!", "No link!\nThe scan was not started.", "No link!", "No link!"}));
    // Nothing is shown that was not read.
    EXPECT_EQ(Find<QLineEdit>(console, "EDPortValue")->text(), "ABCD");
    EXPECT_TRUE(Lines(console, "Memo1").isEmpty());
    EXPECT_TRUE(Find<QLabel>(console, "STStatus")->text().isEmpty());
  };
  window->BBTestCommandsClick();
  EXPECT_EQ(FCommands, nullptr);
  // Put back to match the closed link before the window is destroyed.
  window->LinkOpen = false;
}

TEST_F(ServiceWindowTest, ConsoleInfoScanStartAndMemoryTestTrace) {
  Open();
  std::vector<std::string> trace;
  // Keeps just the memory test's own steps; rfind(text, 0) == 0 means "begins with". The callback
  // refers to a local list, so it has to be taken out before the test ends.
  pindrel::BasicCommand().SetTrace([&trace](const std::string& line) {
    if (line.rfind("Try write", 0) == 0 || line.rfind("Written", 0) == 0 || line.rfind("Try read", 0) == 0 ||
        line.rfind("Read ok", 0) == 0 || line.rfind("Test result", 0) == 0 || line.rfind("Ok!", 0) == 0)
      trace.push_back(line);
  });
  consoleScript = [&](TFServiceCommands& console) {
    Click(console, "BBGetInfo");
    EXPECT_EQ(Find<QLabel>(console, "STFirstPacketSize")->text(), "32");
    EXPECT_EQ(Find<QLabel>(console, "STMaxOutPacketSize")->text(), "1023");
    Find<QComboBox>(console, "SBScanDirection")->setCurrentIndex(2);
    Find<QComboBox>(console, "CBLIFT")->setCurrentIndex(1);
    Find<QComboBox>(console, "CBModeAFM")->setCurrentIndex(1);
    // 300 is 0x012C and goes out low byte first, as the 2C 01 at bytes 6 and 7 of the packet.
    SetText(console, "EDNumPointsScan", "300");
    Click(console, "BBStartScan");
    std::vector<uint8_t> packet(64);
    uint32_t size = 0, code = 0;
    // The log counts from 0, so the newest packet is at count - 1.
    SimPacketLogEntry(SimPacketLogCount() - 1, packet.data(), 64, &size, &code);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 10),
              (std::vector<uint8_t>{5, 0, 0, 2, 0, 3, 0x2C, 0x01, 1, 1}));

    SetText(console, "EDMemNumBytes", "1");
    Click(console, "BBMemTest");
    // The button reads "Test" again once the worker has ended. Events have to be pumped meanwhile,
    // as the test runs beside the window's thread; after 20 seconds the wait gives up.
    ASSERT_TRUE(platform::PumpUntil([&] { return Find<QPushButton>(console, "BBMemTest")->text() == "Test"; }, 20000));
  };
  window->BBTestCommandsClick();
  pindrel::BasicCommand().SetTrace(nullptr);
  EXPECT_EQ(trace, (std::vector<std::string>{"Try write to memory", "Written ok!", "Try read from memory", "Read ok!",
                                             "Test result...", "Ok!\n"}));
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// The console's workers call the command layer through an object that the
// service console owns: the console ends them while it is still whole. The
// memory test is held just before its write until it is asked to end.
TEST_F(ServiceWindowTest, ClosingTheConsoleEndsItsWorkersWhileItIsWhole) {
  Open();
  std::atomic<TFCommands*> console{nullptr};
  std::atomic<bool> held{false};
  // -1 means that the worker was never held, 0 that the console was already partly destroyed when
  // the worker was told to end, 1 that it was whole.
  std::atomic<int> wholeWhenEnded{-1};
  pindrel::BasicCommand().SetTrace([&](const std::string& line) {
    // exchange returns the old value, so the first write is held and later ones pass straight
    // through.
    if (line != "Try write to memory" || held.exchange(true)) return;
    const platform::Thread* worker = TestMemoryTread;
    // The limit keeps a console that does not end its worker from hanging the run.
    const uint64_t start = platform::TickCountMs();
    while (!worker->Terminated() && platform::TickCountMs() - start < 20000) platform::Sleep(1);
    // Once the derived destructor has finished, the object's dynamic type is no longer
    // TFServiceCommands and the cast gives null. A non-null result therefore means that the worker
    // was stopped before that.
    wholeWhenEnded = dynamic_cast<TFServiceCommands*>(console.load()) != nullptr;
  });
  consoleScript = [&](TFServiceCommands& shown) {
    console = &shown;
    SetText(shown, "EDMemNumBytes", "3");
    Click(shown, "BBMemTest");
    // The script may not return before the worker is held. Only then does closing the console meet
    // a worker in the middle of its job.
    ASSERT_TRUE(platform::PumpUntil([&] { return held.load(); }, 20000));
  };
  window->BBTestCommandsClick();
  // Removed after the console is gone, since the worker was still inside this callback while it
  // closed.
  pindrel::BasicCommand().SetTrace(nullptr);
  EXPECT_EQ(wholeWhenEnded.load(), 1);
  EXPECT_EQ(TestMemoryTread, nullptr);
}

TEST_F(ServiceWindowTest, ScanPointCountsBeyondThePacketAreRefused) {
  Open();
  consoleScript = [&](TFServiceCommands& console) {
    std::vector<uint8_t> packet(64);
    uint32_t size = 0, code = 0;
    // The packet has 16 bits for the count. Cut to that, 70000 would become 4464, 65536 would
    // become 0 and -1 would become 65535, each a scan that nobody asked for.
    for (const char* count : {"70000", "65536", "-1"}) {
      SCOPED_TRACE(count);
      boxes.texts.clear();
      SetText(console, "EDNumPointsScan", count);
      const uint32_t before = SimPacketLogCount();
      Click(console, "BBStartScan");
      EXPECT_EQ(SimPacketLogCount(), before);
      EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Error function parameters!"}));
    }
    // The largest count goes out whole (whether the controller has room for
    // it is its own business).
    SetText(console, "EDNumPointsScan", "65535");
    Click(console, "BBStartScan");
    SimPacketLogEntry(SimPacketLogCount() - 1, packet.data(), 64, &size, &code);
    EXPECT_EQ(packet[0], pindrel::kStartScanCode);
    // Puts the count together from its low byte at 6 and its high byte at 7; for 65535 both are
    // FF.
    EXPECT_EQ(packet[6] | packet[7] << 8, 65535);
  };
  window->BBTestCommandsClick();
}

// Builds one Intel HEX record: colon, length, address with the high byte first, type, data,
// checksum. HexLine(0x4000, 0, {1, 2, 3, 4}) gives ":0440000001020304B2" and a CR; callers add the
// LF. The length is a single byte, so data may hold at most 255.
std::string HexLine(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  std::string line = ":";
  // Two digits and the terminating zero.
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
    sum = static_cast<uint8_t>(sum + b);
  }
  // The checksum brings the sum of the record's bytes to 0 modulo 256. For the record above the
  // bytes add up to 4E, and 100 - 4E = B2.
  std::snprintf(digits, sizeof digits, "%02X", static_cast<uint8_t>(-sum));
  return line + digits + "\r";
}

TEST_F(ServiceWindowTest, DownloadWritesTheImageAndStartsIt) {
  Open();
  // A fixed seed gives the same image on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<uint8_t> image(600);
  for (uint8_t& b : image) b = static_cast<uint8_t>(random());
  std::string file;
  // 600 bytes make 18 records of 32 and a last one of 24, where min stops at the end of the image.
  for (size_t at = 0; at < image.size(); at += 32) {
    const std::vector<uint8_t> chunk(image.begin() + at, image.begin() + std::min(at + 32, image.size()));
    file += HexLine(static_cast<uint16_t>(0x4000 + at), 0, chunk) + "\n";
  }
  file += ":00000001FF\r\n";

  consoleScript = [&](TFServiceCommands& console) {
    auto* memo = Find<QPlainTextEdit>(console, "MDownloadCode");
    Find<QTabWidget>(console, "PageControl1")->setCurrentIndex(6);

    // A corrupt file sends nothing at all.
    memo->setPlainText(QString::fromStdString(":0400100001020304E4\n:00000001FF\n"));
    const uint32_t before = SimPacketLogCount();
    Click(console, "BBDownloadCode");
    EXPECT_EQ(SimPacketLogCount(), before);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "HEX file error in line 1: checksum error");
    boxes.texts.clear();

    Click(console, "BBPreapare");
    // Preparing leaves the link closed; the download below opens it again by itself.
    EXPECT_FALSE(pindrel::BasicCommand().IsOpen());
    QTemporaryDir folder;
    QFile hex(folder.filePath("image.hex"));
    ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
    hex.write(file.data(), static_cast<qint64>(file.size()));
    hex.close();
    ASSERT_TRUE(console.LoadFile(hex.fileName()));
    // 19 data records and the end record. The line break after the last record does not count as a
    // line.
    EXPECT_EQ(memo->toPlainText().split(QLatin1Char('\n')).size(), 20);
    Click(console, "BBDownloadCode");
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Код загружен!"}));
    testshots::Save(console, "pindrel_download");
  };
  window->BBTestCommandsClick();

  std::vector<uint8_t> stored(image.size());
  SimPeekMemory(0x4000, stored.data(), static_cast<uint32_t>(stored.size()));
  EXPECT_EQ(stored, image);
  // The last packet started the program, and the controller took it.
  std::vector<uint8_t> packet(64);
  // Starts at 99 so that the 0 checked below must have come from the log.
  uint32_t size = 0, code = 99;
  SimPacketLogEntry(SimPacketLogCount() - 1, packet.data(), 64, &size, &code);
  EXPECT_EQ(packet[0], pindrel::kDownloadCode);
  EXPECT_EQ(packet[5], pindrel::kDownloadRun);
  EXPECT_EQ(code, 0u);
  // The link was closed and reopened from the console, and the main window still counts it as
  // open.
  EXPECT_TRUE(window->LinkOpen);
  testshots::Save(*window, "pindrel_main");
}

TEST_F(ServiceWindowTest, DownloadTakesTheFileWholeOrNotAtAll) {
  Open();
  const std::vector<uint8_t> first = {1, 2, 3, 4}, second = {5, 6, 7, 8};
  // Two records that touch, 4000 to 4003 and 4004 to 4007, then the end record.
  const std::string records = HexLine(0x4000, 0, first) + "\n" + HexLine(0x4004, 0, second) + "\n:00000001FF\r\n";
  consoleScript = [&](TFServiceCommands& console) {
    auto* memo = Find<QPlainTextEdit>(console, "MDownloadCode");
    // A record whose colon was lost: nothing at all goes out.
    std::string damaged = records;
    damaged.erase(damaged.find(':', 1), 1);
    memo->setPlainText(QString::fromStdString(damaged));
    Click(console, "BBPreapare");
    const uint32_t before = SimPacketLogCount();
    Click(console, "BBDownloadCode");
    EXPECT_EQ(SimPacketLogCount(), before);
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"HEX file error in line 2: not a record"}));
    boxes.texts.clear();

    // A file saved with a byte-order mark keeps its first record.
    QTemporaryDir folder;
    QFile hex(folder.filePath("marked.hex"));
    ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
    hex.write("\xEF\xBB\xBF");
    hex.write(records.data(), static_cast<qint64>(records.size()));
    hex.close();
    ASSERT_TRUE(console.LoadFile(hex.fileName()));
    // The mark was taken off while loading, so the first record starts with its colon.
    EXPECT_TRUE(memo->toPlainText().startsWith(QLatin1Char(':')));
    Click(console, "BBPreapare");
    Click(console, "BBDownloadCode");
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Код загружен!"}));
  };
  window->BBTestCommandsClick();
  std::vector<uint8_t> stored(8);
  SimPeekMemory(0x4000, stored.data(), 8);
  EXPECT_EQ(stored, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A file is read through one byte-order mark, once, as the reader takes a
// pasted text: a second mark is no record.
TEST_F(ServiceWindowTest, LoadFileStripsOneByteOrderMarkOnly) {
  Open();
  const std::string records = HexLine(0x4000, 0, {1, 2, 3, 4}) + "\n:00000001FF\r\n";
  consoleScript = [&](TFServiceCommands& console) {
    auto* memo = Find<QPlainTextEdit>(console, "MDownloadCode");
    QTemporaryDir folder;
    // One mark is let through; two to four must fail, so the mark may not be stripped again at a
    // second stage.
    for (int marks = 1; marks <= 4; ++marks) {
      SCOPED_TRACE(marks);
      boxes.texts.clear();
      // If a load is refused, the memo keeps this text, which is no record either. The download
      // click then sends nothing, whichever stage did the refusing.
      memo->setPlainText("previous");
      QFile hex(folder.filePath(QString("marks%1.hex").arg(marks)));
      ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
      for (int i = 0; i < marks; ++i) hex.write("\xEF\xBB\xBF");
      hex.write(records.data(), static_cast<qint64>(records.size()));
      hex.close();
      Click(console, "BBPreapare");
      const bool loaded = console.LoadFile(hex.fileName());
      // Counted after loading and just before the download, so it covers what that click sends.
      const uint32_t before = SimPacketLogCount();
      Click(console, "BBDownloadCode");
      if (marks == 1) {
        EXPECT_TRUE(loaded);
        EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Код загружен!"}));
      } else {
        // Refused when loaded, or at the latest when downloaded.
        EXPECT_EQ(SimPacketLogCount(), before);
        // Fatal, because the next line reads the first box. That box may come from LoadFile or
        // from the download.
        ASSERT_FALSE(boxes.texts.empty());
        EXPECT_EQ(boxes.texts[0], "HEX file error in line 1: not a record");
      }
    }
    // A mark at the start of a later line is no record either, read from a
    // file as from the memo.
    boxes.texts.clear();
    QFile later(folder.filePath("later.hex"));
    ASSERT_TRUE(later.open(QIODevice::WriteOnly));
    const std::string laterText = "\xEF\xBB\xBF" + HexLine(0x4000, 0, {1, 2, 3, 4}) + "\n\xEF\xBB\xBF:00000001FF\n";
    later.write(laterText.data(), static_cast<qint64>(laterText.size()));
    later.close();
    ASSERT_TRUE(console.LoadFile(later.fileName()));
    Click(console, "BBDownloadCode");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"HEX file error in line 2: not a record"});

    // Pasted text is read through one mark, once.
    for (int marks = 1; marks <= 2; ++marks) {
      boxes.texts.clear();
      // FEFF is the same mark as a single UTF-16 unit. Set directly in the memo, it bypasses
      // LoadFile, so here the download's own reader is tested.
      memo->setPlainText(QString(marks, QChar(0xFEFF)) + QString::fromStdString(records));
      Click(console, "BBPreapare");
      Click(console, "BBDownloadCode");
      EXPECT_EQ(boxes.texts.size(), 1u);
      EXPECT_EQ(boxes.texts.front(), marks == 1 ? "Код загружен!" : "HEX file error in line 1: not a record");
    }
  };
  window->BBTestCommandsClick();
}

// A file far larger than any 64 KiB program is refused before it reaches
// the memo, which keeps what it held, as it does for a file that cannot be
// read.
TEST_F(ServiceWindowTest, LoadFileRefusesHugeAndUnreadableFiles) {
  // Open is not called: loading a file into the memo needs no link.
  consoleScript = [&](TFServiceCommands& console) {
    auto* memo = Find<QPlainTextEdit>(console, "MDownloadCode");
    memo->setPlainText("kept");
    QTemporaryDir folder;
    QFile hex(folder.filePath("huge.hex"));
    ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
    // The records at the start and end are valid, so size is the one reason to refuse the file.
    const std::string record = HexLine(0, 0, {1}) + "\n";
    hex.write(record.data(), static_cast<qint64>(record.size()));
    hex.write(QByteArray(2 * 1024 * 1024, '\n'));
    hex.write(":00000001FF\n");
    hex.close();
    EXPECT_FALSE(console.LoadFile(hex.fileName()));
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The box names the file's size in bytes.
    EXPECT_NE(boxes.texts[0].find(std::to_string(hex.size()) + " bytes"), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(memo->toPlainText(), "kept");

    // Short lines by the hundred thousand would hold the memo as long.
    boxes.texts.clear();
    QFile lines(folder.filePath("lines.hex"));
    ASSERT_TRUE(lines.open(QIODevice::WriteOnly));
    lines.write(record.data(), static_cast<qint64>(record.size()));
    // About 100 KB, far smaller than the first file, so here the number of lines decides: one
    // record, 100000 empty lines and the end record make 100002.
    lines.write(QByteArray(100000, '\n'));
    lines.write(":00000001FF\n");
    lines.close();
    EXPECT_FALSE(console.LoadFile(lines.fileName()));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(" 100002 lines"), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(memo->toPlainText(), "kept");

    boxes.texts.clear();
    EXPECT_FALSE(console.LoadFile(folder.filePath("missing.hex")));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("missing.hex"), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(memo->toPlainText(), "kept");

    // The largest file a program of single-byte records needs still loads.
    QFile full(folder.filePath("full.hex"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    std::string text;
    // One record for each of the 65536 addresses, at 15 characters each. With the 13 of the end
    // record that is 983053 bytes, so the limits on size and on lines must both lie above this
    // file and below the two refused ones.
    for (uint32_t a = 0; a < 0x10000; ++a) text += HexLine(static_cast<uint16_t>(a), 0, {0x5A}) + "\n";
    text += ":00000001FF\r\n";
    full.write(text.data(), static_cast<qint64>(text.size()));
    full.close();
    boxes.texts.clear();
    EXPECT_TRUE(console.LoadFile(full.fileName()));
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    // One block for each line: 0x10000 data records and the end record.
    EXPECT_EQ(memo->blockCount(), 0x10001);
  };
  window->BBTestCommandsClick();
}

// A download cut part-way says where it stopped and that nothing was started.
TEST_F(ServiceWindowTest, DownloadCutPartWaySaysWhereAndThatNothingStarted) {
  Open();
  const std::string text = HexLine(0x4000, 0, {1, 2, 3, 4}) + "\n\n" + HexLine(0x4004, 0, {5, 6, 7, 8}) + "\n" +
                           HexLine(0x4008, 0, {9}) + "\n:00000001FF\n";
  consoleScript = [&](TFServiceCommands& console) {
    Find<QPlainTextEdit>(console, "MDownloadCode")->setPlainText(QString::fromStdString(text));
    Click(console, "BBPreapare");
    SimClearPacketLog();
    // The second packet is answered with code 5. Each record takes one packet, so that is the one
    // for 4004. The log was cleared first, so the count at the end starts from zero.
    SimFailPacket(2, 5);
    Click(console, "BBDownloadCode");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"ERROR: Response code - 5\n"
                                                    "The download stopped at line 3 (address 4004): "
                                                    "the program was not started."});
  };
  window->BBTestCommandsClick();
  // Nothing after the failed record went out, the start least of all.
  EXPECT_EQ(SimPacketLogCount(), 2u);
}

// A start command that fails says whether the controller may have acted on
// it: not when its packet never went out or was refused; it may have when
// the packet went out and its answer was lost or came with a warning.
TEST_F(ServiceWindowTest, AFailedStartSaysWhetherTheControllerMayHaveActed) {
  Open();
  struct Case {
    const char* name;
    // A function and not a number, as the cases break different things: a driver call, a packet's
    // answer or the length of a read.
    std::function<void()> fault;  // armed just before the button's first driver call
    std::string error;
    // Chooses the sentence expected after the error: true if the command may have reached the
    // controller and been carried out.
    bool mayHaveRun;
  };
  // One record, so the download makes nine driver calls: call 1 opens the link and 2 to 5 send the
  // record. The start takes 6 to select the out pipe, 7 to write, 8 to select the in pipe and 9 to
  // read the answer. Its packet is out once 7 has succeeded.
  const std::string download = HexLine(0x4000, 0, {1, 2, 3, 4}) + "\n:00000001FF\n";
  const std::string notStarted = "\nThe code is loaded, but the program was not started.";
  const std::string mayHaveStarted = "\nThe code is loaded and the start command was sent: the program may have started.";
  // Download code: Open, then four calls for the record and four for the start.
  const Case downloads[] = {
      {"pipe not selected", [] { SimDisconnectAtCall(6); }, "UsbIoControl: UIOC_SET_OUT_PIPE4 failed", false},
      {"write failed", [] { SimDisconnectAtCall(7); }, "WriteUsb Failed", false},
      {"refused", [] { SimFailPacket(2, 5); }, "ERROR: Response code - 5", false},
      {"answer pipe not selected", [] { SimDisconnectAtCall(8); }, "UsbIoControl: UIOC_SET_IN_PIPE1 failed", true},
      {"answer lost", [] { SimDisconnectAtCall(9); }, "ReadUsb failed", true},
      {"answer short", [] { SimShortRead(2); }, "Error : dwNumRead != ushNumToExpect", true},
      {"warning", [] { SimFailPacket(2, 120); }, "WARNING: Response code - 120", true},
  };
  // StartScan: four calls.
  const Case scans[] = {
      {"write failed", [] { SimDisconnectAtCall(2); }, "WriteUsb Failed", false},
      {"refused", [] { SimFailPacket(1, 5); }, "ERROR: Response code - 5", false},
      {"answer lost", [] { SimDisconnectAtCall(4); }, "ReadUsb failed", true},
  };
  // Undoes what the previous case left, such as a disconnected device, and opens the link again.
  // The time scale is set anew after the reset, as in SetUp.
  const auto fresh = [] {
    ASSERT_TRUE(SimReset(nullptr));
    SimSetTimeScale(0);
    ASSERT_TRUE(pindrel::BasicCommand().Open());
  };
  consoleScript = [&](TFServiceCommands& console) {
    Find<QPlainTextEdit>(console, "MDownloadCode")->setPlainText(QString::fromStdString(download));
    for (const Case& c : downloads) {
      SCOPED_TRACE(std::string("download: ") + c.name);
      fresh();
      Click(console, "BBPreapare");
      SimClearPacketLog();
      boxes.texts.clear();
      // Armed last, since preparing makes driver calls too and would shift the count.
      c.fault();
      Click(console, "BBDownloadCode");
      EXPECT_EQ(boxes.texts, std::vector<std::string>{c.error + (c.mayHaveRun ? mayHaveStarted : notStarted)});
      // The record always went out; the start only when the box says so.
      EXPECT_EQ(SimPacketLogCount(), c.mayHaveRun || c.error.rfind("ERROR", 0) == 0 ? 2u : 1u);
    }
    // The link is already open here, so the scan's calls count from 1: select, write at 2, select,
    // read at 4. Its packet is the first in the cleared log.
    for (const Case& c : scans) {
      SCOPED_TRACE(std::string("scan: ") + c.name);
      fresh();
      SimClearPacketLog();
      boxes.texts.clear();
      c.fault();
      Click(console, "BBStartScan");
      EXPECT_EQ(boxes.texts, std::vector<std::string>{c.error + (c.mayHaveRun ? "\nThe command was sent: the scan may "
                                                                              "have started."
                                                                            : "\nThe scan was not started.")});
    }
  };
  window->BBTestCommandsClick();
}

// An empty file, or one of a byte-order mark alone, holds no record to name.
TEST_F(ServiceWindowTest, AnEmptyFileHoldsNoRecords) {
  Open();
  consoleScript = [&](TFServiceCommands& console) {
    QTemporaryDir folder;
    for (const char* content : {"", "\xEF\xBB\xBF", "\r\n"}) {
      SCOPED_TRACE(content);
      boxes.texts.clear();
      QFile hex(folder.filePath("empty.hex"));
      // The same name serves the three contents, so the old one has to be cut off.
      ASSERT_TRUE(hex.open(QIODevice::WriteOnly | QIODevice::Truncate));
      hex.write(content);
      hex.close();
      // An empty file loads without complaint; it is the download that refuses it, and without
      // naming a line.
      ASSERT_TRUE(console.LoadFile(hex.fileName()));
      const uint32_t before = SimPacketLogCount();
      Click(console, "BBDownloadCode");
      EXPECT_EQ(boxes.texts, std::vector<std::string>{"HEX file error: the file holds no records"});
      EXPECT_EQ(SimPacketLogCount(), before);
    }
  };
  window->BBTestCommandsClick();
}

// The service console's memory commands stop at the end of memory as well.
TEST_F(ServiceWindowTest, ConsoleMemoryTransfersNeverPassTheEndOfMemory) {
  Open();
  const std::vector<uint8_t> start = {0xA0, 0xA1, 0xA2, 0xA3};
  // Marks the start of memory, where a transfer running past FFFF would land if its address
  // wrapped round to 0000.
  SimPokeMemory(0, start.data(), 4);
  consoleScript = [&](TFServiceCommands& console) {
    // 24 bytes from FFE9 would put the last one at 10000, one past the end of memory.
    SetText(console, "EDMemAddress", "FFE9");
    SetText(console, "EDMemNumBytes", "24");
    SetText(console, "EDMemFill", "5A");
    Click(console, "BBMemFill");
    // Taken after the fill, which raises no box: the three boxes below belong to the write, the
    // read and the second write.
    const uint32_t before = SimPacketLogCount();
    Click(console, "BBMemWrite");
    // 1022 bytes from FC03 also end at 10000, so the read passes the end by the same single byte.
    SetText(console, "EDMemAddress", "FC03");
    SetText(console, "EDMemNumBytes", "1022");
    Click(console, "BBMemRead");
    // Here the address itself is too wide, and the box names it.
    SetText(console, "EDMemAddress", "10010");
    Click(console, "BBMemWrite");
    EXPECT_EQ(SimPacketLogCount(), before);
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Error function parameters!", "Error function parameters!",
                                                     "Error function parameters!\n'10010' is larger than FFFF"}));

    SetText(console, "EDMemAddress", "FFE9");
    SetText(console, "EDMemNumBytes", "24");
    Click(console, "BBMemTest");
    ASSERT_TRUE(platform::PumpUntil([&] { return Find<QPushButton>(console, "BBMemTest")->text() == "Test"; }, 20000));
    // The memory test reports its refusal in the memo and not in a box.
    EXPECT_EQ(Lines(console, "Memo1").last(), "Error function parameters! (num bytes = 24)");
  };
  window->BBTestCommandsClick();
  std::vector<uint8_t> stored(4);
  SimPeekMemory(0, stored.data(), 4);
  EXPECT_EQ(stored, start);
}

// A pasted address that only begins with hex digits is no address: the
// service console refuses it and writes nothing, at 0000 least of all.
TEST_F(ServiceWindowTest, ConsoleRefusesAPastedAddressThatIsNoNumber) {
  Open();
  const std::vector<uint8_t> start = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
  // Five bytes, so that addresses 0000 to 0004 are watched. "$4000" read up to its first bad
  // character would give 0 and "4 000" would give 4, and a 5A written at either would show.
  SimPokeMemory(0, start.data(), 5);
  consoleScript = [&](TFServiceCommands& console) {
    SetText(console, "EDWriteMem", "5A");
    for (const char* address : {"$4000", "4 000"}) {
      for (const char* button : {"BBMemWrite", "BBMemRead", "BBMemTest"}) {
        SCOPED_TRACE(std::string(address) + " " + button);
        boxes.texts.clear();
        // Set again for each button, so that one click cannot leave a corrected address for the
        // next.
        SetText(console, "EDMemAddress", address);
        SetText(console, "EDMemNumBytes", "1");
        const uint32_t before = SimPacketLogCount();
        Click(console, button);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Error function parameters!\n'" + std::string(address) +
                                                        "' is not a valid hexadecimal value"});
        EXPECT_EQ(SimPacketLogCount(), before);
        // The address is refused before a worker is created for the memory test.
        EXPECT_EQ(TestMemoryTread, nullptr);
      }
    }
  };
  window->BBTestCommandsClick();
  std::vector<uint8_t> stored(5);
  SimPeekMemory(0, stored.data(), 5);
  EXPECT_EQ(stored, start);
}

// BBPreapare is left out on purpose, and the controller answers the download with an error, which
// has to reach the operator.
TEST_F(ServiceWindowTest, DownloadWithoutPrepareShowsTheControllersRefusal) {
  Open();
  consoleScript = [&](TFServiceCommands& console) {
    Find<QPlainTextEdit>(console, "MDownloadCode")
        ->setPlainText(QString::fromStdString(HexLine(0x10, 0, {1, 2, 3}) + "\n:00000001FF\n"));
    Click(console, "BBDownloadCode");
    ASSERT_EQ(boxes.texts.size(), 1u);
    // Compares the beginning alone, so the test does not depend on which code the controller
    // gives.
    EXPECT_EQ(boxes.texts[0].rfind("ERROR: Response code - ", 0), 0u) << boxes.texts[0];
  };
  window->BBTestCommandsClick();
}

}  // namespace
