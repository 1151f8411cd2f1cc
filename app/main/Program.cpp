#include "app/main/Program.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "app/control/TwainWrapper.h"
#include "app/main/About.h"
#include "app/main/FormTable.h"
#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "app/measure/SaveReport.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "platform/Thread.h"
#include "platform/qt/QtBinding.h"
#include "platform/qt/TerminationRequests.h"

namespace {

bool terminateRequested = false;
// The settings file that lost a write, reported once at the very end.
std::string unsavedSettings;
constexpr int kLockRetryMs = 200;

void BringToFront() {
  // A start-up box runs this early: the window comes up by itself once
  // every form exists.
  if (!FMain || !AutoFormsCreated() || TerminateRequested()) return;
  if (FMain->isMinimized()) FMain->showMaximized();
  FMain->show();
  FMain->raise();
  FMain->activateWindow();
}

void ShowException(const std::string& text) {
  platform::MessageBox(nullptr, text, "Tarnwell", platform::BoxIcon::Error);
}

}  // namespace

void RequestTerminate() {
  terminateRequested = true;
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

bool TerminateRequested() { return terminateRequested; }

std::string InstanceName() {
  const char* name = std::getenv("TARNWELL_INSTANCE_NAME");
  return name && *name ? name : "Tarnwell";
}

void NoteUnsavedSettings(const platform::IniFile& file) {
  if (file.WriteFailed()) unsavedSettings = file.FileName();
}

void CreateProgram() {
  terminateRequested = false;
  InstallProgramIcon();
  unsavedSettings.clear();
  if (!ProgramOptions) ProgramOptions = new TProgramOptions();
  CreateTwainWrapper();
  CreateAutoForms();
  if (FMain) FMain->FirstShowing();
}

void DestroyProgram() {
  // No worker may outlive the forms it reads or the library it calls.
  if (FMain) FMain->StopViewers();
  // Nothing runs the ends queued by workers from now on.
  platform::Thread::FreeEndedThreads();
  DestroyAutoForms();
  FreeTwainWrapper();
  delete ProgramOptions;
  ProgramOptions = nullptr;
  // After the options, the last to write: one box however many writes
  // failed, each form's and the options' alike.
  if (!unsavedSettings.empty()) ReportFailedSaves({std::exchange(unsavedSettings, {})});
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error.what());
  } catch (...) {
    ShowException("");
  }
  return false;
}

int RunTarnwell(int argc, char** argv) {
  TApplication application(argc, argv);
  platform::qt::Install();
  return RunProgram();
}

int RunProgram() {
  // What a later instance looks for; the main window's caption differs.
  QCoreApplication::setApplicationName("Tarnwell");

  const std::string name = InstanceName();
  platform::NamedLock lock(name);
  if (!lock.TryAcquire()) {
    if (platform::RequestActivation(name)) return 0;
    // The earlier instance is still starting or already ending: this one
    // runs beside it.
    platform::MessageBox(nullptr, "Приложение, запущенное ранее, не найденно", "Application Error!");
  }
  auto listener = std::make_unique<platform::ActivationListener>(name, BringToFront);
  // Running beside an earlier instance, this one takes the lock (and the
  // activation channel) once that one has ended, so that a later start
  // finds it instead of running as a third.
  QTimer lockRetry;
  QObject::connect(&lockRetry, &QTimer::timeout, [&] {
    if (!lock.TryAcquire()) return;
    lockRetry.stop();
    if (!listener->Listening()) listener = std::make_unique<platform::ActivationListener>(name, BringToFront);
  });
  if (!lock.Held()) lockRetry.start(kLockRetryMs);

  InstallProgramIcon();
  // A logout or shutdown ends the program as the operator's Exit does: the
  // main window's close, stopping what runs, then the settings and the
  // temporary folder at the end below. During start-up it ends the start
  // as a failed start does; once the loop has ended, the end is under way.
  // Nobody is there to answer a box from then on: none waits, the one that
  // is open included, as a logout kills a program that stays.
  bool ending = false;
  platform::qt::TerminationRequests termination([&ending] {
    platform::qt::SetUnattended(true);
    if (!ending && FMain && FMain->isVisible()) {
      FMain->CloseForTermination();
      return;
    }
    if (!ending) RequestTerminate();
    platform::qt::CancelModalWindows();
  });

  try {
    auto splash = std::make_unique<TFAbout>();
    splash->FormCreate();
    splash->ShowSplash();

    CreateProgram();
    splash.reset();
    if (!TerminateRequested() && FMain) {
      FMain->showMaximized();
      QApplication::exec();
    }
  } catch (const std::exception& error) {
    ShowException(error.what());
  } catch (...) {
    ShowException("");
  }
  ending = true;
  // A later instance must not wait for a window that is going away.
  lockRetry.stop();
  listener.reset();
  try {
    DestroyProgram();
  } catch (const std::exception& error) {
    ShowException(error.what());
  } catch (...) {
    ShowException("");
  }
  platform::qt::SetUnattended(false);
  return 0;
}
