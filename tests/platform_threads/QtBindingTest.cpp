/*
 * Checks the platform's messages and boxes when the Qt event loop runs instead of the platform's
 * own pump. One QApplication is made for the whole run and the binding is installed on it; worker
 * messages then reach a QObject as events. The box tests show real message boxes, whose modal loop
 * blocks the test, so a timer started beforehand inspects and answers them from inside that loop.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/qt/QtBinding.h"
#include "tests/platform_threads/Worker.h"

using namespace platform;

namespace {

class Receiver : public QObject {
 public:
  std::vector<WPARAM> lines;
  std::vector<WPARAM> sent;

  bool event(QEvent* event) override {
    if (event->type() != qt::WindowMessageEvent::EventType()) return QObject::event(event);
    auto* message = static_cast<qt::WindowMessageEvent*>(event);
    EXPECT_TRUE(IsMainThread());
    (message->message == WM_SCAN_LINE ? lines : sent).push_back(message->wParam);
    // The doubled value travels back as the answer of a SendMessage; for a post nobody reads it.
    message->result = static_cast<LRESULT>(message->wParam) * 2;
    return true;
  }
};

// Runs the Qt event loop (not the platform's pump) until `condition` holds.
bool RunQtLoopUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
  QDeadlineTimer deadline(timeoutMs);
  QEventLoop loop;
  QTimer poll;
  // The condition may be changed by another thread without waking this loop, so a timer looks
  // again every 5 ms and also ends the loop at the deadline.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (condition() || deadline.hasExpired()) loop.quit();
  });
  poll.start(5);
  // Checked first so that no loop is entered for a condition that already holds. After a timeout
  // the last check returns false.
  if (!condition()) loop.exec();
  return condition();
}

// One application for the whole run, as in a program.
class Application : public testing::Environment {
 public:
  void SetUp() override {
    // The application has to exist before the binding is installed.
    application_ = std::make_unique<QApplication>(argc_, argv_);
    qt::Install();
  }
  void TearDown() override { application_.reset(); }

 private:
  // QApplication keeps references to argc and argv, so they are members and declared ahead of it,
  // to outlive it.
  int argc_ = 1;
  char name_[17] = "platform_qt_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

// Registered while globals are initialized, before the tests start. GoogleTest takes ownership of
// the environment and deletes it.
const auto* const application = testing::AddGlobalTestEnvironment(new Application);

class QtBinding : public testing::Test {
 protected:
  // Drains leftover messages through the Qt loop, so that a receiver of the next test does not
  // meet them.
  void TearDown() override { RunQtLoopUntil([] { return !WaitForMessages(0); }); }
};

TEST_F(QtBinding, MessagesOfAWorkerReachTheReceiverThroughTheQtLoop) {
  constexpr WPARAM kLines = 200;
  Receiver receiver;
  qt::WindowHandle window(&receiver);
  LRESULT answer = 0;
  std::thread worker([&] {
    for (WPARAM line = 0; line < kLines; ++line) PostMessage(window.Handle(), WM_SCAN_LINE, line, 0);
    // Blocks the worker until the Qt loop has delivered it; the receiver answers 21 x 2 = 42.
    answer = SendMessage(window.Handle(), WM_CONNECTION_INTERRUPT, 21, 0);
  });
  ASSERT_TRUE(RunQtLoopUntil([&] { return receiver.lines.size() == kLines && !receiver.sent.empty(); }));
  worker.join();
  for (WPARAM line = 0; line < kLines; ++line) EXPECT_EQ(receiver.lines[line], line);
  EXPECT_EQ(receiver.sent, std::vector<WPARAM>{21});
  EXPECT_EQ(answer, 42);
}

TEST_F(QtBinding, ABoxShownInsideAThreadWaitDoesNotDeliverPosts) {
  Receiver receiver;
  qt::WindowHandle window(&receiver);
  // A value the test cannot produce, so a 0 afterwards shows that the synchronized call really
  // ran.
  size_t linesDuringWait = 99;
  Worker worker([&](Worker& self) {
    // Posted before Synchronize, so the three lines are already waiting when the nested loop
    // starts.
    for (WPARAM line = 0; line < 3; ++line) PostMessage(window.Handle(), WM_SCAN_LINE, line, 0);
    self.Synchronize([&] {
      // The nested loop a box would run: it meets the pump that the posts
      // asked for before it meets its own end.
      QEventLoop nested;
      QMetaObject::invokeMethod(&nested, &QEventLoop::quit, Qt::QueuedConnection);
      nested.exec();
      linesDuringWait = receiver.lines.size();
    });
  });
  worker.Resume();
  // Serves the synchronized call but holds posts back, and the nested loop inside it must keep to
  // that. The lines arrive later, in order, once the normal loop runs.
  worker.WaitFor();
  EXPECT_EQ(linesDuringWait, 0u);
  ASSERT_TRUE(RunQtLoopUntil([&] { return receiver.lines.size() == 3; }));
  EXPECT_EQ(receiver.lines, (std::vector<WPARAM>{0, 1, 2}));
}

TEST_F(QtBinding, BoxShowsTheTextAndMapsThePressedButton) {
  QString text, caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The timer may fire before the box is up; it keeps running until there is one to answer.
    if (!box) return;
    answer.stop();
    text = box->text();
    caption = box->windowTitle();
    icon = box->icon();
    box->button(QMessageBox::No)->click();
  });
  answer.start(5);
  EXPECT_EQ(MessageBox(nullptr, "  Save changes?\n", "Tarnwell", BoxIcon::Question, BoxButtons::YesNoCancel), IDNO);
  EXPECT_EQ(text, QString("  Save changes?\n"));
  EXPECT_EQ(caption, QString("Tarnwell"));
  EXPECT_EQ(icon, QMessageBox::Question);
}

// A path or file name longer than a box is wide breaks inside the box, which
// would cut it where it ends and lose which file it is: the box stays on the
// screen with the whole text.
TEST_F(QtBinding, ALongPathBreaksInsideTheBoxInsteadOfBeingCut) {
  const std::string text = "Couldn't save /home/operator/" + std::string(90, 'd') + "/" + std::string(200, 'f') +
                           ".spm\nCouldn't save /home/operator/short.spm";
  QString shown;
  QRect box, screen;
  // Starts as true, so the test also fails when the label is not found and nothing could be
  // measured.
  bool cut = true;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* shownBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!shownBox || !shownBox->isVisible()) return;
    answer.stop();
    shown = shownBox->text();
    box = shownBox->frameGeometry();
    screen = shownBox->screen()->availableGeometry();
    // A label narrower than its smallest useful width cannot break its text far enough and loses
    // the end of a line.
    if (auto* label = shownBox->findChild<QLabel*>("qt_msgbox_label"))
      cut = label->minimumSizeHint().width() > label->width();
    shownBox->button(QMessageBox::Ok)->click();
  });
  answer.start(5);
  MessageBox(nullptr, text, "Error", BoxIcon::Error);
  EXPECT_TRUE(screen.contains(box)) << box.width() << " x " << box.height();
  EXPECT_FALSE(cut);
  // The box may put zero-width spaces into the text as places to break; without them it must equal
  // the original.
  EXPECT_EQ(shown.remove(QChar(0x200B)).toStdString(), text);
}

// Nobody there to answer: a box that waits goes as cancelled, and while
// unattended a box is not shown; either answers as one closed without a
// button, never as its first button.
TEST_F(QtBinding, ACancelledOrUnattendedBoxAnswersAsOneClosedWithoutAButton) {
  const struct {
    BoxButtons buttons;
    // The answer follows from the buttons: a closed YesNo box counts as No, OKCancel as Cancel,
    // and a box with just OK has no other answer than OK.
    int answer;
  } cases[] = {{BoxButtons::OK, IDOK}, {BoxButtons::YesNo, IDNO}, {BoxButtons::OKCancel, IDCANCEL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    bool shown = false;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
      if (!QApplication::activeModalWidget()) return;
      shown = true;
      qt::CancelModalWindows();
    });
    cancel.start(5);
    EXPECT_EQ(MessageBox(nullptr, "Exit anyway?", "Exit", BoxIcon::Question, c.buttons), c.answer);
    EXPECT_TRUE(shown);

    // The timer is still running, so it would set this again if a box appeared in spite of the
    // unattended setting.
    shown = false;
    qt::SetUnattended(true);
    EXPECT_EQ(MessageBox(nullptr, "Exit anyway?", "Exit", BoxIcon::Question, c.buttons), c.answer);
    // The setting outlasts this call, so it is switched off for the next case and for later tests.
    qt::SetUnattended(false);
    EXPECT_FALSE(shown);
  }
}

}  // namespace
