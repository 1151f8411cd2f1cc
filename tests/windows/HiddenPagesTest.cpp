// A page that its page control hides is out of reach of every key: the page
// keys of the control, the arrows and the wheel on its tab bar, and the
// mnemonics of its caption and of its controls.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <set>
#include <stdexcept>
#include <string>

#include "app/control/FeedBack.h"
#include "app/control/Gain.h"
#include "app/control/Generator.h"
#include "app/control/Movement.h"
#include "app/control/PageControl.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "tests/support/ProgramFixture.h"

namespace {

class HiddenPages : public testkit::ProgramFixture {
 protected:
  // Every page that became current while `press` ran, from `start`.
  static std::set<int> Reached(QTabWidget* pages, int start, const std::function<void()>& press) {
    pages->setCurrentIndex(start);
    std::set<int> reached;
    const QMetaObject::Connection watch =
        QObject::connect(pages, &QTabWidget::currentChanged, [&reached](int index) { reached.insert(index); });
    press();
    QObject::disconnect(watch);
    return reached;
  }

  static void Activate(QWidget* window) {
    window->activateWindow();
    ASSERT_TRUE(testkit::WaitUntil([window] { return QApplication::activeWindow() == window; }));
  }

  // A way a key or the wheel turns the pages: from a control of the
  // current page or on the tab bar, forward from the first page or
  // backward from the last.
  struct TRoute {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool onTheBar;
    bool backward;
  };
  // Qt::Key_unknown stands for the wheel, turned one notch a press.
  static const std::vector<TRoute>& Routes() {
    static const std::vector<TRoute> routes = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, false, false},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false, true},
        {"Ctrl+PgDn", Qt::Key_PageDown, Qt::ControlModifier, false, false},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, false, true},
        {"Right on the bar", Qt::Key_Right, Qt::NoModifier, true, false},
        {"Left on the bar", Qt::Key_Left, Qt::NoModifier, true, true},
        {"Down on the bar", Qt::Key_Down, Qt::NoModifier, true, false},
        {"Up on the bar", Qt::Key_Up, Qt::NoModifier, true, true},
        {"End on the bar", Qt::Key_End, Qt::NoModifier, true, false},
        {"Home on the bar", Qt::Key_Home, Qt::NoModifier, true, true},
        {"wheel down", Qt::Key_unknown, Qt::NoModifier, true, false},
        {"wheel up", Qt::Key_unknown, Qt::NoModifier, true, true},
    };
    return routes;
  }
  static const TRoute& Route(const std::string& name) {
    for (const TRoute& route : Routes())
      if (route.name == name) return route;
    throw std::invalid_argument(name);
  }

  // Every page that `route` reached in as many presses as there are pages,
  // with the focus on the tab bar, or on `first` (a control of the first
  // page) going forward and on the last page shown going backward.
  static std::set<int> Press(QTabWidget* pages, const TRoute& route, QWidget* first) {
    int start = 0;
    if (route.backward)
      for (int i = 0; i < pages->count(); ++i)
        if (pages->isTabVisible(i)) start = i;
    return Reached(pages, start, [pages, &route, first, start] {
      QTabBar* bar = pages->tabBar();
      QWidget* focus = route.onTheBar ? bar : route.backward ? pages->widget(start) : first;
      focus->setFocus(Qt::TabFocusReason);
      for (int i = 0; i < pages->count(); ++i) {
        if (route.key != Qt::Key_unknown) {
          QTest::keyClick(pages->window()->windowHandle(), route.key, route.modifiers);
          continue;
        }
        const QPointF at = bar->rect().center();
        QWheelEvent wheel(at, bar->mapToGlobal(at), {}, {0, route.backward ? 120 : -120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &wheel);
      }
    });
  }

  // The mnemonics of the hidden pages: of their captions, given one here,
  // and of their buttons. None may bring its page forward or press its
  // button.
  static void ExpectNoMnemonicReaches(QTabWidget* pages, const std::vector<int>& hidden) {
    QWindow* window = pages->window()->windowHandle();
    for (int index : hidden) {
      const QString caption = pages->tabText(index);
      pages->setTabText(index, "&" + caption);
      std::vector<QKeySequence> mnemonics = {QKeySequence::mnemonic(pages->tabText(index))};
      int clicks = 0;
      for (QAbstractButton* button : pages->widget(index)->findChildren<QAbstractButton*>()) {
        if (!QKeySequence::mnemonic(button->text()).isEmpty())
          mnemonics.push_back(QKeySequence::mnemonic(button->text()));
        QObject::connect(button, &QAbstractButton::clicked, button, [&clicks] { ++clicks; });
      }
      for (const QKeySequence& mnemonic : mnemonics) {
        const QKeyCombination key = mnemonic[0];
        const std::set<int> reached = Reached(pages, 0, [window, key] {
          QTest::keyClick(window, key.key(), key.keyboardModifiers());
        });
        EXPECT_EQ(reached.count(index), 0u) << mnemonic.toString().toStdString();
      }
      EXPECT_EQ(clicks, 0) << caption.toStdString();
      pages->setTabText(index, caption);
    }
  }
};

// In the static mode the oscillator's page is hidden, and so is a page whose
// View action the operator unchecked; in the dynamic mode the oscillator's
// page is one the keys reach.
TEST_F(HiddenPages, NoKeyReachesAPageOfTheControlPanelThatIsHidden) {
  Start();
  ASSERT_TRUE(FScanProperties && FGenerator && FGain && FFeedBack);
  QTabWidget* pages = FScanProperties->pcPropertyPages;
  ASSERT_TRUE(testkit::WaitUntil([] { return FScanProperties->isVisible(); }));
  ASSERT_EQ(FScanProperties->Mode, mdStatic);
  FMain->AGain->trigger();
  const int generator = pages->indexOf(FGenerator);
  const int gain = pages->indexOf(FGain);
  ASSERT_GE(generator, 0);
  ASSERT_GE(gain, 0);
  ASSERT_FALSE(pages->isTabVisible(generator));
  ASSERT_FALSE(pages->isTabVisible(gain));
  ASSERT_NO_FATAL_FAILURE(Activate(FScanProperties));

  for (const TRoute& route : Routes()) {
    const std::set<int> reached = Press(pages, route, FScanProperties->BBStart);
    EXPECT_EQ(reached.count(generator), 0u) << route.name;
    EXPECT_EQ(reached.count(gain), 0u) << route.name;
  }
  ExpectNoMnemonicReaches(pages, {generator, gain});

  // What the operator sees after Ctrl+Tab presses in the static mode.
  pages->setCurrentIndex(0);
  FScanProperties->BBStart->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(FScanProperties->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_NE(pages->currentWidget(), FGenerator);
  testkit::SaveScreenshot(FScanProperties, "control-panel-static-after-ctrl-tab");

  // Shown in the dynamic mode, the page is one of those the keys reach.
  FScanProperties->SetMode(mdDynamic);
  ASSERT_TRUE(pages->isTabVisible(generator));
  ASSERT_NO_FATAL_FAILURE(Activate(FScanProperties));
  for (const char* route : {"Ctrl+Tab", "Right on the bar"})
    EXPECT_EQ(Press(pages, Route(route), FScanProperties->BBStart).count(generator), 1u) << route;
  // And so is a page its View action shows again.
  FMain->AGain->trigger();
  ASSERT_TRUE(pages->isTabVisible(gain));
  EXPECT_EQ(Press(pages, Route("Right on the bar"), FScanProperties->BBStart).count(gain), 1u);
}

// The scan area panel's "Line" page is never shown: neither are the keys
// of its own page control to bring it forward.
TEST_F(HiddenPages, NoKeyReachesTheScanAreasLinePage) {
  SetIni("Movement", "Docked", "0");
  Start();
  ASSERT_NE(FMovement, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([] { return FMovement->isVisible(); }));
  auto* pages = testkit::Find<QTabWidget>("PCScanningSet");
  ASSERT_NE(pages, nullptr);
  const int line = 1;
  ASSERT_FALSE(pages->isTabVisible(line));
  ASSERT_NO_FATAL_FAILURE(Activate(FMovement));
  QWidget* inside = pages->widget(0)->findChild<QWidget*>("BBSetPosition");
  ASSERT_NE(inside, nullptr);
  for (const TRoute& route : Routes())
    EXPECT_EQ(Press(pages, route, inside).count(line), 0u) << route.name;
  ExpectNoMnemonicReaches(pages, {line});
  // The pages that are shown are still reached.
  EXPECT_EQ(Reached(pages, 0, [pages] {
              pages->tabBar()->setFocus(Qt::TabFocusReason);
              QTest::keyClick(pages->window()->windowHandle(), Qt::Key_Right);
            }),
            std::set<int>{2});
}

}  // namespace
