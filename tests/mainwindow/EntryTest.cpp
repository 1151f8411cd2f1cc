// The program's entry: one instance at a time, the earlier one brought to
// the front, and 0 as the exit code on every path.
#include <QApplication>
#include <QDialog>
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
#include "app/measure/FrequencySweep.h"
#include "app/measure/SpecSet.h"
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

// Nobody is there to answer "Process not stopped!" or a dialog: what runs
// ends as Stop ends it, its worker is waited for, an open dialog goes as
// cancelled, and the program ends without a box.
TEST_F(Entry, ATerminationSignalEndsWhatRunsAndTheProgramWithoutABox) {
  const struct {
    const char* what;
    std::function<void()> start;
    std::function<bool()> running;
    const char* stop;
  } runs[] = {
      {"task without a viewer", [] { FMain->Task = taskSpecPoint; }, [] { return true; }, "ISpectroscopy.Stop"},
      // Held in its run-in: the probe never arrives.
      {"scan",
       [] { FMain->AScanMatrix->trigger(); },
       [this] { return !DeviceCalls("IScanning.GetPosOk").empty(); },
       "IScanning.Stop"},
      // A Z step of 0 never arrives: the walk waits for Stop.
      {"quick curve", [] { FSpecSet->SBGetCurveClick(); }, [] { return FSpecSet->CurveRunning(); }, nullptr},
      {"frequency sweep",
       [] {
         FFrequencySweep->SetDelay(0);
         FFrequencySweep->SetNumPoints(4000);
         FFrequencySweep->BBStartClick();
       },
       [] { return FFrequencySweep->Sweeping(); },
       "IGenerator."},
      // Its task is set while the parameters are asked; the signal comes
      // while the dialog waits for its answer.
      {"AFD parameters dialog",
       [] {
         testkit::OnNextModal([](QDialog* dialog) {
           if (FMain->Task != taskAFD) return;
           kill(getpid(), SIGTERM);
           // Only if the signal leaves it open: fail, not hang.
           QTimer::singleShot(3000, dialog, [dialog] { dialog->reject(); });
         });
         FMain->AAFDExecute();
       },
       [] { return true; },
       nullptr},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    SetIni("Movement", "Run-in region", "3");
    SetIni("SpecSet", "StepMove", "0");
    bool started = false;
    bool closed = false;
    EXPECT_EQ(Run(
                  [&] {
                    FScanProperties->SetMode(mdDynamic);
                    run.start();
                    started = testkit::WaitUntil(run.running);
                    if (!FMain->isVisible()) {
                      closed = true;
                      return;
                    }
                    ClearDeviceCalls();
                    kill(getpid(), SIGTERM);
                    closed = testkit::WaitUntil([] { return !FMain->isVisible(); });
                    if (closed) return;
                    // Refused: end it by hand so that the test goes on.
                    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
                    FMain->AStopExecute();
                    FFrequencySweep->BBStopClick();
                    testkit::WaitUntil([] { return !FMain->Measuring(); });
                    FMain->Task = taskNone;
                    FMain->close();
                  },
                  false),
              0);
    EXPECT_TRUE(started);
    EXPECT_TRUE(closed);
    EXPECT_EQ(FMain, nullptr);
    EXPECT_TRUE(BoxTexts().empty());
    // The controller is told to stop where the run has a stop of its own.
    if (run.stop) EXPECT_FALSE(DeviceCalls(run.stop).empty());
    ClearBoxes();
  }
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
