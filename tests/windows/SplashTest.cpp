// The splash at start-up: it shows its picture before the forms are built,
// not an empty rectangle.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <unistd.h>

#include "app/main/Main.h"
#include "app/main/Program.h"
#include "tests/support/ProgramFixture.h"

namespace {

// Whether the splash was painted while the window system showed it, and
// whether that happened before the main window was created.
class SplashWatch : public QObject {
 public:
  SplashWatch() { qApp->installEventFilter(this); }
  ~SplashWatch() override { qApp->removeEventFilter(this); }
  bool paintedExposed = false;
  bool mainExistedThen = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && widget && widget->objectName() == "FAbout" && !paintedExposed &&
        widget->windowHandle() && widget->windowHandle()->isExposed()) {
      paintedExposed = true;
      mainExistedThen = FMain != nullptr;
    }
    return false;
  }
};

class SplashScreen : public testkit::ProgramFixture {
 protected:
  SplashScreen() {
    UseRecordingLibrary();
    setenv("TARNWELL_INSTANCE_NAME", name_.c_str(), 1);
  }
  ~SplashScreen() override { unsetenv("TARNWELL_INSTANCE_NAME"); }
  const std::string name_ = "tarnwell-splash-" + std::to_string(getpid());
};

TEST_F(SplashScreen, IsPaintedOnTheScreenBeforeTheFormsAreBuilt) {
  SplashWatch watch;
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, [poll] {
    if (!FMain || !FMain->isVisible()) return;
    poll->stop();
    FMain->close();
  });
  poll->start(5);
  EXPECT_EQ(RunProgram(), 0);
  delete poll;
  EXPECT_TRUE(watch.paintedExposed);
  EXPECT_FALSE(watch.mainExistedThen);
}

}  // namespace
