#pragma once
// The whole main program inside a test process: a private executable folder
// with its own Tarnwell.ini, kelvo.ini and bulk.ini (time scale 0: every
// motion and scan of the simulated controller completes at once), the forms
// created through the program's creation table, FMain shown, and everything
// torn down in the program's own order. Every message box is recorded and
// answered from a queue. See tests/support/README.md.
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/MessageBox.h"
#include "tests/support/ShowsWhole.h"

class QDialog;

namespace testkit {

// The folder of the test executables (the build's bin folder).
std::string BinFolder();
// Where SaveScreenshot writes: the "screenshots" folder beside bin.
std::string ScreenshotFolder();

// Pumps Qt's events and the platform's messages until `condition` holds;
// false when `timeoutMs` passed first.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Writes <build>/screenshots/<name>.png of `widget` as it is painted now and
// fails the test when the picture is blank or of one colour.
void SaveScreenshot(QWidget* widget, const std::string& name);

// The widget called `name` among every top-level window and its children;
// null (and a failure) when there is none.
QWidget* FindWidget(const QString& name);
template <class T>
T* Find(const QString& name) {
  T* widget = qobject_cast<T*>(FindWidget(name));
  EXPECT_NE(widget, nullptr) << name.toStdString() << " is not a " << T::staticMetaObject.className();
  return widget;
}

// Runs `action` on the next modal dialog as soon as it is shown (the code
// under test is then inside its exec()); `action` closes it.
void OnNextModal(std::function<void(QDialog*)> action);

// Answers the next save dialog as an operator does: picks its filter number
// `filter` (from 1), types `name` (a full path: the dialog goes to its
// folder and the file part is typed) and presses Save. A dialog still open
// after that, because its question about replacing a file was answered No,
// is then cancelled.
void AnswerSaveDialog(const std::string& name, int filter = 1);

// The bytes of file `name`; empty when there is none.
std::string ReadAll(const std::string& name);

// The program's private executable folder, for tests and benchmarks alike:
// made and pointed at by the constructor, removed by the destructor (kept
// when `keep` was set).
class ProgramFolder {
 public:
  // `timeScale` goes into bulk.ini: 0 completes every motion at once, 1 runs
  // like the instrument.
  explicit ProgramFolder(double timeScale = 0);
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::string& Path() const { return path_; }
  void SetIni(const std::string& section, const std::string& key, const std::string& value);
  bool keep = false;

 private:
  std::string path_;
};

// The whole program on the simulated controller at time scale 0, shown, with
// the laser on and the tip brought to the surface, for benchmarks that scan `points` × `points`
// without a run-in. Ends the program when it goes.
class ApproachedProgram {
 public:
  explicit ApproachedProgram(int points);
  ~ApproachedProgram();
  ApproachedProgram(const ApproachedProgram&) = delete;
  ApproachedProgram& operator=(const ApproachedProgram&) = delete;

 private:
  ProgramFolder folder_;
};

class ProgramFixture : public ::testing::Test {
 protected:
  ProgramFixture();
  ~ProgramFixture() override;
  void TearDown() override;

  // ---- before Start -------------------------------------------------------
  // The private executable folder (with a trailing '/').
  const std::string& Folder() const { return folder_; }
  // A key of Tarnwell.ini ("Hardware", "HardwareLibrary" names libkelvo.so).
  void SetIni(const std::string& section, const std::string& key, const std::string& value);
  // The program loads the recording device library instead of kelvo; without
  // the export, it lacks _CreateConnectAFM.
  void UseRecordingLibrary(bool withExport = true);
  // The same recorder built to the published device interfaces alone: no
  // operation beyond their slots, as a library of another maker.
  void UsePublishedLibrary();
  // A key of section [Recorder] or [Returns] of kelvo_recording.ini.
  void SetRecorder(const std::string& section, const std::string& key, const std::string& value);

  // ---- the program ---------------------------------------------------------
  // ProgramOptions and the auto-created forms, then FMain shown unless the
  // start-up asked to end the program; waits until it is exposed.
  void Start();
  // The program's teardown: viewers, forms in reverse order, ProgramOptions.
  // Runs at the end of the test when the test did not call it.
  void Stop();
  bool Running() const { return running_; }

  // ---- message boxes --------------------------------------------------------
  std::vector<platform::BoxRequest> Boxes() const;
  std::vector<std::string> BoxTexts() const;
  void ClearBoxes();
  // Answers for the next boxes, in order; a box without a queued answer gets
  // its first button.
  void QueueAnswer(int answer);
  // A box with this text is recorded and then shown as the program shows
  // it: a modal box that waits for its answer (OnNextModal reaches it).
  void ShowBox(const std::string& text);

  // ---- the recording device library -----------------------------------------
  // Lines of kelvo_calls.txt, oldest first.
  std::vector<std::string> DeviceCalls() const;
  // Those whose text starts with `prefix` ("IDrives.", "IFeedBack.SetSpeed").
  std::vector<std::string> DeviceCalls(const std::string& prefix) const;
  int CountCalls(const std::string& prefix) const { return static_cast<int>(DeviceCalls(prefix).size()); }
  void ClearDeviceCalls();

 private:
  std::unique_ptr<ProgramFolder> programFolder_;
  std::string folder_;
  bool running_ = false;
  platform::BoxHandler previousHandler_;
  mutable std::mutex boxLock_;
  std::vector<platform::BoxRequest> boxes_;
  std::deque<int> answers_;
  std::vector<std::string> shownBoxes_;
};

}  // namespace testkit
