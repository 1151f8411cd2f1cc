// New MDI children: where they open, beside the panels that stay above the
// main window, and the icon they carry.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <gtest/gtest.h>

#include "app/control/Indicator.h"
#include "app/main/About.h"
#include "app/main/ChildPlacement.h"
#include "app/main/Main.h"
#include "app/measure/FrequencySweep.h"
#include "tests/support/ProgramFixture.h"

namespace {

using childplacement::FreePlace;

TEST(ChildPlacement, FreePlaceKeepsAFreeWishAndOtherwiseTakesTheNearestFreeRoom) {
  const QSize area(800, 500);
  const struct {
    const char* name;
    QSize size;
    std::vector<QRect> covered;
    QPoint wanted;
    std::optional<QPoint> place;
  } table[] = {
      {"nothing covers", {300, 200}, {}, {20, 20}, QPoint(20, 20)},
      {"wish clear of the panel", {300, 200}, {QRect(600, 0, 200, 300)}, {0, 0}, QPoint(0, 0)},
      {"panel at the top left", {300, 200}, {QRect(0, 0, 250, 150)}, {0, 0}, QPoint(0, 150)},
      {"nearer to its right", {300, 200}, {QRect(0, 0, 100, 300)}, {0, 0}, QPoint(100, 0)},
      {"panels top left and right", {300, 200}, {QRect(0, 0, 250, 450), QRect(560, 0, 240, 500)}, {0, 0},
       QPoint(250, 0)},
      {"only below", {300, 200}, {QRect(0, 0, 800, 120)}, {10, 10}, QPoint(10, 120)},
      {"larger than the area", {900, 200}, {QRect(0, 0, 10, 10)}, {0, 0}, std::nullopt},
  };
  for (const auto& row : table) {
    const std::optional<QPoint> place = FreePlace(row.size, area, row.covered, row.wanted);
    EXPECT_EQ(place, row.place) << row.name;
    if (!place) continue;
    const QRect window(*place, row.size);
    EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(window)) << row.name;
    for (const QRect& c : row.covered) EXPECT_FALSE(c.intersects(window)) << row.name;
  }
}

// No place is free: the one covered least, unless the wanted one already is.
TEST(ChildPlacement, WithoutFreeRoomTheLeastCoveredPlace) {
  const QSize area(800, 500);
  // An indicator in the middle of a large viewer's way, a panel on the right.
  const std::vector<QRect> panels{QRect(100, 150, 90, 220), QRect(700, 0, 100, 400)};
  const std::optional<QPoint> place = FreePlace({540, 400}, area, panels, {0, 0});
  ASSERT_TRUE(place.has_value());
  // Against the panel, over the indicator's right edge only.
  EXPECT_EQ(*place, QPoint(160, 0)) << place->x() << "," << place->y();
  // Wanted where as little is covered as anywhere: it stays.
  EXPECT_EQ(FreePlace({780, 480}, area, {QRect(0, 200, 800, 10)}, {0, 0}), std::nullopt);
}

class MdiChildren : public testkit::ProgramFixture {};

// The sweep window stands over the top left of the MDI area, the indicator
// at its bottom right: a new child opens where neither covers it, and
// carries the program's icon, not the toolkit's.
TEST_F(MdiChildren, OpenClearOfThePanelsWithTheProgramsIcon) {
  Start();
  ASSERT_NE(FFrequencySweep, nullptr);
  ASSERT_NE(FIndicator, nullptr);
  QWidget* viewport = FMain->MdiArea()->viewport();
  const QPoint origin = viewport->mapToGlobal(QPoint(0, 0));
  FFrequencySweep->show();
  FFrequencySweep->move(origin + QPoint(10, 10));
  FIndicator->show();
  FIndicator->move(origin + QPoint(viewport->width() - FIndicator->frameGeometry().width() - 10,
                                   viewport->height() - FIndicator->frameGeometry().height() - 10));
  // The window system takes the moves in its own time.
  ASSERT_TRUE(testkit::WaitUntil([&] {
    return FFrequencySweep->isVisible() && FIndicator->isVisible() &&
           FFrequencySweep->frameGeometry().topLeft() == origin + QPoint(10, 10);
  }));

  auto* child = new QWidget;
  child->resize(220, 160);
  QMdiSubWindow* frame = FMain->MdiArea()->addSubWindow(child);
  frame->setAttribute(Qt::WA_DeleteOnClose);
  frame->show();
  const QRect placed(frame->mapToGlobal(QPoint(0, 0)), frame->size());
  for (const QWidget* panel : {static_cast<QWidget*>(FFrequencySweep), static_cast<QWidget*>(FIndicator)})
    EXPECT_FALSE(placed.intersects(panel->frameGeometry()))
        << panel->objectName().toStdString() << " covers the new child";
  EXPECT_TRUE(QRect(origin, viewport->size()).contains(placed));

  const QImage expected = ProgramIcon().pixmap(16).toImage();
  ASSERT_FALSE(frame->windowIcon().isNull());
  EXPECT_EQ(frame->windowIcon().pixmap(16).toImage(), expected);
  EXPECT_EQ(FMain->windowIcon().pixmap(16).toImage(), expected);
  testkit::SaveScreenshot(FMain, "mdi-child-clear-of-panels");
}

}  // namespace
