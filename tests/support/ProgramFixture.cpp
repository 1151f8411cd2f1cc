/*
 * Builds a throwaway executable folder, points the program at it, and runs the program inside the
 * test process, driven by Qt events that the test pumps itself. A ProgramFolder has to exist
 * before CreateProgram and outlast DestroyProgram, and both ProgramFixture and ApproachedProgram
 * keep that order. Waiting goes through WaitUntil, while OnNextModal plants a timer beforehand to
 * reach a dialog whose exec() blocks the test. The fixture's box handler shares its record and its
 * queued answers with the test under boxLock_.
 */
#include "tests/support/ProgramFixture.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "app/main/Main.h"
#include "app/main/Program.h"
#include "platform/IniFile.h"
#include "platform/Process.h"

namespace testkit {

namespace fs = std::filesystem;

std::string BinFolder() {
  // Resolved once from Linux's link to the running executable, so a later change of the working
  // directory does not matter. The trailing slash lets callers append a file name directly.
  static const std::string folder = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
  return folder;
}

// The first parent_path() only strips the trailing slash, the second climbs: "/b/bin/" gives
// "/b/bin", then "/b", and the result is "/b/screenshots/".
std::string ScreenshotFolder() { return fs::path(BinFolder()).parent_path().parent_path().string() + "/screenshots/"; }

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // Wakes the wait below, so that the condition is looked at often even
  // when nothing else happens.
  QTimer tick;
  tick.start(5);
  while (!condition()) {
    // One last look after the time is up, so a condition that came true during the final pass
    // still counts. The limit is checked only between passes, so a slow event handler can stretch
    // the wait beyond it.
    if (clock.elapsed() > timeoutMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void SaveScreenshot(QWidget* widget, const std::string& name) {
  ASSERT_NE(widget, nullptr) << name;
  // RGB32 stores each pixel as one 32-bit QRgb, which the cast of the scan lines below relies on.
  const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(picture.isNull()) << name;
  ASSERT_GT(picture.width() * picture.height(), 0) << name;
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height() && colours.size() < 2; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width() && colours.size() < 2; ++x) colours.insert(line[x]);
  }
  // Not fatal, unlike the checks above, so a blank picture is still written and can be looked at.
  EXPECT_GE(colours.size(), 2u) << name << ": the picture is blank or of one colour";
  std::error_code ignored;
  fs::create_directories(ScreenshotFolder(), ignored);
  const std::string path = ScreenshotFolder() + name + ".png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path))) << path;
}

QWidget* FindWidget(const QString& name) {
  // Each window is tried before its descendants, and the first match wins, so a name used in two
  // windows gives whichever Qt lists first.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == name) return top;
    if (auto* child = top->findChild<QWidget*>(name)) return child;
  }
  return nullptr;
}

// Returns at once and must be called before the code that opens the dialog. The timer keeps firing
// inside the dialog's own event loop, which is how the action gets to run while exec() blocks the
// caller.
void OnNextModal(std::function<void(QDialog*)> action) {
  auto* poll = new QTimer(QCoreApplication::instance());
  // The clock goes with the poll's handler, also when the test ends before
  // any dialog opened and the poll is freed with the application.
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(poll, &QTimer::timeout, poll, [poll, clock, action = std::move(action)] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    const bool shown = dialog && dialog->isVisible();
    // After 30 seconds without a visible dialog the poll removes itself and the action never runs,
    // so it cannot catch some much later dialog.
    if (!shown && clock->elapsed() < 30000) return;
    // Stopped before the action, which may itself process events and would otherwise be entered
    // again for the same dialog. deleteLater is needed because this handler belongs to the timer
    // and is still running.
    poll->stop();
    poll->deleteLater();
    if (shown) action(dialog);
  });
  poll->start(5);
}

void AnswerSaveDialog(const std::string& name, int filter) {
  OnNextModal([name, filter](QDialog* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr);
    ASSERT_LE(filter, files->nameFilters().size());
    // Filters count from 1 for the caller and from 0 in Qt's list: filter 2 reads entry 1.
    files->selectNameFilter(files->nameFilters().at(filter - 1));
    files->selectFile(QString::fromStdString(name));
    // accept() is protected in QFileDialog; through the base its override runs.
    dialog->accept();
    if (dialog->isVisible()) dialog->reject();
  });
}

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ProgramFolder::ProgramFolder(double timeScale) {
  std::string pattern = (fs::temp_directory_path() / "tarnwell-program-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern then holds the real name. On failure path_
  // stays empty, which tells the destructor there is nothing to undo.
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no temporary folder";
    return;
  }
  path_ = pattern + "/";
  const std::string bin = BinFolder();
  // The libraries stay in the build; the program finds them beside itself.
  for (const char* library :
       {"libkelvo.so", "libbulk.so", "libkelvo_recording.so", "libkelvo_recording_noexport.so",
        "libkelvo_published.so"}) {
    std::error_code error;
    if (fs::exists(bin + library)) fs::create_symlink(bin + library, path_ + library, error);
  }
  std::error_code error;
  // The ini files are copied, not linked, so that the time scale written below does not reach the
  // build's own file.
  fs::copy_file(bin + "kelvo.ini", path_ + "kelvo.ini", error);
  fs::copy_file(bin + "bulk.ini", path_ + "bulk.ini", error);
  platform::IniFile(path_ + "bulk.ini").WriteFloat("Simulation", "TimeScale", timeScale);
  SetIni("Hardware", "HardwareLibrary", "libkelvo.so");
  platform::SetExeDirOverride(path_);
}

ProgramFolder::~ProgramFolder() {
  if (path_.empty()) return;
  // The override is dropped before the folder goes, so the program is not left pointed at a
  // removed path.
  platform::SetExeDirOverride("");
  if (keep) {
    std::printf("The program's folder is kept for a look: %s\n", path_.c_str());
  } else {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
}

void ProgramFolder::SetIni(const std::string& section, const std::string& key, const std::string& value) {
  platform::IniFile(path_ + "Tarnwell.ini").WriteString(section, key, value);
}

ProgramFixture::ProgramFixture() : programFolder_(std::make_unique<ProgramFolder>()) {
  folder_ = programFolder_->Path();
  // The handler reads previousHandler_ when a box comes up, not now, because the member receives
  // its value only when this call returns.
  previousHandler_ = platform::SetBoxHandler([this](const platform::BoxRequest& request) {
    std::unique_lock<std::mutex> guard(boxLock_);
    boxes_.push_back(request);
    // The platform's own box, which the test kit's main installed.
    if (previousHandler_ && std::find(shownBoxes_.begin(), shownBoxes_.end(), request.text) != shownBoxes_.end()) {
      // The box may stay open while the test calls Boxes or QueueAnswer, which take the same
      // non-recursive lock; holding it here would deadlock. A box shown this way uses up no queued
      // answer.
      guard.unlock();
      return previousHandler_(request);
    }
    if (answers_.empty()) return platform::FirstButtonAnswer(request.buttons);
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
}

// Covers a derived fixture whose TearDown does not call this one. After a normal TearDown it does
// nothing, since programFolder_ is already null.
ProgramFixture::~ProgramFixture() { TearDown(); }

void ProgramFixture::TearDown() {
  // The program ends while the recording handler and the folder are still in place, so boxes
  // raised during its teardown are recorded too. HasFailure is asked only afterwards, so a failure
  // in that phase also keeps the folder.
  if (running_) Stop();
  if (!programFolder_) return;
  platform::SetBoxHandler(previousHandler_);
  previousHandler_ = nullptr;
  programFolder_->keep = HasFailure();
  programFolder_.reset();
}

void ProgramFixture::SetIni(const std::string& section, const std::string& key, const std::string& value) {
  programFolder_->SetIni(section, key, value);
}

void ProgramFixture::UseRecordingLibrary(bool withExport) {
  SetIni("Hardware", "HardwareLibrary", withExport ? "libkelvo_recording.so" : "libkelvo_recording_noexport.so");
}

void ProgramFixture::UsePublishedLibrary() { SetIni("Hardware", "HardwareLibrary", "libkelvo_published.so"); }

void ProgramFixture::SetRecorder(const std::string& section, const std::string& key, const std::string& value) {
  platform::IniFile(folder_ + "kelvo_recording.ini").WriteString(section, key, value);
}

void ProgramFixture::Start() {
  // Set before the program is created, so that TearDown also cleans up after a start-up that asked
  // to end and returns early below.
  running_ = true;
  CreateProgram();
  if (TerminateRequested() || !FMain) return;
  FMain->showMaximized();
  EXPECT_TRUE(WaitUntil([] { return FMain && FMain->windowHandle() && FMain->windowHandle()->isExposed(); }))
      << "the main window was never shown";
}

void ProgramFixture::Stop() {
  running_ = false;
  DestroyProgram();
  // Objects given to deleteLater wait for an event loop, and none need run after this; they are
  // freed now instead of lingering into the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::vector<platform::BoxRequest> ProgramFixture::Boxes() const {
  std::lock_guard<std::mutex> guard(boxLock_);
  return boxes_;
}

std::vector<std::string> ProgramFixture::BoxTexts() const {
  std::vector<std::string> texts;
  // Boxes returns a copy made under the lock, so the loop runs without holding it.
  for (const auto& box : Boxes()) texts.push_back(box.text);
  return texts;
}

void ProgramFixture::ClearBoxes() {
  std::lock_guard<std::mutex> guard(boxLock_);
  boxes_.clear();
}

void ProgramFixture::QueueAnswer(int answer) {
  std::lock_guard<std::mutex> guard(boxLock_);
  answers_.push_back(answer);
}

void ProgramFixture::ShowBox(const std::string& text) {
  std::lock_guard<std::mutex> guard(boxLock_);
  // Compared with the whole text of a box, and kept for the fixture's lifetime, so each repeat of
  // that box is shown as well.
  shownBoxes_.push_back(text);
}

std::vector<std::string> ProgramFixture::DeviceCalls() const {
  std::vector<std::string> lines;
  std::ifstream in(folder_ + "kelvo_calls.txt");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ProgramFixture::DeviceCalls(const std::string& prefix) const {
  std::vector<std::string> found;
  for (std::string& line : DeviceCalls())
    if (line.rfind(prefix, 0) == 0) found.push_back(std::move(line));
  return found;
}

void ProgramFixture::ClearDeviceCalls() { std::error_code ignored; fs::remove(folder_ + "kelvo_calls.txt", ignored); }

ApproachedProgram::ApproachedProgram(int points) {
  folder_.SetIni("Movement", "NumPointX", std::to_string(points));
  folder_.SetIni("Movement", "Run-in region", "0");
  CreateProgram();
  FMain->showMaximized();
  WaitUntil([] { return FMain->isVisible(); }, 10000);
  HwLaser->LaserOn();  // the loop needs light on the detector
  HwFeedBack->FeedbackOn();
  HwDrives->AutoMove(1, 49151);
  // Either status ends the wait, and so does the time limit; only then is AutoMove called with 0.
  WaitUntil(
      [] {
        const uint16_t state = HwDrives->GetAutoApproachStatus();
        return state == 2 || state == 3;
      },
      10000);
  HwDrives->AutoMove(0, 65535);
}

// The body runs before folder_ is destroyed, so the program ends while its files still exist.
ApproachedProgram::~ApproachedProgram() { DestroyProgram(); }

}  // namespace testkit
