// The program's entry: one instance at a time, the earlier one brought to
// the front, and 0 as the exit code on every path.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <unistd.h>

#include "app/main/Main.h"
#include "app/main/Program.h"
#include "app/main/ProgramOptions.h"
#include "platform/IniFile.h"
#include "platform/SingleInstance.h"
#include "tests/support/ProgramFixture.h"

namespace {

class Entry : public testkit::ProgramFixture {
 protected:
  Entry() {
    UseRecordingLibrary();
    setenv("TARNWELL_INSTANCE_NAME", name_.c_str(), 1);
  }
  ~Entry() override { unsetenv("TARNWELL_INSTANCE_NAME"); }

  // Runs the entry; `whileRunning` runs once the main window is shown, and
  // the main window is closed after it.
  int Run(std::function<void()> whileRunning = {}) {
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, whileRunning] {
      if (!FMain || !FMain->isVisible()) return;
      poll->stop();
      if (whileRunning) whileRunning();
      FMain->close();
    });
    poll->start(5);
    const int code = RunProgram();
    delete poll;
    return code;
  }

  // Names of their own, so that parallel test processes never meet.
  const std::string name_ = "tarnwell-entry-" + std::to_string(getpid());
};

TEST_F(Entry, RunsUntilTheMainWindowClosesAndEndsWithZero) {
  bool shown = false;
  EXPECT_EQ(Run([&] { shown = true; }), 0);
  EXPECT_TRUE(shown);
  EXPECT_EQ(FMain, nullptr);
  EXPECT_EQ(ProgramOptions, nullptr);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(platform::IniFile(Folder() + "Tarnwell.ini").SectionExists("Options"));
  // The lock is free again.
  platform::NamedLock after(name_);
  EXPECT_TRUE(after.TryAcquire());
}

TEST_F(Entry, AFailedBindingEndsWithZeroWithoutEnteringTheLoop) {
  SetIni("Hardware", "HardwareLibrary", "");
  bool shown = false;
  EXPECT_EQ(Run([&] { shown = true; }), 0);
  EXPECT_FALSE(shown);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unknown library"});
  EXPECT_EQ(FMain, nullptr);
}

TEST_F(Entry, ASecondInstanceActivatesTheFirstAndBuildsNothing) {
  platform::NamedLock first(name_);
  ASSERT_TRUE(first.TryAcquire());
  std::atomic<int> activations{0};
  platform::ActivationListener listener(name_, [&] { ++activations; });
  ASSERT_TRUE(listener.Listening());

  EXPECT_EQ(RunProgram(), 0);
  EXPECT_TRUE(testkit::WaitUntil([&] { return activations == 1; }));
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_FALSE(platform::IniFile(Folder() + "Tarnwell.ini").SectionExists("Options")) << "no program was built";
  EXPECT_TRUE(DeviceCalls().empty());
}

TEST_F(Entry, AnEarlierInstanceWithoutAWindowGivesTheBoxAndThisOneRunsOn) {
  platform::NamedLock first(name_);
  ASSERT_TRUE(first.TryAcquire());
  bool shown = false;
  EXPECT_EQ(Run([&] { shown = true; }), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Приложение, запущенное ранее, не найденно");
  EXPECT_EQ(Boxes()[0].caption, "Application Error!");
  EXPECT_EQ(Boxes()[0].icon, platform::BoxIcon::None);
  EXPECT_EQ(Boxes()[0].buttons, platform::BoxButtons::OK);
  EXPECT_TRUE(shown);
}

TEST_F(Entry, ASecondProcessBringsThisOneToTheFrontAndEndsWithZero) {
  int exitCode = -1;
  bool restored = false;
  EXPECT_EQ(Run([&] {
              FMain->showMinimized();
              ASSERT_TRUE(testkit::WaitUntil([] { return FMain->isMinimized(); }));
              QProcess second;
              second.setProgram(QString::fromStdString(testkit::BinFolder() + "Tarnwell"));
              second.start();
              ASSERT_TRUE(second.waitForStarted());
              // The first instance's loop must run meanwhile to bring itself up.
              ASSERT_TRUE(testkit::WaitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
              exitCode = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
              restored = testkit::WaitUntil([] { return !FMain->isMinimized(); });
            }),
            0);
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
