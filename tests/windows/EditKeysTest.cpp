// Ctrl+A in the program's edits, as the window system delivers it (the key
// with the control character as its text): it selects the whole text in
// every edit, so that a typed digit replaces the old value.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

#include "app/control/Calibrate.h"
#include "app/main/Main.h"
#include "app/measure/SpecSet.h"
#include "tests/support/ProgramFixture.h"

namespace {

class EditKeys : public testkit::ProgramFixture {
 protected:
  // Ctrl+A, then "0": true when the edit then holds just "0".
  static bool SelectAllThenType(QLineEdit* edit) {
    edit->setFocus();
    edit->setText("1280");
    edit->setCursorPosition(4);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
    QApplication::sendEvent(edit, &press);
    const bool selected = edit->selectedText() == "1280";
    QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, "0");
    QApplication::sendEvent(edit, &zero);
    return selected && edit->text() == "0";
  }

  static QLineEdit* OpenCellEditor(QTableWidget* grid, int row, int column, const char* name) {
    grid->setCurrentCell(row, column);
    grid->editItem(grid->item(row, column));
    return grid->findChild<QLineEdit*>(name);
  }
};

TEST_F(EditKeys, CtrlASelectsAllInEveryEdit) {
  Start();
  for (const char* name : {"EDRsp1", "EDNumberStepsZ", "EDNumPointX", "EDNumPoints", "EDFrequency", "EDNumberStepsXY"}) {
    auto* edit = testkit::Find<QLineEdit>(name);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(SelectAllThenType(edit)) << name;
  }
  ASSERT_NE(FSpecSet, nullptr);
  QLineEdit* specSetCell = OpenCellEditor(testkit::Find<QTableWidget>("SGSpecSet"), 2, 1, "SGSpecSetEditor");
  ASSERT_NE(specSetCell, nullptr);
  EXPECT_TRUE(SelectAllThenType(specSetCell)) << "SGSpecSetEditor";
  ASSERT_NE(FCalibrate, nullptr);
  QLineEdit* parameter = OpenCellEditor(testkit::Find<QTableWidget>("SGParameters"), 0, 1, "SGParametersEditor");
  ASSERT_NE(parameter, nullptr);
  EXPECT_TRUE(SelectAllThenType(parameter)) << "SGParametersEditor";
}

}  // namespace
