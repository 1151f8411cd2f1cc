// The program's application object: an exception that escapes an event
// handler is shown in the standard error box and the program runs on. This
// test has a main of its own, so that its application object is the
// program's.
#include <QAction>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/main/Main.h"
#include "app/main/Program.h"
#include "platform/qt/QtBinding.h"
#include "tests/support/ProgramFixture.h"

namespace {

class Application : public testkit::ProgramFixture {};

TEST_F(Application, AnExceptionFromAHandlerIsShownAndTheProgramRunsOn) {
  UseRecordingLibrary();
  Start();
  ASSERT_NE(FMain, nullptr);
  struct Case {
    std::function<void()> thrower;
    std::string text;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("Disk full"); }, "Disk full"},
      // Not of the platform's exception kind: shown with an empty text.
      {[] { throw 42; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClearBoxes();
    QTimer::singleShot(0, FMain, c.thrower);
    ASSERT_TRUE(testkit::WaitUntil([this] { return !Boxes().empty(); }));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, c.text);
    EXPECT_EQ(Boxes()[0].caption, "Tarnwell");
    EXPECT_EQ(Boxes()[0].icon, platform::BoxIcon::Error);
  }
  // The program goes on handling events.
  ASSERT_NE(FMain, nullptr);
  bool handled = false;
  QTimer::singleShot(0, FMain, [&] { handled = true; });
  EXPECT_TRUE(testkit::WaitUntil([&] { return handled; }));
  EXPECT_TRUE(FMain->isVisible());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  TApplication app(argc, argv);
  platform::qt::Install();
  return RUN_ALL_TESTS();
}
