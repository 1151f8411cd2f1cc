// The program's message boxes as the platform shows them.
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QStyle>
#include <QWindow>
#include <gtest/gtest.h>

#include "platform/MessageBox.h"
#include "tests/support/ProgramFixture.h"

namespace {

// A box is at least as wide as its caption with the buttons of a window
// frame beside it, however short its text; the caption is never cut.
TEST(QtMessageBoxes, AreAtLeastAsWideAsTheirCaption) {
  const struct {
    const char* text;
    const char* caption;
  } table[] = {
      {"Complete!", "Spectroscopy at point"},
      {"Scan aborted!", "Scanning matrix"},
      {"Ok", "Move the tip to the point chosen in the settings"},
  };
  for (const auto& box : table) {
    int width = 0;
    int needed = 0;
    bool onTop = false;
    testkit::OnNextModal([&](QDialog* dialog) {
      QFont bold = dialog->font();
      bold.setBold(true);
      needed = QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(box.caption)) +
               3 * dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight);
      width = dialog->width();
      onTop = dialog->windowHandle()->flags() & Qt::WindowStaysOnTopHint;
      dialog->reject();
    });
    platform::MessageBox(nullptr, box.text, box.caption, platform::BoxIcon::Information);
    EXPECT_GE(width, needed) << box.caption;
    EXPECT_TRUE(onTop) << box.caption;
  }
}

}  // namespace
