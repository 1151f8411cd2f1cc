// The program's side of the protocol against a scripted manager: answers a
// real source gives rarely or never on demand.
#include <QMdiSubWindow>
#include <algorithm>

#include <gtest/gtest.h>

#include "app/control/TwainImage.h"
#include "app/control/TwainWrapper.h"
#include "app/main/Main.h"
#include "components/KvCanvas.h"
#include "components/KvImage.h"
#include "platform/Module.h"
#include "tests/twain/ScriptedManager.h"
#include "tests/twain/TwainSupport.h"

namespace {

// Top line red, green, blue; bottom line white, black, a dark yellow. Three
// pixels make rows that need padding.
const std::vector<uint32_t> kPicture = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808000};

// Rows hold blue, green, red, and the result is put together as 0xRRGGBB to compare with kPicture.
// Pixel (2, 1) starts at byte 6 of row 1, where 00 80 80 gives 0x808000.
uint32_t PixelAt(KvC::TBitmap* bitmap, int x, int y) {
  const uint8_t* p = bitmap->ScanLine(y) + 3 * x;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Loads the scripted module itself besides letting the program load it. Both must reach the same
// instance, because script and log are shared through its variables.
class ScriptedManager : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetModuleOverride("TWAIN_32.DLL", SCRIPTED_MANAGER_FILE);
    module_ = platform::LoadLibrary(SCRIPTED_MANAGER_FILE);
    ASSERT_NE(module_, nullptr);
    script_ = reinterpret_cast<ScriptManagerProc>(platform::GetProcAddress(module_, "ScriptManager"));
    calls_ = reinterpret_cast<ScriptedCallsProc>(platform::GetProcAddress(module_, "ScriptedCalls"));
    TwainImageCount = 0;
    FMain = new TFMain;
  }
  void TearDown() override {
    // The wrapper goes first because it still calls into the module, and the module goes last
    // because script_ and calls_ point into it. Some tests have freed the wrapper already, so this
    // may be a second call.
    FreeTwainWrapper();
    delete FMain;
    FMain = nullptr;
    platform::SetModuleOverride("TWAIN_32.DLL", "");
    platform::FreeLibrary(module_);
  }
  void Start(const ManagerScript& script) {
    // The script must be in place before the wrapper exists, since opening the manager is already
    // answered by the module. The assertion below leaves only this helper, not the test that
    // called it.
    script_(&script);
    CreateTwainWrapper();
    ASSERT_TRUE(TwainWrapper->ManagerOpen());
  }
  // Changes the answers on a connection that stays open. The log is emptied too, so later counts
  // cover only the calls made after this.
  void Rescript(const ManagerScript& script) { script_(&script); }
  // Returns copies in call order, which stay valid while the module's own log goes on growing.
  std::vector<ScriptedCall> Calls(TW_UINT16 argument) const {
    std::vector<ScriptedCall> found;
    for (const ScriptedCall& call : *calls_())
      if (call.argument == argument) found.push_back(call);
    return found;
  }
  int Count(TW_UINT16 argument, TW_UINT16 message) const {
    auto calls = Calls(argument);
    return int(std::count_if(calls.begin(), calls.end(), [&](const ScriptedCall& c) { return c.message == message; }));
  }

  platform::ModuleHandle module_ = nullptr;
  ScriptManagerProc script_ = nullptr;
  ScriptedCallsProc calls_ = nullptr;
};

// A count of -1 goes out signed first. When the source answers TWRC_CHECKSTATUS, the wrapper asks
// for the source's current count and sets that one again as unsigned.
TEST_F(ScriptedManager, ACheckStatusAnswerSetsTheSourcesCountAgainUnsigned) {
  struct Case {
    TW_UINT16 current;
    int kept;
  };
  // 0xFFFF is -1 when read as a signed 16-bit number, so the wrapper keeps -1; 10 reads the same
  // either way and replaces the -1 asked for.
  for (const Case& c : {Case{0xFFFF, -1}, Case{10, 10}}) {
    SCOPED_TRACE(c.current);
    ManagerScript script;
    script.checkStatusOnSignedCount = true;
    script.currentCount = c.current;
    Start(script);
    EXPECT_TRUE(TwainWrapper->StartAcquisition(-1));
    const auto calls = Calls(DAT_CAPABILITY);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].message, MSG_SET);
    EXPECT_EQ(calls[0].itemType, TWTY_INT16);
    // Only the low 16 bits count: -1 may sit in the 32-bit item as 0xFFFF or 0xFFFFFFFF, and both
    // pass.
    EXPECT_EQ(TW_UINT16(calls[0].item), 0xFFFF);
    EXPECT_EQ(calls[1].message, MSG_GET);
    EXPECT_EQ(calls[2].message, MSG_SET);
    EXPECT_EQ(calls[2].itemType, TWTY_UINT16);
    EXPECT_EQ(calls[2].item, c.current);
    EXPECT_EQ(TwainWrapper->TransferCount(), c.kept);
    EXPECT_TRUE(TwainWrapper->SourceEnabled());
    // Each case needs a new connection, as Start creates the wrapper anew.
    FreeTwainWrapper();
  }
}

// The operator is told once when the source fails to deliver.
TEST_F(ScriptedManager, AFailedImageInformationEndsTheTransferLoop) {
  CameraActionSetting setting;
  ManagerScript script;
  script.readyOnEnable = true;
  // With three images pending, a loop that went on after the failure would ask for information
  // more than once.
  script.pendingImages = 3;
  script.imageInfoFails = true;
  Start(script);
  ASSERT_TRUE(TwainWrapper->StartAcquisition(-1));
  ASSERT_TRUE(platform::PumpUntil([&] { return Count(DAT_PENDINGXFERS, MSG_RESET) > 0; }, 10000));
  // Handles what is still queued after the reset, so that a second request, reset or message box
  // would show in the counts below.
  platform::PumpMessages();
  EXPECT_EQ(Count(DAT_IMAGEINFO, MSG_GET), 1);
  EXPECT_EQ(Count(DAT_PENDINGXFERS, MSG_RESET), 1);
  EXPECT_TRUE(Calls(DAT_IMAGENATIVEXFER).empty());
  EXPECT_TRUE(ImageWindows().isEmpty());
  EXPECT_TRUE(TwainWrapper->SourceEnabled());
  EXPECT_EQ(setting.boxes, std::vector<std::string>{"The camera or scanner did not deliver the picture."});
}

// A transfer the source fails ends the loop and is told; one that delivers
// is not.
TEST_F(ScriptedManager, AFailedTransferIsToldAndTheLoopEnds) {
  CameraActionSetting setting;
  ManagerScript script;
  script.readyOnEnable = true;
  script.pendingImages = 2;
  // The image information succeeds here, so the failure comes one step later than in the test
  // above, at the transfer itself.
  script.transferFails = true;
  Start(script);
  ASSERT_TRUE(TwainWrapper->StartAcquisition(-1));
  ASSERT_TRUE(platform::PumpUntil([&] { return Count(DAT_PENDINGXFERS, MSG_RESET) > 0; }, 10000));
  platform::PumpMessages();
  EXPECT_EQ(Count(DAT_IMAGENATIVEXFER, MSG_GET), 1);
  EXPECT_TRUE(ImageWindows().isEmpty());
  EXPECT_EQ(setting.boxes, std::vector<std::string>{"The camera or scanner did not deliver the picture."});
}

// The loop ends by itself: the two MSG_ENDXFER calls answer 1 and then 0, so no MSG_RESET is
// needed.
TEST_F(ScriptedManager, TransfersRunUntilNothingIsPendingAndKeepThePicture) {
  CameraActionSetting setting;
  ManagerScript script;
  script.readyOnEnable = true;
  script.pendingImages = 2;
  script.dib = MakeDib(3, 2, kPicture, /*writeSize=*/false);
  Start(script);
  ASSERT_TRUE(TwainWrapper->StartAcquisition(-1));
  ASSERT_TRUE(WaitForImageWindows(2));
  EXPECT_EQ(Count(DAT_IMAGENATIVEXFER, MSG_GET), 2);
  EXPECT_EQ(Count(DAT_PENDINGXFERS, MSG_ENDXFER), 2);
  EXPECT_EQ(Count(DAT_PENDINGXFERS, MSG_RESET), 0);
  KvC::TBitmap* picture = static_cast<TFTwainImage*>(ImageWindows()[1]->widget())->KvImage->Background();
  ASSERT_EQ(picture->Width(), 3);
  ASSERT_EQ(picture->Height(), 2);
  // Red at the top left and dark yellow at the bottom right are opposite corners, so a picture
  // upside down or mirrored fails.
  EXPECT_EQ(PixelAt(picture, 0, 0), 0xFF0000u);
  EXPECT_EQ(PixelAt(picture, 2, 1), 0x808000u);
  EXPECT_TRUE(setting.boxes.empty()) << setting.boxes.front();
}

// The wrapper offers the program's messages to the source before dispatching them. If a failed
// offer counted as handled, windows would stop getting their messages while a source is enabled.
TEST_F(ScriptedManager, AFailedEventCallPassesTheProgramsMessageOn) {
  ManagerScript script;
  script.processEventFails = true;
  Start(script);
  ASSERT_TRUE(TwainWrapper->StartAcquisition(-1));
  int delivered = 0;
  platform::HWND window = platform::CreateWindowHandle([&](platform::UINT, platform::WPARAM, platform::LPARAM) {
    ++delivered;
    return platform::LRESULT(0);
  });
  // The scripted source fails the event call before it looks at the message, so an ordinary
  // message of the program is enough here.
  platform::PostMessage(window, platform::WM_STATUS_READY, 0, 0);
  platform::PumpMessages();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(Count(DAT_EVENT, MSG_PROCESSEVENT), 1);
  // The handler refers to the local counter, so the window must not outlive the test.
  platform::DestroyWindowHandle(window);
}

TEST_F(ScriptedManager, ASourceThatCannotOpenLeavesTheFlagsConsistent) {
  ManagerScript script;
  script.openSourceFails = true;
  Start(script);
  EXPECT_FALSE(TwainWrapper->StartAcquisition(-1));
  EXPECT_FALSE(TwainWrapper->SourceOpen());
  EXPECT_FALSE(TwainWrapper->SourceKnown());
  EXPECT_FALSE(TwainWrapper->SourceEnabled());
  // Nothing may be negotiated with or enabled on a source that did not open.
  EXPECT_TRUE(Calls(DAT_CAPABILITY).empty());
  EXPECT_TRUE(Calls(DAT_USERINTERFACE).empty());

  // Once the source can be had, the next acquisition asks for it again.
  Rescript(ManagerScript{});
  EXPECT_TRUE(TwainWrapper->StartAcquisition(-1));
  // The failed opening left no known source, so the default is asked for anew. The log was emptied
  // by Rescript, hence 1 and not 2.
  EXPECT_EQ(Count(DAT_IDENTITY, MSG_GETDEFAULT), 1);
  EXPECT_TRUE(TwainWrapper->SourceOpen());
  EXPECT_TRUE(TwainWrapper->SourceEnabled());
  // Opening again while open keeps the source as it is.
  EXPECT_TRUE(TwainWrapper->OpenDataSource());
  // Still the one opening from the acquisition above; the extra OpenDataSource sent nothing.
  EXPECT_EQ(Count(DAT_IDENTITY, MSG_OPENDS), 1);
  EXPECT_TRUE(TwainWrapper->SourceEnabled());
}

// A source that is there but does not open or start is not told as missing.
TEST_F(ScriptedManager, TheCameraActionSaysWhyTheSourceDidNotStart) {
  CameraActionSetting setting;
  ManagerScript gone;
  // This source fails at MSG_OPENDS with TWCC_NODS, the other opens and fails at MSG_ENABLEDS with
  // TWCC_OPERATIONERROR; the operator must get a different text for each.
  gone.openSourceFails = true;
  ManagerScript refusing;
  refusing.enableFails = true;
  const struct {
    const char* name;
    ManagerScript script;
    const char* text;
  } cases[] = {{"not there", gone, "No camera or scanner was found."},
               {"refusing", refusing, "The camera or scanner could not be started."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.script);
    setting.boxes.clear();
    FMain->AVideoCamExecute();
    EXPECT_EQ(setting.boxes, std::vector<std::string>{c.text});
    FreeTwainWrapper();
  }
}

// Feeds hand-made blocks to the copy through ImageHandle, without a manager. The picture must come
// out the same whether the header gives the data size or 0, and whether the rows are stored from
// the bottom or from the top.
TEST(CopyToBitmap, KeepsOrientationAndColourAndNeverReadsPastTheBlock) {
  struct Case {
    const char* name;
    bool writeSize;
    bool topDown;
    size_t cut;  // bytes taken off the block's end
  };
  TTwainWrapper wrapper(nullptr);  // no window: no manager, only the copy
  for (const Case& c : {Case{"size given", true, false, 0}, Case{"size 0", false, false, 0},
                        Case{"top line first", true, true, 0}, Case{"short block", true, false, 12}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> dib = MakeDib(3, 2, kPicture, c.writeSize, c.topDown);
    // Three pixels take 9 bytes, padded to 12 a row, so a cut of 12 removes exactly one row while
    // the header still announces two.
    dib.resize(dib.size() - c.cut);
    TW_HANDLE block = platform::GlobalAlloc(platform::GMEM_MOVEABLE, dib.size());
    std::memcpy(platform::GlobalLock(block), dib.data(), dib.size());
    platform::GlobalUnlock(block);
    wrapper.ImageHandle = block;
    KvC::TBitmap bitmap;
    // A short block still counts as copied, at its full announced size.
    ASSERT_TRUE(wrapper.CopyToBitmap(&bitmap));
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), KvC::pf24bit);
    if (c.cut == 0 || !c.topDown) {
      // A short block loses the last stored row: the top line of a
      // bottom-up picture.
      EXPECT_EQ(PixelAt(&bitmap, 0, 1), 0xFFFFFFu);
      EXPECT_EQ(PixelAt(&bitmap, 1, 1), 0x000000u);
      EXPECT_EQ(PixelAt(&bitmap, 2, 1), 0x808000u);
    }
    // For the short block nothing is asked of the top line, since its row is not in the block.
    if (c.cut == 0) {
      EXPECT_EQ(PixelAt(&bitmap, 0, 0), 0xFF0000u);
      EXPECT_EQ(PixelAt(&bitmap, 1, 0), 0x00FF00u);
      EXPECT_EQ(PixelAt(&bitmap, 2, 0), 0x0000FFu);
    }
    // The copy leaves the block to its owner, here the test.
    platform::GlobalFree(block);
  }

  // Another depth is refused and the bitmap stays as it was.
  std::vector<uint8_t> grey = MakeDib(3, 2, {1, 2, 3, 4, 5, 6}, true, false, 8);
  TW_HANDLE block = platform::GlobalAlloc(platform::GMEM_MOVEABLE, grey.size());
  std::memcpy(platform::GlobalLock(block), grey.data(), grey.size());
  platform::GlobalUnlock(block);
  wrapper.ImageHandle = block;
  KvC::TBitmap bitmap;
  // A size unlike the 3 by 2 of the refused picture, so that resizing before the depth is checked
  // would be noticed.
  bitmap.SetSize(5, 4);
  EXPECT_FALSE(wrapper.CopyToBitmap(&bitmap));
  EXPECT_EQ(bitmap.Width(), 5);
  EXPECT_EQ(bitmap.Height(), 4);
  // Cleared before the block is freed, so the wrapper is not destroyed while holding a dead
  // handle.
  wrapper.ImageHandle = nullptr;
  platform::GlobalFree(block);
}

}  // namespace
