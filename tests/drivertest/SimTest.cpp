// The tool against the simulated controller (libbulk.so beside the tests).
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

#include "platform/Messages.h"
#include "sim/SimControl.h"
#include "tests/drivertest/TestSupport.h"
#include "tools/drivertest/FennickApp.h"
#include "tools/drivertest/FennickDlg.h"

namespace fennick_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test starts from a reset simulator and a dialog whose USB connection was opened through its
// own button. The dialog is destroyed in TearDown, before app_, whose InitInstance has to come
// before the dialog uses the driver.
class FennickSimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(SimReset(nullptr), 0);
    SimSetTimeScale(0);
    ASSERT_TRUE(app_.InitInstance());
    Boxes().clear();
    dialog_ = std::make_unique<fennick::CFennickDlg>();
    Click(*dialog_, "IDC_OPEN_USB");
    // The write button serves as the sign that opening worked; a fatal failure here keeps the test
    // body from running.
    ASSERT_TRUE(Find<QWidget>(*dialog_, "IDC_WRITE")->isEnabled());
  }
  void TearDown() override { dialog_.reset(); }
  void Set(const char* name, const QString& text) { SetText(*dialog_, name, text); }

  static std::vector<Bytes> PacketLog() {
    std::vector<Bytes> packets;
    for (uint32_t i = 0; i < SimPacketLogCount(); ++i) {
      Bytes bytes(1023);
      uint32_t size = 0;
      uint32_t code = 0;
      SimPacketLogEntry(i, bytes.data(), static_cast<uint32_t>(bytes.size()), &size, &code);
      EXPECT_EQ(code, 0u) << "packet " << i;
      // The buffer is allocated at 1023 bytes and then cut to the size the log reported, so that
      // callers can compare packet sizes.
      bytes.resize(size);
      packets.push_back(bytes);
    }
    return packets;
  }

  // Every byte as the status dump writes it: values below 10 with a leading
  // "0", all others lower-case without leading zeros.
  static void ExpectStatusDump(const std::string& text) {
    const QStringList lines = QString::fromStdString(text).split('\n');
    // Four lines of eight values, 32 bytes in all; the newline after the fourth makes split return
    // a fifth, empty piece.
    ASSERT_EQ(lines.size(), 5) << text;
    EXPECT_TRUE(lines[4].isEmpty());
    for (int line = 0; line < 4; ++line) {
      ASSERT_TRUE(lines[line].endsWith(' ')) << text;
      // Without trimming, the trailing space would add an empty ninth element.
      const QStringList bytes = lines[line].trimmed().split(' ');
      ASSERT_EQ(bytes.size(), 8) << text;
      for (const QString& byte : bytes) {
        bool ok = false;
        const uint32_t value = byte.toUInt(&ok, 16);
        ASSERT_TRUE(ok && value < 256) << byte.toStdString();
        // For example 9 must appear as "09", 10 as "a" and 255 as "ff".
        const QString expected = value < 10 ? "0" + QString::number(value) : QString::number(value, 16);
        EXPECT_EQ(byte, expected);
      }
    }
  }

  fennick::CFennickApp app_;
  std::unique_ptr<fennick::CFennickDlg> dialog_;
};

TEST_F(FennickSimulatorTest, RawTransfersThroughTheEcho) {
  Click(*dialog_, "IDC_PIPE3");
  Set("IDC_WRITE_COUNT", "8");
  // Reading 4 of the 8 bytes written checks that the two counts are independent.
  Set("IDC_READ_COUNT", "4");
  Set("IDC_ITERATIONS", "300");
  Click(*dialog_, "IDC_WRITE_READ");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Text(*dialog_, "IDC_BYTES_WRITTEN"), "8");

  Click(*dialog_, "IDC_WRITE");
  Set("IDC_READ_COUNT", "8");
  Click(*dialog_, "IDC_READ");
  EXPECT_EQ(Text(*dialog_, "IDC_BYTES_READ"), "8");
  EXPECT_TRUE(Boxes().empty());
  // Raw data on pipe 6 never reach the command interpreter.
  EXPECT_EQ(SimPacketLogCount(), 0u);
}

TEST_F(FennickSimulatorTest, MemoryRoundTrip) {
  QString data;
  Bytes expected;
  for (int i = 0; i < 30; ++i) {
    // The cast wraps past 255: i = 21 gives 0xFF and i = 22 gives 258, stored as 2. The data thus
    // cover both one-digit and two-digit hex text.
    expected.push_back(static_cast<uint8_t>(0xC0 + i * 3));
    data += QString::number(expected.back(), 16) + ' ';
  }
  Set("IDC_DATA", data);
  Set("IDC_NUM_DATA", "30");
  Set("IDC_ADDRESS", "256");
  Set("IDC_NUM_EXPECTED", "2");
  Click(*dialog_, "IDC_WRITE_MEM");
  const auto packets = PacketLog();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].size(), 32u);
  // Bytes 1 and 2 form a 16-bit value with the low byte first; the shift binds tighter than the
  // OR.
  EXPECT_EQ(packets[0][1] | packets[0][2] << 8, 16);
  EXPECT_EQ(packets[1].size(), 16u);
  Bytes memory(30);
  // Looks into the simulated memory directly, so a wrong write cannot be hidden by a read that
  // errs the same way.
  ASSERT_NE(SimPeekMemory(256, memory.data(), 30), 0);
  EXPECT_EQ(memory, expected);

  Set("IDC_OUTPUT", "");
  Click(*dialog_, "IDC_READ_MEM");
  std::string dump;
  for (size_t i = 0; i < expected.size(); ++i) {
    dump += QString::number(expected[i], 16).toStdString() + ' ';
    // 30 values make three full lines and a last one of six, which gets no newline here; the
    // comparison adds it.
    if (i % 8 == 7) dump += '\n';
  }
  const std::string output = Text(*dialog_, "IDC_OUTPUT");
  // Only the tail of the output is compared, whatever text precedes the dump.
  EXPECT_EQ(output.substr(output.size() - dump.size() - 1), dump + "\n");

  // Drops the two packets of the memory write, so that the 600 below belong to the burn test
  // alone.
  SimClearPacketLog();
  Click(*dialog_, "IDC_CYCLE_BURN_TEST");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(PacketLog().size(), 600u);
}

TEST_F(FennickSimulatorTest, ReadInfoShowsTheControllerText) {
  // Asks for more than the 24 characters of the text; the output must end with the text and show
  // nothing of the remainder.
  Set("IDC_NUM_DATA", "40");
  Click(*dialog_, "IDC_READ_INFO");
  EXPECT_EQ(Text(*dialog_, "IDC_OUTPUT"), "Simulated AFM controller");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(FennickSimulatorTest, StatusByCommandAndInTheThread) {
  Click(*dialog_, "IDC_AUTO");
  // The thread delivers its text asynchronously, so messages are pumped until it appears or the
  // time limit passes.
  ASSERT_TRUE(platform::PumpUntil([&] { return !Text(*dialog_, "IDC_STATUS").empty(); }, 10000));
  ExpectStatusDump(Text(*dialog_, "IDC_STATUS"));
  Click(*dialog_, "IDC_BY_COMMAND");
  EXPECT_FALSE(dialog_->StatusThreadActive());

  // Emptied so that the dump checked next can only come from the update command, the thread being
  // stopped.
  Set("IDC_STATUS", "");
  Click(*dialog_, "IDC_UPDATE");
  EXPECT_TRUE(Boxes().empty());
  ExpectStatusDump(Text(*dialog_, "IDC_STATUS"));

  // Closing with the thread running stops and joins it first.
  Click(*dialog_, "IDC_AUTO");
  ASSERT_TRUE(dialog_->StatusThreadActive());
  // Closes the dialog without destroying it, so its thread state can still be queried.
  dialog_->reject();
  EXPECT_FALSE(dialog_->StatusThreadActive());
}

}  // namespace
}  // namespace fennick_test
