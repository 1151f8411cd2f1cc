#include <QCoreApplication>
#include <QKeyEvent>
#include <string>

#include <gtest/gtest.h>

#include "components/KvTrackBar.h"

namespace {

void Key(QWidget& w, QEvent::Type type, int key) {
  QKeyEvent event(type, key, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &event);
}

// The keys move the thumb as the system's track bar does on both kinds of
// bar: the panels' vertical sliders show Max - Position, and their
// horizontal ones rely on Up and Page Up lowering the position as Left does.
TEST(TrackBarKeys, KeysMoveTheSameWayOnBothOrientations) {
  struct Case {
    int key;
    int expected;
  };
  const Case cases[] = {
      {Qt::Key_Left, 49},      {Qt::Key_Up, 49},         {Qt::Key_PageUp, 40}, {Qt::Key_Right, 51},
      {Qt::Key_Down, 51},      {Qt::Key_PageDown, 60},   {Qt::Key_Home, 0},    {Qt::Key_End, 100},
  };
  for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
    KvC::TKvTrackBar bar(orientation);
    bar.setRange(0, 100);
    bar.setPageStep(10);
    int changed = 0;
    bar.OnChanged = [&](KvC::TObject*) { ++changed; };
    for (const Case& c : cases) {
      bar.setValue(50);
      changed = 0;
      Key(bar, QEvent::KeyPress, c.key);
      Key(bar, QEvent::KeyRelease, c.key);
      EXPECT_EQ(bar.value(), c.expected) << (orientation == Qt::Horizontal ? "horizontal " : "vertical ") << c.key;
      EXPECT_EQ(changed, 1) << c.key;
    }
  }
}

}  // namespace
