#include "app/main/Program.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/control/TwainWrapper.h"
#include "app/main/About.h"
#include "app/main/FormTable.h"
#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "platform/Thread.h"
#include "platform/qt/QtBinding.h"

namespace {

bool terminateRequested = false;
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

void CreateProgram() {
  terminateRequested = false;
  InstallProgramIcon();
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
  return 0;
}
