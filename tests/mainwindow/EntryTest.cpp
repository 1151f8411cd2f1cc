// The program's entry: one instance at a time, the earlier one brought to
// the front, and 0 as the exit code on every path.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "app/control/Gain.h"
#include "app/data/AFMData.h"
#include "app/control/Indicator.h"
#include "app/control/ScanProperties.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/main/Program.h"
#include "app/main/ProgramOptions.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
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
  // the main window is closed after it unless `close` is false.
  int Run(std::function<void()> whileRunning = {}, bool close = true) {
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, whileRunning, close] {
      // FGain is the last form the program creates.
      if (!FMain || !FMain->isVisible() || !FGain) return;
      poll->stop();
      if (whileRunning) whileRunning();
      if (close) FMain->close();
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

// A logout, a shutdown or a closed terminal ends the program as its own
// Exit does: the settings written, the temporary folder gone.
TEST_F(Entry, ATerminationSignalEndsTheProgramAsExitDoes) {
  const int kinds[] = {SIGTERM, SIGHUP, SIGINT};
  for (const int signal : kinds) {
    SCOPED_TRACE(strsignal(signal));
    const TModeAFM mode = signal == SIGHUP ? mdKelvin : mdDynamic;
    std::string temporary;
    bool closedByHand = false;
    auto* fallback = new QTimer();
    EXPECT_EQ(Run(
                  [&] {
                    temporary = FMain->TempDir;
                    FScanProperties->SetMode(mode);
                    // Only if the signal is never served: fail, not hang.
                    QObject::connect(fallback, &QTimer::timeout, [&] {
                      closedByHand = true;
                      if (FMain) FMain->close();
                    });
                    fallback->start(60000);
                    kill(getpid(), signal);
                  },
                  false),
              0);
    delete fallback;
    EXPECT_FALSE(closedByHand);
    EXPECT_EQ(FMain, nullptr);
    EXPECT_TRUE(BoxTexts().empty());
    platform::IniFile ini(Folder() + "Tarnwell.ini");
    EXPECT_EQ(ini.ReadInteger("Main", "ModeAFM", -1), mode);
    EXPECT_TRUE(ini.SectionExists("Options"));
    ASSERT_FALSE(temporary.empty());
    EXPECT_FALSE(std::filesystem::exists(temporary));
    std::filesystem::remove(Folder() + "Tarnwell.ini");
    SetIni("Hardware", "HardwareLibrary", "libkelvo_recording.so");
  }
}

// With a task running, the close is refused as the operator's is.
TEST_F(Entry, ATerminationSignalDuringATaskIsRefusedAsTheOperatorsCloseIs) {
  EXPECT_EQ(Run([&] {
              FMain->Task = taskSpecPoint;
              kill(getpid(), SIGTERM);
              EXPECT_TRUE(testkit::WaitUntil([&] { return !BoxTexts().empty(); }));
              EXPECT_TRUE(FMain->isVisible());
              FMain->Task = taskNone;
            }),
            0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Process not stopped!"});
}

// Nobody is there to answer whether unsaved results may go: a signal ends
// the program without asking.
TEST_F(Entry, ATerminationSignalDoesNotAskAboutUnsavedResults) {
  std::string file;
  EXPECT_EQ(Run(
                [&] {
                  TAFMData data(4, 4);
                  data.NewChannel(4, 4, "Topography", 0);
                  EXPECT_TRUE(FMain->Container->AddScanItem(data, nullptr));
                  if (FMain->Container->Item(0)) file = FMain->Container->Item(0)->Info()->files[0];
                  kill(getpid(), SIGTERM);
                },
                false),
            0);
  EXPECT_EQ(FMain, nullptr);
  EXPECT_TRUE(BoxTexts().empty());
  ASSERT_FALSE(file.empty());
  EXPECT_FALSE(std::filesystem::exists(file));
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

TEST_F(Entry, AnInstanceBesideAnEarlierOneTakesTheLockOnceThatOneEnds) {
  auto first = std::make_unique<platform::NamedLock>(name_);
  ASSERT_TRUE(first->TryAcquire());
  bool held = false;
  bool answered = false;
  EXPECT_EQ(Run([&] {
              // The earlier instance ends; a later start must then find this one.
              first.reset();
              held = testkit::WaitUntil([&] { return !platform::NamedLock(name_).TryAcquire(); });
              answered = platform::RequestActivation(name_);
            }),
            0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Приложение, запущенное ранее, не найденно"});
  EXPECT_TRUE(held);
  EXPECT_TRUE(answered);
  // And it lets go at its end.
  EXPECT_TRUE(platform::NamedLock(name_).TryAcquire());
}

TEST_F(Entry, ASecondStartDuringAStartUpBoxLeavesTheFirstShowingUntilEveryFormExists) {
  // A box while the main window is created, as the library's "Connection
  // interrupt!" is with the instrument switched off.
  SetRecorder("Recorder", "Missing", "Laser");
  const platform::BoxHandler recording = platform::SetBoxHandler(nullptr);
  bool activated = false;
  platform::SetBoxHandler([&](const platform::BoxRequest& box) {
    if (box.text == "Could not create Laser object") {
      // The box's own loop runs what the second start asks for.
      activated = platform::RequestActivation(name_);
      bool served = false;
      platform::QueueOnMainThread([&] { served = true; });
      EXPECT_TRUE(testkit::WaitUntil([&] { return served; }));
    }
    return recording(box);
  });
  int corrections = -1;
  uint16_t setPoint = 0;
  EXPECT_EQ(Run([&] {
              corrections = CountCalls("IScanning.SetCorrectionCallback");
              setPoint = FIndicator ? FIndicator->SetPoint : 0;
            }),
            0);
  platform::SetBoxHandler(recording);
  EXPECT_TRUE(activated);
  EXPECT_EQ(corrections, 1) << "the scanner's nonlinearity correction";
  EXPECT_EQ(setPoint, 0x7FFF) << "the indicator's start values";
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
