// How the program's windows behave on a desktop: what the tool windows
// record at a normal exit, how they stack and how wide they open.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <vector>

#include "app/control/FeedBack.h"
#include "app/control/Indicator.h"
#include "app/control/PageControl.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "app/main/Program.h"
#include "app/measure/FrequencySweep.h"
#include "platform/IniFile.h"
#include "tests/support/ProgramFixture.h"

namespace {

class ToolWindows : public testkit::ProgramFixture {};

// The order in which top-level windows are shown.
class ShowOrder : public QObject {
 public:
  ShowOrder() { qApp->installEventFilter(this); }
  ~ShowOrder() override { qApp->removeEventFilter(this); }
  std::vector<QString> names;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && widget && widget->isWindow()) names.push_back(widget->objectName());
    return false;
  }
};

int Position(const std::vector<QString>& names, const QString& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

// The operator closes the main window while the loop runs, as on a desktop:
// the teardown must not record what it did to the windows itself.
TEST_F(ToolWindows, ANormalExitRecordsEachWindowAsItWasWhenTheProgramBeganToClose) {
  SetIni("Drives", "Docked", "0");
  SetIni("Gain", "Show", "0");
  SetIni("Laser", "Show", "0");
  Start();
  ASSERT_NE(FMain, nullptr);
  QTimer::singleShot(0, FMain, [] { FMain->close(); });
  QApplication::exec();
  Stop();

  struct Expected {
    const char* section;
    bool show;
    bool docked;
  };
  const Expected table[] = {
      {"Main", true, false},     {"Indicator", true, false}, {"Drives", true, false},
      {"Feedback", true, true},  {"Gain", false, true},      {"Laser", false, true},
      {"Movement", true, true},  {"SpecSet", true, true},
  };
  platform::IniFile ini(Folder() + "Tarnwell.ini");
  for (const Expected& e : table) {
    EXPECT_EQ(ini.ReadBool(e.section, "Show", !e.show), e.show) << e.section;
    if (std::string(e.section) == "Main") continue;
    EXPECT_EQ(ini.ReadBool(e.section, "Docked", !e.docked), e.docked) << e.section;
  }
}

// A start without the instrument ends before any window is placed: the
// layout the operator chose stays in the file as it was.
TEST_F(ToolWindows, AStartWithoutTheDeviceLibraryKeepsTheOperatorsLayout) {
  SetIni("Hardware", "HardwareLibrary", "libtarnwell_no_such_library.so");
  SetIni("Main", "Left", "100");
  SetIni("Main", "Top", "120");
  SetIni("Drives", "Show", "1");
  SetIni("Drives", "Left", "300");
  SetIni("Drives", "Top", "320");
  SetIni("Feedback", "Docked", "0");
  SetIni("Indicator", "Left", "500");
  Start();
  ASSERT_TRUE(TerminateRequested());
  Stop();
  platform::IniFile ini(Folder() + "Tarnwell.ini");
  struct Expected {
    const char* section;
    const char* key;
    const char* value;
  };
  const Expected table[] = {
      {"Main", "Left", "100"},    {"Main", "Top", "120"},      {"Drives", "Show", "1"},
      {"Drives", "Left", "300"},  {"Drives", "Top", "320"},    {"Feedback", "Left", "none"},
      {"Feedback", "Top", "none"}, {"Indicator", "Left", "500"}, {"Indicator", "Top", "none"},
      {"Laser", "Left", "none"},  {"Movement", "Top", "none"}, {"SpecSet", "Left", "none"},
  };
  for (const Expected& e : table)
    EXPECT_EQ(ini.ReadString(e.section, e.key, "none"), e.value) << e.section << " " << e.key;
}

// A panel that closed itself for want of its device object keeps the
// operator's Show; what the operator does with it afterwards is recorded.
TEST_F(ToolWindows, APanelTheProgramHidItselfKeepsTheOperatorsShow) {
  UseRecordingLibrary();
  SetRecorder("Recorder", "Missing", "Drives");
  SetIni("Drives", "Show", "1");
  Start();
  ASSERT_FALSE(FMain->ADrives->isChecked());
  Stop();
  EXPECT_TRUE(platform::IniFile(Folder() + "Tarnwell.ini").ReadBool("Drives", "Show", false));

  Start();
  FMain->ADrives->trigger();
  FMain->ADrives->trigger();
  ASSERT_FALSE(FMain->ADrives->isChecked());
  Stop();
  EXPECT_FALSE(platform::IniFile(Folder() + "Tarnwell.ini").ReadBool("Drives", "Show", true))
      << "the operator's own choice";
}

// On a desktop a window mapped before the window it is transient for is not
// kept above it: the floating control panel is shown after the main window.
TEST_F(ToolWindows, TheControlPanelOpensOverTheMainWindowWithEveryPageWhole) {
  ShowOrder order;
  Start();
  ASSERT_NE(FScanProperties, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([] { return FScanProperties->isVisible(); }));
  EXPECT_TRUE(FScanProperties->isFloating());
  ASSERT_NE(FScanProperties->windowHandle(), nullptr);
  EXPECT_EQ(FScanProperties->windowHandle()->transientParent(), FMain->windowHandle());
  EXPECT_LT(Position(order.names, "FMain"), Position(order.names, "FScanProperties"));

  QTabWidget* pages = FScanProperties->pcPropertyPages;
  ASSERT_TRUE(testkit::WaitUntil([pages] { return pages->width() >= pages->minimumSizeHint().width(); }, 1000))
      << pages->width() << " < " << pages->minimumSizeHint().width();
  for (int i = 0; i < pages->count(); ++i)
    EXPECT_LE(pages->widget(i)->minimumSizeHint().width(), pages->currentWidget()->width())
        << pages->tabText(i).toStdString();
  testkit::SaveScreenshot(FScanProperties, "control-panel-first-width");
  // Every page's caption whole and reachable as the panel opens: each tab
  // lies inside its bar, and its caption inside the tab.
  auto* bar = qobject_cast<TPageTabBar*>(pages->tabBar());
  ASSERT_NE(bar, nullptr);
  const QFontMetrics metrics(bar->font());
  int shown = 0;
  for (int i = 0; i < pages->count(); ++i) {
    if (!pages->isTabVisible(i)) continue;
    ++shown;
    const QRect tab = bar->TabRect(i);
    EXPECT_TRUE(bar->rect().contains(tab)) << pages->tabText(i).toStdString();
    EXPECT_LE(metrics.horizontalAdvance(pages->tabText(i)), tab.width()) << pages->tabText(i).toStdString();
  }
  EXPECT_EQ(shown, 7) << "every docked page but the oscillator's, hidden in the static mode";

  const int wider = FScanProperties->width() + 60;
  FScanProperties->resize(wider, FScanProperties->height());
  FMain->AGeneralProperties->trigger();
  ASSERT_FALSE(FScanProperties->isVisible());
  FMain->AGeneralProperties->trigger();
  ASSERT_TRUE(testkit::WaitUntil([] { return FScanProperties->isVisible(); }));
  testkit::WaitUntil([] { return false; }, 100);
  EXPECT_EQ(FScanProperties->width(), wider);
}

// A floating panel that does not stay on top is not transient for the main
// window either: mapped before it, it would open under the maximised main
// window, so it too follows the main window's first showing.
TEST_F(ToolWindows, AFloatingPanelOpensAfterTheMainWindow) {
  SetIni("Feedback", "Docked", "0");
  ShowOrder order;
  Start();
  ASSERT_NE(FFeedBack, nullptr);
  ASSERT_FALSE(FFeedBack->windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_TRUE(testkit::WaitUntil([] { return FFeedBack->isVisible(); }));
  EXPECT_TRUE(FFeedBack->isWindow());
  EXPECT_LT(Position(order.names, "FMain"), Position(order.names, "FFeedBack"));
  EXPECT_TRUE(FMain->AFeedBack->isChecked());
}

// A tool-window border without border icons: a caption and no minimise or
// maximise button. The window draws that frame itself, as window managers
// give every frame of theirs both buttons; it cannot be sized.
TEST_F(ToolWindows, TheIndicatorHasACaptionAndNeitherMinimiseNorMaximise) {
  Start();
  ASSERT_NE(FIndicator, nullptr);
  const Qt::WindowFlags flags = FIndicator->windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(FIndicator->windowTitle(), "Indicator");
  EXPECT_EQ(FIndicator->minimumSize(), FIndicator->maximumSize());
  EXPECT_EQ(FIndicator->minimumSize(), FIndicator->size());

  // Framed: the caption strip above the bars, in the caption colour.
  ASSERT_GT(FIndicator->FrameTop, 8);
  QWidget* client = FIndicator->findChild<QWidget*>("IndicatorClient");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->pos(), QPoint(FIndicator->FrameLeft, FIndicator->FrameTop));
  EXPECT_EQ(FIndicator->size(), client->size() + QSize(FIndicator->FrameWidth, FIndicator->FrameHeight));
  const QImage framed = FIndicator->grab().toImage();
  EXPECT_EQ(framed.pixelColor(framed.width() - 4, FIndicator->FrameTop / 2),
            QApplication::palette().color(QPalette::Highlight));
  testkit::SaveScreenshot(FIndicator, "indicator-framed");

  // Borderless: the bars stay where they are on the screen.
  const QPoint bars = client->mapToGlobal(QPoint(0, 0));
  FIndicator->FormDblClick();
  EXPECT_TRUE(FIndicator->Borderless());
  EXPECT_EQ(FIndicator->size(), client->size());
  EXPECT_EQ(client->mapToGlobal(QPoint(0, 0)), bars);
  FIndicator->FormDblClick();
  EXPECT_EQ(client->mapToGlobal(QPoint(0, 0)), bars);
  EXPECT_EQ(FIndicator->minimumSize(), FIndicator->maximumSize());
}

// A modal dialog goes above every window of the program, also above the tool
// windows that stay on top, and is transient for the window that was active.
TEST_F(ToolWindows, AModalDialogOpensAboveTheToolWindowsThatStayOnTop) {
  Start();
  ASSERT_NE(FFrequencySweep, nullptr);
  FFrequencySweep->show();
  FFrequencySweep->activateWindow();
  ASSERT_TRUE(testkit::WaitUntil([] { return QApplication::activeWindow() == FFrequencySweep; }));
  ASSERT_TRUE(FFrequencySweep->windowFlags() & Qt::WindowStaysOnTopHint);

  struct Seen {
    bool onTop = false;
    QWindow* transient = nullptr;
  };
  auto look = [](Seen& seen) {
    testkit::OnNextModal([&seen](QDialog* dialog) {
      seen.onTop = dialog->windowHandle()->flags() & Qt::WindowStaysOnTopHint;
      seen.transient = dialog->windowHandle()->transientParent();
      dialog->reject();
    });
  };
  Seen options;
  look(options);
  FMain->AOptionsExecute();
  EXPECT_TRUE(options.onTop);
  EXPECT_EQ(options.transient, FMain->windowHandle());

  FFrequencySweep->activateWindow();
  ASSERT_TRUE(testkit::WaitUntil([] { return QApplication::activeWindow() == FFrequencySweep; }));
  Seen plain;
  look(plain);
  QDialog ownerless;
  ownerless.exec();
  EXPECT_TRUE(plain.onTop);
  EXPECT_EQ(plain.transient, FFrequencySweep->windowHandle());
}

// The tabs wrap where the next would pass the width; with several rows each
// row ends flush, and the current tab's row lies next to the page.
TEST(PageTabRows, WrapFlushAndTheCurrentRowNextToThePage) {
  const std::vector<QSize> sizes = {{40, 20}, {60, 20}, {0, 0}, {50, 22}, {30, 20}};
  EXPECT_EQ(TabRowsLayout(sizes, 200, 0),
            (std::vector<QRect>{{0, 0, 40, 22}, {40, 0, 60, 22}, {}, {100, 0, 50, 22}, {150, 0, 30, 22}}));
  // 40 + 60 + 50 fill 150 of 160; 30 more would pass it.
  EXPECT_EQ(TabRowsLayout(sizes, 160, 0),
            (std::vector<QRect>{{0, 20, 44, 22}, {44, 20, 63, 22}, {}, {107, 20, 53, 22}, {0, 0, 160, 20}}));
  EXPECT_EQ(TabRowsLayout(sizes, 160, 4),
            (std::vector<QRect>{{0, 0, 44, 22}, {44, 0, 63, 22}, {}, {107, 0, 53, 22}, {0, 22, 160, 20}}));
  // Narrower than a tab: that tab alone in its row, never cut.
  EXPECT_EQ(TabRowsLayout({{70, 20}, {30, 20}}, 50, 1), (std::vector<QRect>{{0, 0, 70, 20}, {0, 20, 50, 20}}));
}

}  // namespace
