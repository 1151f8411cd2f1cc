/*
 * Checks how the application binds the driver library at startup and lets go of it at the end. The
 * module override chooses the library, an application object is then started, and the global Bulk
 * table shows which entries are bound. The override is global, so each test sets it before
 * creating the application.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "platform/Module.h"
#include "tests/drivertest/TestSupport.h"
#include "tools/drivertest/FennickApp.h"
#include "tools/drivertest/BulkDriver.h"
#include "tools/drivertest/FennickDlg.h"

namespace fennick_test {
namespace {

// Run() must end after its box without ever showing the dialog; a dialog
// that does appear is recorded and closed so that the test cannot hang.
TEST(FennickStartupTest, DriverFailuresEndTheProgramAfterOneBox) {
  struct Case {
    const char* library;
    const char* box;
  };
  const Case cases[] = {
      {"/nonexistent/libbulk.so", "Can not load bulk.dll"},
      {INCOMPLETE_BULK_PATH, "GetProcAddress failed"},
  };
  for (const Case& c : cases) {
    platform::SetModuleOverride("bulk.dll", c.library);
    Boxes().clear();
    bool dialogShown = false;
    QTimer watchdog;
    // The timer only fires while an event loop runs, which is the case if Run() opens the modal
    // dialog; otherwise dialogShown stays false.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<fennick::CFennickDlg*>(QApplication::activeModalWidget())) {
        dialogShown = true;
        dialog->reject();
      }
    });
    watchdog.start(10);
    fennick::CFennickApp app;
    EXPECT_NE(app.Run(), 0) << c.library;
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    EXPECT_EQ(fennick::Bulk.OpenUsb, nullptr);
    // The table must be empty even when the library loaded and only an entry was lacking.
    EXPECT_EQ(fennick::Bulk.WriteUsb, nullptr);
  }
  platform::SetModuleOverride("bulk.dll", "");
}

TEST(FennickStartupTest, BindsAllSixEntriesUntilTheApplicationEnds) {
  platform::SetModuleOverride("bulk.dll", SCRIPTED_BULK_PATH);
  {
    fennick::CFennickApp app;
    ASSERT_TRUE(app.InitInstance());
    const fennick::BulkEntries& bulk = fennick::Bulk;
    EXPECT_TRUE(bulk.OpenUsb && bulk.CloseUsb && bulk.WriteUsb && bulk.ReadUsb && bulk.UsbIoControl &&
                bulk.ReadStatus);
  }
  // The inner block has destroyed the application, which must have cleared the table.
  EXPECT_EQ(fennick::Bulk.ReadStatus, nullptr);
  platform::SetModuleOverride("bulk.dll", "");
}

}  // namespace
}  // namespace fennick_test
