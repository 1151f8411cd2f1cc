#pragma once
// The program's entry: single instance, splash, the creation table, the
// message loop and the orderly end. Returns the process's exit code.
#include <QApplication>
#include <string>

namespace platform {
class IniFile;
}

// The program's application object. An exception that escapes an event
// handler is shown in the standard error box and the program goes on, as
// the platform's application object does: one failed handler must not take
// the unsaved scans of the result container with it.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

int RunTarnwell(int argc, char** argv);
// The same inside an application object that exists already (the platform's
// Qt binding installed): single instance, splash, forms, loop, end. 0 on
// every path.
int RunProgram();

// The whole program between the application object and the message loop,
// shared by the entry and by the tests that build the program in their own
// process. CreateProgram makes ProgramOptions and then the auto-created
// forms in their order; DestroyProgram stops every viewer and its worker,
// destroys the forms in reverse order and deletes ProgramOptions last.
void CreateProgram();
void DestroyProgram();

// The settings file's object is about to go: when a write through it
// failed, the end of the program says so once, naming the file.
void NoteUnsavedSettings(const platform::IniFile& file);

// Qt ignores quit() before its loop runs: a start-up that must end the
// program asks here, and the entry then never enters the loop.
void RequestTerminate();
bool TerminateRequested();

// The name of the single-instance lock and of the activation channel:
// "Tarnwell", or the value of TARNWELL_INSTANCE_NAME when that is set, so
// that test processes running side by side keep apart.
std::string InstanceName();
