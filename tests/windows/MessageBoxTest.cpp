// The program's message boxes as the platform shows them.
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>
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

int CaptionWidth(const QWidget& window) {
  QFont bold = window.font();
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(window.windowTitle()) +
         3 * window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

// Dialogs of the program, modal or not, whatever sizes them: a fixed-size
// layout, a layout that may grow, or none.
TEST(QtDialogs, AreAtLeastAsWideAsTheirCaption) {
  enum Sizing { Fixed, Growing, NoLayout };
  for (Sizing sizing : {Fixed, Growing, NoLayout}) {
    for (bool modal : {true, false}) {
      QDialog dialog;
      dialog.setWindowTitle("Multilayer scanning parameters");
      if (sizing != NoLayout) {
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel("Layers"));
        if (sizing == Fixed) layout->setSizeConstraint(QLayout::SetFixedSize);
      } else {
        dialog.resize(60, 40);
      }
      const std::string name = std::to_string(sizing) + (modal ? " modal" : " modeless");
      if (modal) {
        int width = 0;
        testkit::OnNextModal([&](QDialog* shown) {
          width = shown->width();
          shown->reject();
        });
        dialog.exec();
        EXPECT_GE(width, CaptionWidth(dialog)) << name;
      } else {
        dialog.show();
        EXPECT_GE(dialog.width(), CaptionWidth(dialog)) << name;
        dialog.hide();
      }
    }
  }
}

// A modal window has no minimise or maximise button, whatever its type
// would give it; it keeps its close button, and a window that chose its
// own buttons keeps the others it chose.
TEST(QtDialogs, ModalWindowsCannotBeMinimisedOrMaximised) {
  const struct {
    const char* name;
    Qt::WindowFlags flags;
    bool closeButton;
  } table[] = {
      {"dialog", Qt::Dialog, true},
      {"window", Qt::Window, true},
      {"dialog with every button", Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint, true},
      {"chosen buttons",
       Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint, false},
  };
  for (const auto& row : table) {
    QDialog dialog(nullptr, row.flags);
    Qt::WindowFlags shown;
    testkit::OnNextModal([&](QDialog* d) {
      shown = d->windowHandle()->flags();
      d->reject();
    });
    dialog.exec();
    EXPECT_FALSE(shown & Qt::WindowMinimizeButtonHint) << row.name;
    EXPECT_FALSE(shown & Qt::WindowMaximizeButtonHint) << row.name;
    EXPECT_TRUE(shown & Qt::CustomizeWindowHint) << row.name;
    EXPECT_EQ(bool(shown & Qt::WindowCloseButtonHint), row.closeButton) << row.name;
    EXPECT_TRUE(shown & Qt::WindowStaysOnTopHint) << row.name;
  }
  Qt::WindowFlags box;
  testkit::OnNextModal([&](QDialog* d) {
    box = d->windowHandle()->flags();
    d->reject();
  });
  platform::MessageBox(nullptr, "Complete!", "Scanning matrix", platform::BoxIcon::Information);
  EXPECT_FALSE(box & Qt::WindowMinMaxButtonsHint);
  EXPECT_TRUE(box & Qt::WindowCloseButtonHint);
}

// A window manager that minimises a modal box anyway, and the program's
// windows with it: they come back at once, the box among them.
TEST(QtDialogs, AMinimisedModalWindowComesBackWithTheProgram) {
  QWidget main;
  main.show();
  bool restored = false;
  bool mainRestored = false;
  testkit::OnNextModal([&](QDialog* d) {
    main.setWindowState(main.windowState() | Qt::WindowMinimized);
    d->setWindowState(d->windowState() | Qt::WindowMinimized);
    restored = testkit::WaitUntil([d] { return !(d->windowState() & Qt::WindowMinimized); });
    mainRestored = !(main.windowState() & Qt::WindowMinimized);
    d->reject();
  });
  platform::MessageBox(nullptr, "Complete!", "Scanning matrix", platform::BoxIcon::Information);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(mainRestored);
}

}  // namespace
