// The program's entry: one instance at a time, the earlier one brought to
// the front, and 0 as the exit code on every path.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/control/Gain.h"
#include "app/data/AFMData.h"
#include "app/control/Indicator.h"
#include "app/control/ScanProperties.h"
#include "app/measure/FrequencySweep.h"
#include "app/measure/SpecSet.h"
#include "app/measure/TomographyParam.h"
#include "app/measure/ViewAFD.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/main/Program.h"
#include "app/main/ProgramOptions.h"
#include "components/KvEdit.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/SingleInstance.h"
#include "platform/Thread.h"
#include "platform/qt/QtBinding.h"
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

// What holds the main window's own close: a run that lasts until its stop,
// or a result that no save has taken.
struct CloseHolder {
  const char* what;
  std::function<void()> start;
  std::function<bool()> holding;
  // What Stop tells the library, where the run has a stop of its own.
  const char* stop;
  const char* box;
};

// A way of asking the main window to close.
struct CloseWay {
  const char* what;
  std::function<void()> close;
};

class EntryCloseBox : public Entry {
 protected:
  EntryCloseBox() {
    SetIni("Movement", "Run-in region", "0");
    // A Z step of 0 never arrives: the quick curve waits for Stop.
    SetIni("SpecSet", "StepMove", "0");
    SetRecorder("Returns", "IScanning.GetPosOk", "1");
    for (const char* run : {"IScanning.ScanMatrix", "ISpectroscopy.Measure", "IAFDAnalysis.Start",
                            "IScanning.ScanTomography"})
      SetRecorder("Runs", run, "1");
    ShowBox(kNotStopped);
    ShowBox(kUnsaved);
  }

  static constexpr const char* kNotStopped = "Process not stopped!";
  static constexpr const char* kUnsaved = "1 result is not saved. Exit anyway?";

  std::vector<CloseHolder> Holders() {
    return {
        {"scan", [] { FMain->AScanMatrix->trigger(); }, [this] { return CountCalls("IScanning.ScanMatrix") == 1; },
         "IScanning.Stop", kNotStopped},
        {"spectroscopy", [] { FMain->ASpecPoint->trigger(); },
         [this] { return CountCalls("ISpectroscopy.Measure") == 1; }, "ISpectroscopy.Stop", kNotStopped},
        {"AFD",
         [] {
           testkit::OnNextModal([](QDialog* d) {
             auto* dialog = static_cast<TFAFDParam*>(d);
             dialog->EDNumPoints1->setText("8");
             dialog->EDDistance2->setText("200");
             dialog->BBOK1->click();
           });
           FMain->AAFD->trigger();
         },
         [this] { return CountCalls("IAFDAnalysis.Start") == 1; }, "IAFDAnalysis.Stop", kNotStopped},
        {"multilayer",
         [] {
           testkit::OnNextModal([](QDialog* d) {
             // Set points inside the dynamic range against the reference
             // of a program that pressed no reset yet.
             auto* dialog = static_cast<TFTomographyParam*>(d);
             dialog->EDStartRsp->setText("0.5");
             dialog->EDEndRsp->setText("0.2");
             dialog->EDNumLayers->setText("3");
             dialog->accept();
           });
           FMain->ATomography->trigger();
         },
         [this] { return CountCalls("IScanning.ScanTomography") == 1; }, "IScanning.Stop", kNotStopped},
        {"quick curve", [] { FSpecSet->SBGetCurveClick(); }, [] { return FSpecSet->CurveRunning(); }, nullptr,
         kNotStopped},
        {"unsaved result",
         [] {
           TAFMData data(4, 4);
           data.NewChannel(4, 4, "Topography", 0);
           FMain->Container->AddScanItem(data, nullptr);
         },
         [] { return FMain->Container->UnsavedCount() == 1; }, nullptr, kUnsaved},
    };
  }

  CloseHolder Holder(const std::string& what) {
    for (CloseHolder& holder : Holders())
      if (holder.what == what) return holder;
    ADD_FAILURE() << what;
    return {};
  }

  // The holder started, the main window asked to close, and `onBox` run on
  // the close's box while it waits; checks that the program ended without
  // an answer as after a signal without the box. Returns the box texts.
  std::vector<std::string> EndWhileTheCloseBoxWaits(const CloseHolder& holder, const CloseWay& way,
                                                    const std::function<void(QDialog*)>& onBox) {
    SetIni("Main", "ModeAFM", "0");
    std::string temporary;
    bool held = false;
    bool closed = false;
    bool answered = false;
    bool workerEnded = false;
    bool stopped = false;
    std::string asked;
    EXPECT_EQ(Run(
                  [&] {
                    temporary = FMain->TempDir;
                    FScanProperties->SetMode(mdDynamic);
                    const std::size_t threads = platform::LiveThreadCount();
                    holder.start();
                    held = testkit::WaitUntil(holder.holding);
                    ClearDeviceCalls();
                    testkit::OnNextModal([&](QDialog* box) {
                      if (auto* message = qobject_cast<QMessageBox*>(box)) asked = message->text().toStdString();
                      // Only if the signal leaves it waiting: fail, not hang.
                      QTimer::singleShot(5000, box, [&answered] {
                        answered = true;
                        platform::qt::CancelModalWindows();
                      });
                      onBox(box);
                    });
                    way.close();
                    closed = !FMain->isVisible();
                    workerEnded = platform::LiveThreadCount() == threads;
                    stopped = !holder.stop || !DeviceCalls(holder.stop).empty();
                    // Refused: ended as a signal without the box ends it, so
                    // that the test goes on.
                    if (!closed) FMain->CloseForTermination();
                  },
                  false),
              0);
    EXPECT_TRUE(held);
    EXPECT_EQ(asked, holder.box);
    EXPECT_FALSE(answered) << "the box waited for its answer";
    EXPECT_TRUE(closed);
    EXPECT_TRUE(stopped) << "Stop's " << holder.stop;
    EXPECT_TRUE(workerEnded);
    EXPECT_EQ(FMain, nullptr);
    const platform::IniFile ini(Folder() + "Tarnwell.ini");
    EXPECT_EQ(ini.ReadInteger("Main", "ModeAFM", -1), mdDynamic);
    // Left shown: a tool window closed on the way out would come up hidden.
    EXPECT_EQ(ini.ReadInteger("Indicator", "Show", -1), 1);
    EXPECT_FALSE(temporary.empty());
    EXPECT_FALSE(std::filesystem::exists(temporary));
    std::vector<std::string> texts = BoxTexts();
    ClearBoxes();
    return texts;
  }

  static void Signal(QDialog*) { kill(getpid(), SIGTERM); }
};

// The main window's own close asks "Process not stopped!" while a run holds
// it, and whether results no save has taken may go. Qt runs no second close
// while the first waits for its answer, and a logout would kill a program
// that stays, the instrument still measuring: a signal meanwhile ends what
// runs as Stop does, waits for its worker, leaves the box unanswered, and
// ends the program with its settings written and its temporary folder gone.
TEST_F(EntryCloseBox, ATerminationSignalEndsWhatRunsAndTheProgramWhileTheCloseBoxWaits) {
  const CloseWay ways[] = {
      {"File > Exit", [] { FMain->AExit->trigger(); }},
      {"Alt+F E",
       [] {
         FMain->activateWindow();
         ASSERT_TRUE(testkit::WaitUntil([] { return FMain->isActiveWindow(); }));
         QTest::keyClick(FMain, Qt::Key_F, Qt::AltModifier);
         QWidget* menu = nullptr;
         ASSERT_TRUE(testkit::WaitUntil([&] { return (menu = QApplication::activePopupWidget()) != nullptr; }));
         QTest::keyClick(menu, Qt::Key_E);
       }},
      // Alt+F4, the frame's close button, a taskbar's close: the window
      // system's close event, which is no QWindow::close.
      {"a window manager's close",
       [] {
         QCloseEvent close;
         QCoreApplication::sendEvent(FMain->windowHandle(), &close);
       }},
  };
  for (const CloseHolder& holder : Holders())
    for (const CloseWay& way : ways) {
      SCOPED_TRACE(std::string(holder.what) + ", " + way.what);
      EXPECT_EQ(EndWhileTheCloseBoxWaits(holder, way, Signal), std::vector<std::string>{holder.box});
    }
}

// A second signal while the first ends the program, or a box of another
// window over the close's own (the library's lost link, shown through the
// main thread), changes nothing of that; nor does it when the box that
// waits is a viewer's own close box.
TEST_F(EntryCloseBox, ASecondSignalOrAnotherBoxChangesNothing) {
  ShowBox("Connection interrupt!");
  const CloseWay exit{"File > Exit", [] { FMain->AExit->trigger(); }};
  const CloseWay viewerClose{"the viewer's close",
                             [] { qobject_cast<QMdiSubWindow*>(FMain->ViewAFMData->parentWidget())->close(); }};
  const struct {
    const char* what;
    std::vector<const char*> holders;
    const CloseWay& way;
    std::function<void(QDialog*)> onBox;
    std::vector<std::string> more;
  } cases[] = {
      {"a second signal as the box goes",
       {"scan", "unsaved result"},
       exit,
       [](QDialog* box) {
         QObject::connect(box, &QDialog::finished, [] { kill(getpid(), SIGTERM); });
         kill(getpid(), SIGTERM);
       },
       {}},
      {"another box over it",
       {"scan", "unsaved result"},
       exit,
       [](QDialog*) {
         testkit::OnNextModal(Signal);
         QTimer::singleShot(0, [] {
           platform::MessageBox(nullptr, "Connection interrupt!", "Error", platform::BoxIcon::Error);
         });
       },
       {"Connection interrupt!"}},
      {"the viewer's own box", {"scan"}, viewerClose, Signal, {}},
  };
  for (const auto& c : cases)
    for (const char* name : c.holders) {
      SCOPED_TRACE(std::string(name) + ", " + c.what);
      const CloseHolder holder = Holder(name);
      std::vector<std::string> texts{holder.box};
      texts.insert(texts.end(), c.more.begin(), c.more.end());
      EXPECT_EQ(EndWhileTheCloseBoxWaits(holder, c.way, c.onBox), texts);
    }
}

// Nobody answers a box that comes while the program starts or ends either:
// a signal cancels the one that waits, and every later one is answered
// unseen; the start ends as a failed one does, the end writes the settings.
TEST_F(EntryCloseBox, ATerminationSignalDuringAStartOrEndBoxWaitsForNoAnswer) {
  bool answered = false;
  QTimer fallback;
  // Only if a box is left waiting: fail, not hang.
  QObject::connect(&fallback, &QTimer::timeout, [&answered] {
    answered = true;
    platform::qt::CancelModalWindows();
  });
  const auto signalAtTheBox = [&] {
    testkit::OnNextModal([&](QDialog*) {
      fallback.start(3000);
      kill(getpid(), SIGTERM);
    });
  };

  {
    SCOPED_TRACE("start");
    SetRecorder("Recorder", "Missing", "Laser,Scanning");
    ShowBox("Could not create Laser object");
    ShowBox("Could not create Scanning object");
    signalAtTheBox();
    bool shown = false;
    EXPECT_EQ(Run([&] { shown = true; }), 0);
    fallback.stop();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(shown);
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Could not create Laser object", "Could not create Scanning object"}));
    EXPECT_TRUE(platform::IniFile(Folder() + "Tarnwell.ini").SectionExists("Options"));
  }
  {
    SCOPED_TRACE("end");
    SetRecorder("Recorder", "Missing", "");
    std::filesystem::remove(Folder() + "Tarnwell.ini");
    SetIni("Hardware", "HardwareLibrary", "libkelvo_recording.so");
    ClearBoxes();
    std::string text;
    EXPECT_EQ(Run([&] {
                // What is not the container's keeps the folder.
                std::ofstream(FMain->TempDir + "notes.txt") << "not the container's";
                text = "Could not remove the temporary folder " + FMain->TempDir;
                ShowBox(text);
                signalAtTheBox();
              }),
              0);
    fallback.stop();
    EXPECT_FALSE(answered);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{text});
    // The options are written after the main window has gone.
    EXPECT_TRUE(platform::IniFile(Folder() + "Tarnwell.ini").SectionExists("Options"));
  }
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
