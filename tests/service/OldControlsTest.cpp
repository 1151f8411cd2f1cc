// The service program's older edit and its window capture component.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include "tools/service/OldControls.h"

namespace {

using KvC::tvDecimal;
using KvC::tvFloat;
using KvC::tvHexadecimal;
using KvC::tvString;
using pindrel::FilterOldEditKey;

// Checks three separate things: which keys the older edit lets through, how a window capture hooks
// a control and passes messages around it, and what Register reports. The key filter is called
// directly as a function of value type, sign flag, decimal separator and key. The edit and capture
// tests instead send real key events through the Type helper and look at the resulting text and
// handler calls.
TEST(OldEdit, KeyFilterTable) {
  struct Case {
    KvC::TTypeValue kind;
    bool isSigned;
    char key;
    // The key to pass on, or 0 when the key is swallowed.
    char result;
  };
  // Backspace, Enter and Escape (8, 13, 27) pass in a decimal edit although they are not digits.
  // The separator is a comma for the whole table, so a float takes ',' and refuses '.'; exponents
  // are refused in either case.
  const Case cases[] = {
      {tvDecimal, false, '5', '5'},  {tvDecimal, false, 'a', 0},    {tvDecimal, false, '-', 0},
      {tvDecimal, true, '-', '-'},   {tvDecimal, false, '.', 0},    {tvDecimal, false, 8, 8},
      {tvDecimal, false, 13, 13},    {tvDecimal, false, 27, 27},    {tvHexadecimal, false, 'F', 'F'},
      {tvHexadecimal, false, 'g', 0}, {tvFloat, false, ',', ','},   {tvFloat, false, '.', 0},
      {tvFloat, false, 'e', 0},      {tvFloat, false, 'E', 0},      {tvString, false, 'x', 'x'},
      {tvDecimal, false, '\x80', 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FilterOldEditKey(c.kind, c.isSigned, ',', c.key), c.result)
        << int(c.kind) << " '" << c.key << "'";
}

// sendEvent delivers before it returns, event filters included, so the caller can check the text
// at once. It does not take ownership, which is why the event can live on the stack.
void Type(QWidget* edit, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(edit, &press);
}

TEST(OldEdit, SignsAndSeparatorsAnywhereAndEnterAlwaysRaises) {
  pindrel::TKvEdit edit;
  edit.SetTypeValue(tvDecimal);
  edit.SetSigned(true);
  edit.DefaultValue = "7";
  int entered = 0;
  edit.OnEnterValue = [&entered](KvC::TObject*) { ++entered; };
  Type(&edit, Qt::Key_1, "1");
  Type(&edit, Qt::Key_Minus, "-");
  Type(&edit, Qt::Key_Minus, "-");
  // Each key is judged by itself, not by the number it would form, so minus signs are accepted
  // after a digit.
  EXPECT_EQ(edit.text(), "1--");
  edit.clear();
  Type(&edit, Qt::Key_Return, "\r");
  // Enter on an empty edit puts in DefaultValue. The second Enter finds "7" already there and
  // still raises OnEnterValue, hence two calls.
  EXPECT_EQ(edit.text(), "7");
  Type(&edit, Qt::Key_Return, "\r");
  EXPECT_EQ(entered, 2);
}

TEST(WindowCapture, OwnerIsTheControlButIsNotHooked) {
  QWidget form;
  QLineEdit other(&form);
  pindrel::TKvWinControlCapture capture(&form);
  EXPECT_EQ(capture.WinControl(), &form);
  // Passing the owner to the constructor names it as the control without hooking it; SetWinControl
  // does the hooking, even when given that same owner later.
  EXPECT_FALSE(capture.Hooked());
  capture.SetWinControl(&other);
  EXPECT_TRUE(capture.Hooked());
  capture.SetWinControl(&form);
  EXPECT_EQ(capture.WinControl(), &form);
  EXPECT_TRUE(capture.Hooked());
}

TEST(WindowCapture, HandledTable) {
  struct Case {
    bool active;
    bool handle;
    bool controlSees;
    int before;
    int after;
  };
  // An inactive capture calls neither handler, whatever they would answer. An active one calls
  // both: marking the key handled keeps it from the control, but the after handler still runs and
  // sees the flag set.
  const Case cases[] = {
      {false, false, true, 0, 0},
      {false, true, true, 0, 0},
      {true, false, true, 1, 1},
      {true, true, false, 1, 1},
  };
  for (const Case& c : cases) {
    QLineEdit control;
    pindrel::TKvWinControlCapture capture(nullptr);
    capture.SetWinControl(&control);
    capture.Active = c.active;
    int before = 0, after = 0;
    bool handledAfter = false;
    capture.OnBeforeMessage = [&](QObject*, pindrel::TMessage& m, bool& handled) {
      // Other events may pass through the capture as well; counting and handling key presses alone
      // keeps them out of the result.
      if (m.Msg == QEvent::KeyPress) {
        ++before;
        handled = c.handle;
      }
    };
    capture.OnAfterMessage = [&](QObject*, pindrel::TMessage& m, bool& handled) {
      if (m.Msg == QEvent::KeyPress) {
        ++after;
        handledAfter = handled;
      }
    };
    Type(&control, Qt::Key_A, "a");
    EXPECT_EQ(control.text() == "a", c.controlSees) << c.active << c.handle;
    EXPECT_EQ(before, c.before) << c.active << c.handle;
    EXPECT_EQ(after, c.after) << c.active << c.handle;
    EXPECT_EQ(handledAfter, c.active && c.handle);
  }
}

TEST(WindowCapture, UnhooksWhenTheControlGoesOrTheCaptureGoes) {
  auto* control = new QLineEdit;
  pindrel::TKvWinControlCapture capture(nullptr);
  capture.Active = true;
  int seen = 0;
  capture.OnBeforeMessage = [&seen](QObject*, pindrel::TMessage&, bool&) { ++seen; };
  capture.SetWinControl(control);
  delete control;
  // Deleting the control clears the capture's pointer, so it is not left dangling.
  EXPECT_EQ(capture.WinControl(), nullptr);
  EXPECT_FALSE(capture.Hooked());

  QLineEdit kept;
  {
    pindrel::TKvWinControlCapture gone(nullptr);
    gone.SetWinControl(&kept);
    // The capture is active when it is destroyed, so a hook left behind would be in use for the
    // next key.
    gone.Active = true;
  }
  Type(&kept, Qt::Key_B, "b");
  EXPECT_EQ(kept.text(), "b");
}

TEST(Registration, TenClassesOnOnePage) {
  std::string page;
  std::vector<std::string> classes;
  pindrel::Register([&](const std::string& p, const std::vector<std::string>& c) {
    page = p;
    classes = c;
  });
  EXPECT_EQ(page, "Kv Controls");
  // An assertion rather than an expectation, because the lines below index into the list.
  ASSERT_EQ(classes.size(), 10u);
  EXPECT_EQ(classes.front(), "TKvEdit");
  EXPECT_EQ(classes[7], "TKvWinControlCapture");
  EXPECT_EQ(classes.back(), "TKvColorButton");
}

}  // namespace
