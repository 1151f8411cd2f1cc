/*
 * Drives the whole dialog through its named controls against a scripted driver, then checks the
 * packets and I/O controls that reached the driver, the fields the dialog filled in and the
 * message boxes it raised. A typical test opens the link, sets fields, scripts answers or
 * failures, clicks a button and compares the records. Scripting has to come before the click,
 * because a command button runs its command within the click. Recorded calls, boxes and the
 * dialog's own state outlive a click, so tests with several cases reset the records in between,
 * and some build a new dialog too.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/Messages.h"
#include "tests/drivertest/ScriptedDriverTest.h"
#include "tools/drivertest/BulkDriver.h"
#include "tools/drivertest/FennickDlg.h"

namespace fennick_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test a new dialog that lives wholly inside the base fixture's lifetime: built after
// the base SetUp and destroyed before the base TearDown, so anything the dialog does to the driver
// while closing still happens under the scripted setup.
class FennickDialogTest : public ScriptedDriverTest {
 protected:
  void SetUp() override {
    ScriptedDriverTest::SetUp();
    dialog_ = std::make_unique<fennick::CFennickDlg>();
  }
  void TearDown() override {
    dialog_.reset();
    ScriptedDriverTest::TearDown();
  }
  // Takes the disabled open button as the sign that the link is open. A failed ASSERT returns from
  // this helper only, so the calling test runs on after the failure is recorded.
  void Open() {
    Click(*dialog_, "IDC_OPEN_USB");
    ASSERT_FALSE(Find<QAbstractButton>(*dialog_, "IDC_OPEN_USB")->isEnabled());
  }
  bool Enabled(const char* name) { return Find<QWidget>(*dialog_, name)->isEnabled(); }
  void Set(const char* name, const QString& text) { SetText(*dialog_, name, text); }

  // Several tests replace the dialog in mid-run. The new one is built before the old one is
  // destroyed, so the driver records are reset after the replacement, not before it.
  std::unique_ptr<fennick::CFennickDlg> dialog_;
};

// These follow the link: disabled until the device is open, enabled from then on.
const char* const kLinkControls[] = {"IDC_READ",       "IDC_WRITE",      "IDC_WRITE_READ", "IDC_SEND_USER_COMMAND",
                                     "IDC_WRITE_PORT", "IDC_READ_PORT",  "IDC_WRITE_MEM",  "IDC_READ_MEM",
                                     "IDC_START_SCAN", "IDC_AUTOMOVE",   "IDC_READ_INFO"};
// These stay enabled with the link closed, so their handlers can run without a preceding open;
// DataFieldWritesAndRawReadDump relies on that.
const char* const kAlwaysEnabled[] = {"IDC_WRITE_DATA", "IDC_READ_DATA", "IDC_CYCLE_BURN_TEST", "IDC_CYCLE_READ_MEM",
                                      "IDC_PIPE2", "IDC_PIPE3", "IDOK"};

TEST_F(FennickDialogTest, InitialValuesAndEnabledStates) {
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Pindrel"));
  EXPECT_EQ(Text(*dialog_, "IDC_ITERATIONS"), "1");
  EXPECT_EQ(Text(*dialog_, "IDC_PERIOD"), "1");
  EXPECT_EQ(Text(*dialog_, "IDC_WRITE_COUNT"), "0");
  for (const char* radio : {"IDC_PIPE2", "IDC_BY_COMMAND", "IDC_FIRST_PACKET"}) {
    EXPECT_TRUE(Find<QRadioButton>(*dialog_, radio)->isChecked()) << radio;
  }

  // Checks every listed control for one link state. The open button is the inverse of the others,
  // and IDC_PIPE1 is disabled in both states.
  auto expectLink = [&](bool open) {
    for (const char* name : kLinkControls) EXPECT_EQ(Enabled(name), open) << name;
    for (const char* name : kAlwaysEnabled) EXPECT_TRUE(Enabled(name)) << name;
    EXPECT_EQ(Enabled("IDC_OPEN_USB"), !open);
    EXPECT_FALSE(Enabled("IDC_PIPE1"));
  };
  expectLink(false);
  EXPECT_FALSE(Enabled("IDC_UPDATE"));
  EXPECT_TRUE(Enabled("IDC_PERIOD"));

  // A failed open leaves the controls as they were and raises no box, so the button can be clicked
  // again. Both attempts reach the driver, hence two open calls below.
  scripted::SetOpenResult(0);
  Click(*dialog_, "IDC_OPEN_USB");
  expectLink(false);
  scripted::SetOpenResult(1);
  Click(*dialog_, "IDC_OPEN_USB");
  expectLink(true);
  EXPECT_TRUE(Enabled("IDC_UPDATE"));
  EXPECT_EQ(scripted::OpenCalls(), 2);
  EXPECT_TRUE(Boxes().empty());

  // Automatic status takes over from the manual update and locks the period. Going back to
  // IDC_BY_COMMAND must have stopped the thread by the time the click returns, since nothing waits
  // before the check.
  Click(*dialog_, "IDC_AUTO");
  EXPECT_FALSE(Enabled("IDC_UPDATE"));
  EXPECT_FALSE(Enabled("IDC_PERIOD"));
  Click(*dialog_, "IDC_BY_COMMAND");
  EXPECT_FALSE(dialog_->StatusThreadActive());
  EXPECT_TRUE(Enabled("IDC_UPDATE"));
  EXPECT_TRUE(Enabled("IDC_PERIOD"));
}

TEST_F(FennickDialogTest, RawWriteSendsTheCountingPattern) {
  Open();
  Set("IDC_WRITE_COUNT", "4");
  Click(*dialog_, "IDC_WRITE");
  Click(*dialog_, "IDC_WRITE");
  // Each write starts its pattern one higher than the write before: 0 1 2 3, then 1 2 3 4. The
  // start value is kept in the dialog between clicks.
  EXPECT_EQ(scripted::Writes(), (std::vector<Bytes>{{0, 1, 2, 3}, {1, 2, 3, 4}}));
  EXPECT_EQ(Text(*dialog_, "IDC_BYTES_WRITTEN"), "4");

  // A failed write resets the shown count to 0, so the 4 of the previous write cannot be mistaken
  // for its result.
  scripted::FailNext("WriteUsb");
  Click(*dialog_, "IDC_WRITE");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"WriteUsb Failed"});
  EXPECT_EQ(Text(*dialog_, "IDC_BYTES_WRITTEN"), "0");
}

TEST_F(FennickDialogTest, WriteReadComparesOnlyWhatWasWritten) {
  struct Case {
    const char* written;
    const char* read;
    int corrupt;
    bool compareFails;
  };
  // Only bytes that were both written and read back are compared. With 8 written and 4 read, a
  // corrupt byte 2 is noticed and byte 5 is not; with 4 written and 8 read, the 4 surplus bytes
  // are not held against the echo. An index of -1 corrupts nothing.
  const Case cases[] = {
      {"8", "4", -1, false},
      {"8", "4", 2, true},
      {"8", "4", 5, false},  // beyond the bytes read back
      {"4", "8", -1, false},  // more to read than written
  };
  Open();
  for (const Case& c : cases) {
    scripted::Reset();
    Boxes().clear();
    scripted::CorruptEchoByte(c.corrupt);
    Set("IDC_WRITE_COUNT", c.written);
    Set("IDC_READ_COUNT", c.read);
    Click(*dialog_, "IDC_WRITE_READ");
    EXPECT_EQ(Boxes().size(), c.compareFails ? 1u : 0u) << c.written << "/" << c.read << "/" << c.corrupt;
    if (c.compareFails) {
      EXPECT_EQ(Boxes()[0], "Compare buffer failed.");
    }
    EXPECT_EQ(Text(*dialog_, "IDC_BYTES_WRITTEN"), c.written);
  }

  // Each pass takes the next pattern.
  scripted::Reset();
  Boxes().clear();
  Set("IDC_WRITE_COUNT", "2");
  Set("IDC_READ_COUNT", "2");
  Set("IDC_ITERATIONS", "3");
  Click(*dialog_, "IDC_WRITE_READ");
  const auto controls = scripted::IoControls();
  ASSERT_EQ(controls.size(), 3u);
  // The pattern start has moved on during the cases above, because resetting the script does not
  // reset the dialog. The test therefore takes the first byte sent as its base and checks only
  // that each pass adds one.
  const uint8_t counter = static_cast<uint8_t>(controls[0].in[0]);
  for (size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(controls[i].code, fennick::UIOC_WRITE_READ);
    EXPECT_EQ(controls[i].in, (Bytes{static_cast<uint8_t>(counter + i), static_cast<uint8_t>(counter + i + 1)}));
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Text(*dialog_, "IDC_BYTES_WRITTEN"), "2");
}

// A lost link fails every pass of a loop; one box for the first failure
// says so, and the loop ends there.
TEST_F(FennickDialogTest, LoopsEndAtTheirFirstFailedTransfer) {
  struct Case {
    const char* button;
    const char* failing;
    std::string box;
  };
  // The first row fails in the combined write and read call, the others in a packet's write or in
  // the read of its answer. Packet errors get the "Command send returned error: " prefix, while
  // the raw write and read reports its text bare.
  const Case cases[] = {
      {"IDC_WRITE_READ", "UsbIoControl", "UsbIoControl: UIOC_WRITE_READ failed"},
      {"IDC_CYCLE_READ_MEM", "WriteUsb", "Command send returned error: WriteUsb Failed"},
      {"IDC_CYCLE_BURN_TEST", "WriteUsb", "Command send returned error: WriteUsb Failed"},
      {"IDC_CYCLE_BURN_TEST", "ReadUsb", "Command send returned error: ReadUsb failed"},
  };
  Open();
  Set("IDC_WRITE_COUNT", "2");
  Set("IDC_READ_COUNT", "2");
  // With 50 passes asked for, a loop that went on after its failure would show up in both the
  // number of boxes and the number of calls.
  Set("IDC_ITERATIONS", "50");
  Set("IDC_NUM_DATA", "2");
  Set("IDC_NUM_EXPECTED", "2");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.failing);
    scripted::Reset();
    Boxes().clear();
    scripted::FailNext(c.failing);
    Click(*dialog_, c.button);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    // Two calls are the most one failed pass can take here: for the ReadUsb row, the packet
    // written and the selection of the answer pipe.
    EXPECT_LE(scripted::IoControls().size() + scripted::Writes().size(), 2u);
  }
}

// A refused command or a mismatch comes back on every pass: the loop ends at
// the first one with its one box, and nothing is read back after a write the
// controller refused.
TEST_F(FennickDialogTest, LoopsEndAtTheFirstRefusalOrMismatch) {
  struct Case {
    const char* name;
    const char* button;
    const char* count;
    std::function<void()> script;
    std::string box;
    size_t calls;  // packets written and I/O controls made (each answer selects its pipe)
  };
  // A packet with an answer counts as two calls, its write and its pipe selection. A refused
  // single packet thus gives 2. Thirty bytes go out as 23 and 7, so a refusal of the second packet
  // gives 4, with no read command after it. A mismatch also gives 4: one write packet and one read
  // packet. The echo loop needs one I/O control per pass. In the 30-byte rows the queued {0, 0}
  // answers the first packet, so the refusal meets the second. Code 102 ends the burn loop just as
  // 7 does.
  const Case cases[] = {
      {"every read refused", "IDC_CYCLE_READ_MEM", "2", [] { scripted::RefuseAnswers(5); },
       "Command send returned with error code : 5", 2},
      {"every write refused", "IDC_CYCLE_BURN_TEST", "2", [] { scripted::RefuseAnswers(5); },
       "Command send returned with error code : 5", 2},
      {"second write packet refused", "IDC_CYCLE_BURN_TEST", "30",
       [] {
         scripted::QueueRead({0, 0});
         scripted::RefuseAnswers(7);
       },
       "Command send returned with error code : 7", 4},
      {"second write packet warned", "IDC_CYCLE_BURN_TEST", "30",
       [] {
         scripted::QueueRead({0, 0});
         scripted::RefuseAnswers(102);
       },
       "Command send returned with error code : 102", 4},
      {"read back differs", "IDC_CYCLE_BURN_TEST", "2", [] {}, "Compare buffer failed.", 4},
      {"echo corrupted", "IDC_WRITE_READ", "2", [] { scripted::CorruptEchoByte(1); }, "Compare buffer failed.", 1},
      // The first pattern is a zero byte, which a buffer never filled holds too.
      {"no echo", "IDC_WRITE_READ", "1", [] { scripted::EchoAtMost(0); }, "Compare buffer failed.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_ = std::make_unique<fennick::CFennickDlg>();
    Open();
    scripted::Reset();
    Boxes().clear();
    Set("IDC_WRITE_COUNT", c.count);
    Set("IDC_READ_COUNT", c.count);
    Set("IDC_ITERATIONS", "50");
    Set("IDC_NUM_DATA", c.count);
    Set("IDC_NUM_EXPECTED", "2");
    // Thirty values, 1 to 1e, enough for the 30-byte rows to be filled from the field without zero
    // padding.
    Set("IDC_DATA", "1 2 3 4 5 6 7 8 9 a b c d e f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e");
    c.script();
    Click(*dialog_, c.button);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    EXPECT_EQ(scripted::IoControls().size() + scripted::Writes().size(), c.calls);
  }
}

// Esc ends a running loop between two passes; other input meanwhile starts
// nothing, and a close asked for meanwhile follows the loop's end.
TEST_F(FennickDialogTest, LoopsEndOnEscOrClose) {
  // The dialog has to be shown, since its visibility is what tells below whether a close took
  // effect.
  dialog_->show();
  Open();
  Set("IDC_WRITE_COUNT", "2");
  Set("IDC_READ_COUNT", "2");
  Set("IDC_ITERATIONS", "100000");
  Set("IDC_NUM_DATA", "2");
  // The driver calls of one pass.
  const std::pair<const char*, size_t> loops[] = {
      {"IDC_WRITE_READ", 1}, {"IDC_CYCLE_READ_MEM", 2}, {"IDC_CYCLE_BURN_TEST", 3}};
  // Each count is exactly one pass, which proves that the loop finished its first pass and stopped
  // before a second. The burn pass makes 3 calls here, against 4 in the mismatch row of the test
  // above, where IDC_NUM_EXPECTED is set to 2.
  for (const auto& [button, calls] : loops) {
    SCOPED_TRACE(button);
    scripted::Reset();
    // A press and a release on IDOK are queued ahead of Esc. Were they delivered as a click, the
    // dialog would close and the visibility check after the loop would fail.
    auto* close = Find<QAbstractButton>(*dialog_, "IDOK");
    const QPointF centre = QRectF(close->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(close, new QMouseEvent(type, centre, close->mapToGlobal(centre), Qt::LeftButton,
                                                         Qt::LeftButton, Qt::NoModifier));
    // Posted, not sent: the key waits in the event queue until the running loop handles events,
    // which it does only after the click below has started it.
    QCoreApplication::postEvent(dialog_.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    Click(*dialog_, button);
    EXPECT_EQ(scripted::IoControls().size() + scripted::Writes().size(), calls);
    EXPECT_TRUE(dialog_->isVisible());
  }
  EXPECT_TRUE(Boxes().empty());

  scripted::Reset();
  // The timer fires once the loop handles events, so the close arrives in the middle of a run. The
  // pass in progress is completed, one I/O control, and then the dialog hides and closes the link
  // once.
  QTimer::singleShot(0, dialog_.get(), [this] { dialog_->close(); });
  Click(*dialog_, "IDC_WRITE_READ");
  EXPECT_EQ(scripted::IoControls().size(), 1u);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(scripted::CloseCalls(), 1);
}

// The radio shows the pipe the driver has selected: a selection that fails
// leaves the radio where it was, and an opened device gets the checked pipe.
TEST_F(FennickDialogTest, PipeRadioShowsThePipeInForce) {
  auto checked = [&](const char* name) { return Find<QRadioButton>(*dialog_, name)->isChecked(); };
  // Before Open the selection fails on the closed link.
  scripted::FailNext("UsbIoControl");
  Click(*dialog_, "IDC_PIPE3");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"UsbIoControl: UIOC_SET_PIPE6 failed"});
  EXPECT_TRUE(checked("IDC_PIPE2"));
  Open();
  // The one record is the failed selection from before; failed calls are recorded too. Opening
  // with IDC_PIPE2 checked selects nothing.
  EXPECT_EQ(scripted::IoControls().size(), 1u);

  // Chosen before Open, the pipe is selected again once the device opened.
  dialog_ = std::make_unique<fennick::CFennickDlg>();
  scripted::Reset();
  Boxes().clear();
  Click(*dialog_, "IDC_PIPE3");
  Open();
  // Record 0 is the click made before opening, record 1 the selection repeated by the open.
  ASSERT_EQ(scripted::IoControls().size(), 2u);
  EXPECT_EQ(scripted::IoControls()[1].code, fennick::UIOC_SET_PIPE6);
  EXPECT_TRUE(checked("IDC_PIPE3"));
  EXPECT_TRUE(Boxes().empty());

  // When that selection fails, the radio shows the device's command pipe.
  dialog_ = std::make_unique<fennick::CFennickDlg>();
  scripted::Reset();
  Click(*dialog_, "IDC_PIPE3");
  // Scripted after the click, so that the failure hits the selection made while opening and not
  // the one made by the radio.
  scripted::FailNext("UsbIoControl");
  Open();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"UsbIoControl: UIOC_SET_PIPE6 failed"});
  EXPECT_TRUE(checked("IDC_PIPE2"));
  // A raw write now goes out as the radio says: no pipe is selected for it.
  Set("IDC_WRITE_COUNT", "1");
  Click(*dialog_, "IDC_WRITE");
  // Still the two selections from the click and the open; the write added none.
  EXPECT_EQ(scripted::IoControls().size(), 2u);
}

TEST_F(FennickDialogTest, WriteMemSplitsLongDataIntoTwoPackets) {
  Open();
  QString data;
  // Spaces and a line break after every tenth value, so both separators are parsed. The values run
  // from 0x40 to 0x5D.
  for (int i = 0; i < 30; ++i) data += QString::number(0x40 + i, 16) + (i % 10 == 9 ? "\n" : " ");
  Set("IDC_DATA", data);
  Set("IDC_NUM_DATA", "30");
  Set("IDC_ADDRESS", "256");
  Set("IDC_NUM_EXPECTED", "2");
  Click(*dialog_, "IDC_WRITE_MEM");

  const auto writes = scripted::Writes();
  ASSERT_EQ(writes.size(), 2u);
  // Bytes 0 to 4 are the header: command 3, size of the next packet, answer length 2, both sizes
  // low byte first. Then come the count 23 and the address 0x0100. The 4 bytes of count and
  // address plus 23 data bytes make 27, the most a first packet carries. The announced 16 is the
  // second packet's whole size: 9 bytes ahead of the data plus 7 of data.
  Bytes first = {3, 16, 0, 2, 0, 23, 0, 0x00, 0x01};
  for (int i = 0; i < 23; ++i) first.push_back(static_cast<uint8_t>(0x40 + i));
  EXPECT_EQ(writes[0], first);
  // The address moves on by the 23 bytes already sent, 0x0100 to 0x0117, and a next size of 0
  // marks the end of the chain.
  Bytes second = {3, 0, 0, 2, 0, 7, 0, 23, 0x01};
  for (int i = 23; i < 30; ++i) second.push_back(static_cast<uint8_t>(0x40 + i));
  EXPECT_EQ(writes[1], second);
  EXPECT_EQ(Text(*dialog_, "IDC_OUTPUT"), "0 0 \n0 0 \n");
  EXPECT_TRUE(Boxes().empty());

  // An error code on the first packet keeps the second one back.
  scripted::Reset();
  // The second answer byte is the response code, so this answer carries code 5.
  scripted::QueueRead({0, 5});
  Click(*dialog_, "IDC_WRITE_MEM");
  EXPECT_EQ(scripted::Writes().size(), 1u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Command send returned with error code : 5"});
}

TEST_F(FennickDialogTest, RefusedCommandsSendNothing) {
  struct Case {
    const char* field;
    const char* value;
    const char* button;
    const char* box;
  };
  // Several values sit just past a limit. For IDC_WRITE_MEM, 23 bytes fit the first packet and
  // 1018 less 4 for count and address, 1014, the second, so 1038 is one too many. For
  // IDC_READ_MEM, 1022 data bytes plus status and code make an answer of 1024. For IDC_READ_INFO,
  // 65535 plus 2 is 65537, which cut to 16 bits would pass as 1, so the sum has to be checked
  // before it is narrowed.
  const Case cases[] = {
      {"IDC_NUM_DATA", "0", "IDC_WRITE_PORT", "Number of data to send is ZERO"},
      {"IDC_NUM_DATA", "26", "IDC_WRITE_PORT", "Command send returned error: Too many data for single/first packet"},
      {"IDC_NUM_DATA", "0", "IDC_READ_PORT", "No number of addresses to read from"},
      {"IDC_NUM_DATA", "26", "IDC_READ_PORT", "Too many addresses for one command"},
      {"IDC_NUM_DATA", "0", "IDC_WRITE_MEM", "Nothing to send"},
      {"IDC_NUM_DATA", "1038", "IDC_WRITE_MEM", "Too many data for one packet"},
      {"IDC_NUM_DATA", "1022", "IDC_READ_MEM", "Too many data for one answer"},
      {"IDC_NUM_DATA", "1022", "IDC_CYCLE_READ_MEM", "Too many data for one answer"},
      {"IDC_NUM_DATA", "0", "IDC_CYCLE_BURN_TEST", "Nothing to send"},
      {"IDC_NUM_DATA", "0", "IDC_READ_INFO", "Define number of data to receive, please."},
      {"IDC_NUM_DATA", "65535", "IDC_READ_INFO", "Too many data for one answer"},
      {"IDC_NUM_EXPECTED", "65537", "IDC_SEND_USER_COMMAND", "Too many data for one answer"},
      {"IDC_COMMAND", "256", "IDC_SEND_USER_COMMAND", "Please enter an integer between 0 and 255."},
      {"IDC_NUM_DATA", "x", "IDC_WRITE_MEM", "Please enter an integer between 0 and 65535."},
      {"IDC_WRITE_COUNT", "4000000001", "IDC_WRITE", "Please enter an integer between 0 and 4000000000."},
  };
  for (const Case& c : cases) {
    // A new dialog per row brings every field back to its initial value, so that only the field
    // named in the row can cause the refusal.
    dialog_ = std::make_unique<fennick::CFennickDlg>();
    Open();
    scripted::Reset();
    Boxes().clear();
    Set(c.field, c.value);
    Click(*dialog_, c.button);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box}) << c.button << " " << c.value;
    EXPECT_TRUE(scripted::Writes().empty()) << c.button;
  }
}

// The controller holds 16-bit addresses: a transfer past FFFF would go on at
// address 0. Refused before anything is sent; up to FFFF is whole.
TEST_F(FennickDialogTest, MemoryCommandsStopAtTheEndOfMemory) {
  for (const char* button : {"IDC_WRITE_MEM", "IDC_READ_MEM", "IDC_CYCLE_READ_MEM", "IDC_CYCLE_BURN_TEST"}) {
    SCOPED_TRACE(button);
    dialog_ = std::make_unique<fennick::CFennickDlg>();
    Open();
    scripted::Reset();
    Boxes().clear();
    // 65513 + 24 = 65537, so the last byte would fall on 0x10000, one past the end.
    Set("IDC_ADDRESS", "65513");
    Set("IDC_NUM_DATA", "24");
    Click(*dialog_, button);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Address + Num of data pass the end of memory (FFFF)"});
    EXPECT_TRUE(scripted::Writes().empty());
  }
  scripted::Reset();
  Boxes().clear();
  // One address lower, the last of the 24 bytes lands on FFFF exactly. The first packet starts at
  // 0xFFE8 with 23 bytes and the second carries the remaining one at 0xFFFF. The shift binds
  // tighter than the or, so the checks below rebuild the address from its low and high byte.
  Set("IDC_ADDRESS", "65512");
  Click(*dialog_, "IDC_WRITE_MEM");
  const auto writes = scripted::Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0][7] | writes[0][8] << 8, 0xFFE8);
  EXPECT_EQ(writes[1][7] | writes[1][8] << 8, 0xFFFF);
  Set("IDC_ADDRESS", "65535");
  Set("IDC_NUM_DATA", "1");
  Click(*dialog_, "IDC_READ_MEM");
  EXPECT_EQ(scripted::Writes().size(), 3u);
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

TEST_F(FennickDialogTest, AnswersAreShownAndCodesChecked) {
  Open();
  Set("IDC_NUM_DATA", "4");
  Set("IDC_ADDRESS", "4660");
  // Two bytes, status and code, come ahead of the four data bytes, which is why the command asks
  // for an answer of 6. Address 4660 is 0x1234 and travels as 34 12.
  scripted::QueueRead({0, 0, 0x0A, 0x0B, 0x0C, 0x0D});
  Click(*dialog_, "IDC_READ_MEM");
  ASSERT_EQ(scripted::Writes().size(), 1u);
  const Bytes readMem = scripted::Writes()[0];
  ASSERT_EQ(readMem.size(), 32u);
  EXPECT_EQ(Bytes(readMem.begin(), readMem.begin() + 9), (Bytes{4, 0, 0, 6, 0, 4, 0, 0x34, 0x12}));
  EXPECT_EQ(Text(*dialog_, "IDC_OUTPUT"), "0 0 \na b c d \n");

  // Codes up to 100 are errors; 101 and above pass silently.
  scripted::QueueRead({0, 7, 1, 2, 3, 4});
  Click(*dialog_, "IDC_READ_MEM");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Command send returned with error code : 7"});
  EXPECT_EQ(Text(*dialog_, "IDC_OUTPUT"), "0 0 \na b c d \n");
  scripted::QueueRead({0, 101, 1, 2, 3, 4});
  Click(*dialog_, "IDC_READ_MEM");
  EXPECT_EQ(Boxes().size(), 1u);
  // Read results are appended, and the refused read in between added nothing. The code 101 appears
  // as hexadecimal 65.
  EXPECT_EQ(Text(*dialog_, "IDC_OUTPUT"), "0 0 \na b c d \n0 65 \n1 2 3 4 \n");

  Set("IDC_NUM_DATA", "5");
  // The text ends at the zero byte, so the x after it is not shown, and it replaces the earlier
  // output instead of following it.
  scripted::QueueRead({0, 0, 'A', 'b', 'c', 0, 'x'});
  Click(*dialog_, "IDC_READ_INFO");
  EXPECT_EQ(Text(*dialog_, "IDC_OUTPUT"), "Abc");

  // A user command as a following packet, with its answer data shown and
  // any non-zero code reported.
  scripted::Reset();
  Boxes().clear();
  Set("IDC_COMMAND", "9");
  Set("IDC_NEXT_SIZE", "300");
  Set("IDC_NUM_EXPECTED", "4");
  Set("IDC_NUM_DATA", "2");
  Set("IDC_DATA", "aa bb cc");
  Click(*dialog_, "IDC_NEXT_PACKET");
  scripted::QueueRead({0, 0x66, 1, 2});
  Click(*dialog_, "IDC_SEND_USER_COMMAND");
  // As a following packet it goes out unpadded at 7 bytes. 300 is 0x012C, sent low byte first, and
  // a count of 2 takes only the first two of the three values in the data field. Code 102, silent
  // for a memory read, is reported here.
  EXPECT_EQ(scripted::Writes(), (std::vector<Bytes>{{9, 0x2C, 0x01, 4, 0, 0xAA, 0xBB}}));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Command send returned with error code : 102"});
  EXPECT_EQ(Text(*dialog_, "IDC_OUTPUT"), "Abc0 66 \n1 2 \n");

  // Start scan takes no dialog values, so a bad field is not even checked.
  scripted::Reset();
  Boxes().clear();
  Set("IDC_NUM_DATA", "bad");
  Click(*dialog_, "IDC_START_SCAN");
  const auto scan = scripted::Writes();
  ASSERT_EQ(scan.size(), 1u);
  EXPECT_EQ(Bytes(scan[0].begin(), scan[0].begin() + 5), (Bytes{5, 0, 0, 2, 0}));
  EXPECT_TRUE(Boxes().empty());
  // The field still holds the bad text: the command neither read it nor wrote a value back over
  // it.
  EXPECT_EQ(Text(*dialog_, "IDC_NUM_DATA"), "bad");
}

TEST_F(FennickDialogTest, DataFieldWritesAndRawReadDump) {
  Set("IDC_DATA", "1 2\n3");
  Click(*dialog_, "IDC_WRITE_DATA");
  Set("IDC_WRITE_DATA_COUNT", "5");
  Click(*dialog_, "IDC_WRITE_DATA");
  // With its count field untouched, the first write sends just the three parsed bytes; with a
  // count of 5 the second is padded with zeros. No open precedes this, since the button works
  // without the link.
  EXPECT_EQ(scripted::Writes(), (std::vector<Bytes>{{1, 2, 3}, {1, 2, 3, 0, 0}}));
  EXPECT_EQ(Text(*dialog_, "IDC_BYTES_WRITTEN"), "5");
  EXPECT_EQ(Text(*dialog_, "IDC_DATA"), "1 2\n3  ");

  Bytes answer;
  for (uint8_t i = 0; i < 20; ++i) answer.push_back(i);
  scripted::QueueRead(answer);
  Set("IDC_READ_DATA_COUNT", "20");
  Click(*dialog_, "IDC_READ_DATA");
  ASSERT_FALSE(scripted::IoControls().empty());
  EXPECT_EQ(scripted::IoControls().back().code, fennick::UIOC_SET_IN_PIPE1);
  // Raw dumps have 16 bytes to a line, so 20 bytes give one full line and one of four. The next
  // read replaces this text.
  EXPECT_EQ(Text(*dialog_, "IDC_OUTPUT"), "0 1 2 3 4 5 6 7 8 9 a b c d e f \n10 11 12 13 \n");
  EXPECT_EQ(Text(*dialog_, "IDC_BYTES_READ"), "20");

  // A short read shows the bytes that came, and no others.
  scripted::QueueRead({0xAA, 0xBB, 0xCC});
  Set("IDC_READ_DATA_COUNT", "10");
  Click(*dialog_, "IDC_READ_DATA");
  EXPECT_EQ(Text(*dialog_, "IDC_OUTPUT"), "aa bb cc \n");
  EXPECT_EQ(Text(*dialog_, "IDC_BYTES_READ"), "3");
  EXPECT_TRUE(Boxes().empty());
}

// The data field is the operator's bytes or nothing: "0x0A" is 0A, and a
// piece that is not wholly hexadecimal ("$0A" was sent as 00) refuses the
// command before anything goes out.
TEST_F(FennickDialogTest, DataFieldTakesWholePiecesOrSendsNothing) {
  Open();
  Set("IDC_NUM_EXPECTED", "0");
  // A count of 3 makes the parser reach the bad second piece below; pieces beyond the count are
  // not looked at.
  Set("IDC_NUM_DATA", "3");
  Set("IDC_ADDRESS", "16");
  Set("IDC_DATA", "0x0A 0X0b\n0x0C");
  Click(*dialog_, "IDC_WRITE_MEM");
  Click(*dialog_, "IDC_WRITE_DATA");
  const auto writes = scripted::Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(Bytes(writes[0].begin(), writes[0].begin() + 12), (Bytes{3, 0, 0, 0, 0, 3, 0, 16, 0, 0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(writes[1], (Bytes{0x0A, 0x0B, 0x0C}));
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();

  const char* const commands[] = {"IDC_WRITE_DATA", "IDC_WRITE_PORT", "IDC_READ_PORT", "IDC_WRITE_MEM",
                                  "IDC_SEND_USER_COMMAND", "IDC_CYCLE_BURN_TEST"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    scripted::Reset();
    Boxes().clear();
    Set("IDC_DATA", "01 $0A 03");
    Click(*dialog_, command);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"'$0A' is not a valid hexadecimal value"});
    EXPECT_TRUE(scripted::Writes().empty());
    EXPECT_TRUE(scripted::IoControls().empty());
  }
}

// The next-packet size travels in 16 bits: a larger one would announce
// another size.
TEST_F(FennickDialogTest, NextPacketSizesBeyondSixteenBitsAreRefused) {
  Open();
  Set("IDC_NUM_EXPECTED", "0");
  Set("IDC_COMMAND", "9");
  // Cut to 16 bits, 65536 would be sent as 0 and 65544 as 8, both of which look like valid sizes.
  for (const char* size : {"65536", "65544"}) {
    SCOPED_TRACE(size);
    Boxes().clear();
    Set("IDC_NEXT_SIZE", size);
    Click(*dialog_, "IDC_SEND_USER_COMMAND");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Please enter an integer between 0 and 65535."});
    EXPECT_TRUE(scripted::Writes().empty());
  }
  Boxes().clear();
  Set("IDC_NEXT_SIZE", "65535");
  Click(*dialog_, "IDC_SEND_USER_COMMAND");
  const auto writes = scripted::Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(Bytes(writes[0].begin(), writes[0].begin() + 5), (Bytes{9, 0xFF, 0xFF, 0, 0}));
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

TEST_F(FennickDialogTest, PipesAndStatusUpdate) {
  Open();
  Click(*dialog_, "IDC_PIPE3");
  scripted::FailNext("UsbIoControl");
  Click(*dialog_, "IDC_PIPE2");
  // The failed selection is recorded as well, but the radio goes back to the pipe that was last
  // selected successfully.
  const auto controls = scripted::IoControls();
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].code, fennick::UIOC_SET_PIPE6);
  EXPECT_EQ(controls[1].code, fennick::UIOC_SET_OUT_PIPE4);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"UsbIoControl: UIOC_SET_OUT_PIPE4 failed"});
  EXPECT_TRUE(Find<QRadioButton>(*dialog_, "IDC_PIPE3")->isChecked());

  Boxes().clear();
  Bytes record(32, 0x0A);
  // The two odd bytes show the format: 9 is printed as 09, while 0x0A is a single a. Byte 9 is the
  // second of the second line, at 8 bytes to a line.
  record[1] = 0x09;
  record[9] = 0xFF;
  scripted::SetStatus(record);
  Click(*dialog_, "IDC_UPDATE");
  EXPECT_EQ(scripted::IoControls().back().code, fennick::UIOC_SET_IN_PIPE3);
  EXPECT_EQ(Text(*dialog_, "IDC_STATUS"),
            "a 09 a a a a a a \na ff a a a a a a \na a a a a a a a \na a a a a a a a \n");

  // One byte short of a full record raises the warning when the update was asked for by hand.
  scripted::SetStatus(Bytes(31, 1));
  Click(*dialog_, "IDC_UPDATE");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Warning : Status channel has read not 32 bytes \n"});
}

TEST_F(FennickDialogTest, AutomaticStatusRunsOneThreadJoinedOnClose) {
  Open();
  scripted::SetStatus(Bytes(32, 0x0B));
  Click(*dialog_, "IDC_AUTO");
  // A second click while the thread runs must not start another; the reader count below has to
  // stay at 1.
  Click(*dialog_, "IDC_AUTO");
  ASSERT_TRUE(dialog_->StatusThreadActive());
  ASSERT_TRUE(platform::PumpUntil(
      [&] { return scripted::StatusReads() >= 5 && !Text(*dialog_, "IDC_STATUS").empty(); }, 10000));
  EXPECT_EQ(scripted::StatusReaders().size(), 1u);
  EXPECT_EQ(Text(*dialog_, "IDC_STATUS").substr(0, 4), "b b ");

  dialog_->reject();
  EXPECT_FALSE(dialog_->StatusThreadActive());
  EXPECT_EQ(scripted::CloseCalls(), 1);
  // Once reject has returned, the thread is gone and the count is frozen. Messages still queued
  // are pumped to show that none of them triggers another read.
  const int reads = scripted::StatusReads();
  platform::PumpMessages();
  QApplication::processEvents();
  EXPECT_EQ(scripted::StatusReads(), reads);
  // Destroying the closed dialog must not close the link a second time.
  dialog_.reset();
  EXPECT_EQ(scripted::CloseCalls(), 1);
}

TEST_F(FennickDialogTest, StatusThreadEndsOnAShortRecordAndCanStartAgain) {
  Open();
  scripted::SetStatus(Bytes(31, 0));
  Click(*dialog_, "IDC_AUTO");
  // The thread ends by itself after a single read, and unlike the manual update it raises no box
  // for the short record. A new click then starts it again.
  ASSERT_TRUE(platform::PumpUntil([&] { return !dialog_->StatusThreadActive(); }, 10000));
  EXPECT_EQ(scripted::StatusReads(), 1);
  scripted::SetStatus(Bytes(32, 0));
  Click(*dialog_, "IDC_AUTO");
  ASSERT_TRUE(platform::PumpUntil([&] { return !Text(*dialog_, "IDC_STATUS").empty(); }, 10000));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_GE(scripted::StatusReads(), 2);
}

// Nothing was opened, so leaving the dialog must not call the driver's close.
TEST_F(FennickDialogTest, ClosingWithTheLinkClosedDoesNotCloseIt) {
  dialog_->accept();
  EXPECT_EQ(scripted::CloseCalls(), 0);
}

TEST_F(FennickDialogTest, AboutBox) {
  auto* about = dialog_->findChild<QAction*>(QStringLiteral("IDM_ABOUTBOX"));
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), QStringLiteral("&О Fennick..."));
  QString title;
  QString text;
  // Triggering the action blocks in the modal box, so the timer is set first and fires inside the
  // box's event loop. It copies the texts out and accepts the box, which lets the trigger return.
  // If the active box is another type, both strings stay empty and the comparisons fail.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<fennick::CAboutDlg*>(QApplication::activeModalWidget())) {
      title = box->windowTitle();
      text = box->findChild<QLabel*>(QStringLiteral("IDC_VERSION"))->text();
      box->accept();
    }
  });
  about->trigger();
  EXPECT_EQ(title, QStringLiteral("О программе Fennick"));
  EXPECT_EQ(text, QStringLiteral("Fennick Версия 1.0"));
}

}  // namespace
}  // namespace fennick_test
