/*
 * Checks a slider that reports in two ways: OnChange at each step of the value and OnChanged once
 * a user's action has ended with a different value. A derived bar writes both into one list of
 * strings, so the tests can check count and order together. Mouse and key events are built by hand
 * and sent directly to the widget, which allows auto-repeat and presses without a matching
 * release.
 */
#include "components/KvTrackBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using KvC::TKvTrackBar;

class Bar : public TKvTrackBar {
 public:
  explicit Bar(Qt::Orientation orientation) : TKvTrackBar(orientation) {
    // Range and size are set before the handlers are attached, so the list starts empty.
    setRange(0, 100);
    if (orientation == Qt::Horizontal)
      resize(300, 30);
    else
      resize(30, 300);
    OnChange = [this](KvC::TObject*) { events.push_back("change " + std::to_string(value())); };
    OnChanged = [this](KvC::TObject* sender) {
      EXPECT_EQ(sender, this);
      events.push_back("changed " + std::to_string(value()));
    };
  }

  // Asks the style where the thumb is, so the drags start on it under whatever style runs the
  // tests. The option is filled by a protected method, which a derived class can reach.
  QRect Handle() {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  }

  void Mouse(QEvent::Type type, QPoint at) {
    // Follows Qt's convention: a move names no button of its own but has the left one held, and a
    // release no longer counts its button as held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &event);
  }

  void Key(QEvent::Type type, int key, bool autoRepeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(this, &event);
  }

  int Changed() const {
    int n = 0;
    // Matches only at the start of the string; "change 20" does not begin with "changed", so the
    // two kinds of entry stay apart.
    for (const std::string& e : events) n += e.rfind("changed", 0) == 0;
    return n;
  }

  std::vector<std::string> events;
};

TEST(KvTrackBar, DragReportsOnceOnlyWhenItEndsElsewhere) {
  Bar bar(Qt::Horizontal);
  bar.setValue(20);
  // Setting the value in code is recorded as a change too, and must not be counted with the drag.
  bar.events.clear();
  const QPoint start = bar.Handle().center();

  bar.Mouse(QEvent::MouseButtonPress, start);
  bar.Mouse(QEvent::MouseMove, start + QPoint(120, 0));
  bar.Mouse(QEvent::MouseMove, start);
  bar.Mouse(QEvent::MouseButtonRelease, start);
  ASSERT_EQ(bar.value(), 20);
  // The drag went away and came back, so at least two changes were seen, yet the value ends at 20
  // and nothing is reported as changed.
  EXPECT_GE(bar.events.size(), 2u);
  EXPECT_EQ(bar.Changed(), 0);

  bar.events.clear();
  bar.Mouse(QEvent::MouseButtonPress, start);
  bar.Mouse(QEvent::MouseMove, start + QPoint(60, 0));
  bar.Mouse(QEvent::MouseMove, start + QPoint(120, 0));
  bar.Mouse(QEvent::MouseButtonRelease, start + QPoint(120, 0));
  ASSERT_GT(bar.value(), 20);
  // At least two changes from the moves and the final report, which must come last.
  ASSERT_GE(bar.events.size(), 3u);
  EXPECT_EQ(bar.Changed(), 1);
  EXPECT_EQ(bar.events.back(), "changed " + std::to_string(bar.value()));
}

TEST(KvTrackBar, ClickOnTheGrooveIsReported) {
  Bar bar(Qt::Horizontal);
  // The thumb stands at the left end for value 0, and this point is 5 pixels from the right end,
  // at x = 295.
  const QPoint groove(bar.width() - 5, bar.height() / 2);
  ASSERT_FALSE(bar.Handle().contains(groove));
  bar.Mouse(QEvent::MouseButtonPress, groove);
  bar.Mouse(QEvent::MouseButtonRelease, groove);
  ASSERT_NE(bar.value(), 0);
  EXPECT_EQ(bar.Changed(), 1);
}

TEST(KvTrackBar, HeldKeyReportsOnceAtTheRelease) {
  Bar bar(Qt::Horizontal);
  bar.setValue(97);
  bar.events.clear();
  bar.Key(QEvent::KeyPress, Qt::Key_Right);
  // Qt delivers a held key as pairs of release and press marked as auto-repeat; those releases
  // must not end the action. With the first press, six steps from 97 run into the maximum of 100.
  for (int i = 0; i < 5; ++i) {
    bar.Key(QEvent::KeyRelease, Qt::Key_Right, true);
    bar.Key(QEvent::KeyPress, Qt::Key_Right, true);
  }
  EXPECT_EQ(bar.value(), 100);
  EXPECT_EQ(bar.Changed(), 0);
  bar.Key(QEvent::KeyRelease, Qt::Key_Right);
  EXPECT_EQ(bar.Changed(), 1);
  EXPECT_EQ(bar.events.back(), "changed 100");

  // A key that does not move the thumb, and a release whose press went to
  // another control, report nothing.
  bar.events.clear();
  bar.Key(QEvent::KeyPress, Qt::Key_Right);
  bar.Key(QEvent::KeyRelease, Qt::Key_Right);
  // A value set by the program is a change but no user action, so the unmatched release after it
  // has nothing to report.
  bar.setValue(50);
  bar.Key(QEvent::KeyRelease, Qt::Key_Tab);
  EXPECT_EQ(bar.Changed(), 0);
  EXPECT_EQ(bar.events.back(), "change 50");
}

TEST(KvTrackBar, VerticalBarHasItsMinimumAtTheTop) {
  Bar bar(Qt::Vertical);
  bar.setValue(0);
  const int top = bar.Handle().center().y();
  bar.setValue(100);
  EXPECT_GT(bar.Handle().center().y(), top);

  bar.setValue(50);
  bar.Key(QEvent::KeyPress, Qt::Key_Up);
  bar.Key(QEvent::KeyRelease, Qt::Key_Up);
  EXPECT_LT(bar.value(), 50);
  bar.Key(QEvent::KeyPress, Qt::Key_Down);
  // A single step down would only return to 50, so the key repeats once to end above it.
  bar.Key(QEvent::KeyPress, Qt::Key_Down, true);
  bar.Key(QEvent::KeyRelease, Qt::Key_Down);
  EXPECT_GT(bar.value(), 50);
  // One report for the Up key and one for the held Down key; the values set in code add none.
  EXPECT_EQ(bar.Changed(), 2);
}

}  // namespace
