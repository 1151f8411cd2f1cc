/*
 * Checks an edit field that takes text, decimal, hexadecimal or floating input, from the single
 * key up to the value read back. The key filter is tested first as a plain function, then through
 * real key events on the widget. Later tests follow the focus: it decides when a typed value is
 * reported, when a default is filled in and which colours show. The decimal separator is state of
 * the whole process, and constructing an edit resets it, so the order of those two steps matters.
 */
#include "components/KvEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTest>
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "platform/Convert.h"

namespace {

using KvC::TKvEdit;
using KvC::TTypeValue;
using KvC::tvDecimal;
using KvC::tvFloat;
using KvC::tvHexadecimal;
using KvC::tvString;

// Sends the focus event straight to the widget, so the tests need no shown window or real focus
// change and can choose the reason, on which the edit's reaction depends.
void SendFocus(QWidget* widget, QEvent::Type type, Qt::FocusReason reason = Qt::TabFocusReason) {
  QFocusEvent event(type, reason);
  QCoreApplication::sendEvent(widget, &event);
}

// One key offered to a text already there; accepted is the whole text afterwards, so a refused key
// leaves it equal to text.
struct KeyCase {
  TTypeValue kind;
  bool isSigned;
  char separator;
  const char* text;
  char key;
  const char* accepted;
};

TEST(KvEditKeyFilter, AcceptsPerKindSignAndSeparator) {
  // Keys are judged against the text before them. A minus needs a signed kind and an empty text,
  // except in a float right after the exponent letter: "1e" takes it, "1e5" does not. Point and
  // comma both turn into the given separator, which may occur once and not after an 'e', in
  // hexadecimal too, where a second 'e' is also refused.
  const KeyCase cases[] = {
      {tvDecimal, false, '.', "", '-', ""},
      {tvDecimal, true, '.', "", '-', "-"},
      {tvDecimal, true, '.', "12", '-', "12"},
      {tvDecimal, true, '.', "", '+', ""},
      {tvDecimal, false, '.', "1", '7', "17"},
      {tvDecimal, false, '.', "1", 'a', "1"},
      {tvDecimal, false, '.', "1", 'e', "1"},
      {tvDecimal, false, '.', "1", ' ', "1"},
      {tvDecimal, false, ',', "1", '.', "1,"},
      {tvDecimal, false, '.', "1.", '.', "1."},
      {tvHexadecimal, false, '.', "1", 'f', "1f"},
      {tvHexadecimal, false, '.', "1", 'G', "1"},
      {tvHexadecimal, false, '.', "1", '.', "1."},
      {tvHexadecimal, false, '.', "e", 'E', "e"},
      {tvHexadecimal, false, '.', "e", 'a', "ea"},
      {tvHexadecimal, false, '.', "1e", '.', "1e"},
      {tvFloat, false, '.', "1", ',', "1."},
      {tvFloat, false, ',', "1", '.', "1,"},
      {tvFloat, false, ',', "1", ',', "1,"},
      {tvFloat, false, '.', "1.5", ',', "1.5"},
      {tvFloat, false, '.', "1.5", '.', "1.5"},
      {tvFloat, false, '.', "1", 'e', "1e"},
      {tvFloat, false, '.', "1e", 'E', "1e"},
      {tvFloat, false, '.', "1e", '.', "1e"},
      {tvFloat, false, '.', "1e", '-', "1e-"},
      {tvFloat, false, '.', "1E", '+', "1E+"},
      {tvFloat, false, '.', "1e5", '-', "1e5"},
      {tvFloat, false, '.', "", '+', ""},
      {tvFloat, false, '.', "1", '\x80', "1"},
      {tvString, false, '.', "12", '-', "12-"},
      {tvString, false, '.', "x", '\x80', "x\x80"},
  };
  for (const KeyCase& c : cases) {
    const char result = KvC::FilterEditKey(c.kind, c.isSigned, c.separator, c.text, c.key);
    // A result of 0 means the key is dropped; any other result is the character to insert, which
    // may differ from the key, as when '.' becomes ','.
    const std::string accepted = result ? std::string(c.text) + result : std::string(c.text);
    EXPECT_EQ(accepted, c.accepted) << "kind " << int(c.kind) << " signed " << c.isSigned << " text '"
                                    << c.text << "' key '" << c.key << "'";
  }
}

TEST(KvEditKeyFilter, ControlCharactersOfTheNumericKinds) {
  for (TTypeValue kind : {tvDecimal, tvHexadecimal, tvFloat}) {
    // Tab, return, escape and backspace come back unchanged, while the other control characters in
    // the next line are dropped. The string kind lets even those through.
    for (char key : {'\t', '\r', '\x1b', '\b'}) EXPECT_EQ(KvC::FilterEditKey(kind, false, '.', "1", key), key);
    for (char key : {'\x01', '\x16', '\n', '\x7f'}) EXPECT_EQ(KvC::FilterEditKey(kind, false, '.', "1", key), 0);
  }
  EXPECT_EQ(KvC::FilterEditKey(tvString, false, '.', "1", '\x16'), '\x16');
}

TEST(KvEdit, ConstructionCopiesTheSystemSeparator) {
  // Plants an odd separator first, so that the check below can only hold if the constructor puts
  // the system's own back.
  platform::SetDecimalSeparator('#');
  TKvEdit edit;
  EXPECT_EQ(platform::DecimalSeparator(), platform::SystemDecimalSeparator());
  EXPECT_EQ(edit.TypeValue(), tvString);
  EXPECT_EQ(edit.ActiveColor(), KvC::clWindow);
  EXPECT_EQ(edit.ActiveFontColor(), KvC::clWindowText);
  EXPECT_FALSE(edit.Focused());
}

TEST(KvEdit, TypedKeysReachTheTextThroughTheFilter) {
  TKvEdit edit;
  edit.SetTypeValue(tvDecimal);
  edit.SetSigned(true);
  // The first minus meets an empty text and stays, 'a' is no decimal digit, and the last minus
  // comes after digits, which leaves "-12".
  QTest::keyClicks(&edit, "-1a2-");
  EXPECT_EQ(edit.text(), "-12");

  // A sign in front of digits is dropped wherever the caret is.
  edit.setText("12");
  QTest::keyClick(&edit, Qt::Key_Home);
  QTest::keyClick(&edit, '-');
  EXPECT_EQ(edit.text(), "12");
  // The minus is refused even when the whole text is selected and typing would replace it.
  edit.selectAll();
  QTest::keyClick(&edit, '-');
  EXPECT_EQ(edit.text(), "12");

  // Editing keys and shortcuts are not characters and pass.
  edit.setText("123");
  QTest::keyClick(&edit, Qt::Key_Home);
  QTest::keyClick(&edit, Qt::Key_Delete);
  EXPECT_EQ(edit.text(), "23");
  QTest::keyClick(&edit, Qt::Key_End);
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), "2");
  // If the select-all shortcut were filtered out, the 7 would be added to the 2 instead of
  // replacing it.
  QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&edit, '7');
  EXPECT_EQ(edit.text(), "7");

  edit.SetTypeValue(tvFloat);
  EXPECT_EQ(edit.text(), "");
  const QString separator(QLatin1Char(platform::SystemDecimalSeparator()));
  // The comma becomes the system separator, whichever that is, and the point is then refused as a
  // second one.
  QTest::keyClicks(&edit, "1,5.");
  EXPECT_EQ(edit.text(), "1" + separator + "5");
}

TEST(KvEdit, ChangingKindOrSignEmptiesTheTextOnlyOnAChange) {
  TKvEdit edit;
  edit.SetTypeValue(tvDecimal);
  edit.setText("12");
  edit.SetTypeValue(tvDecimal);
  // An edit starts unsigned, so this sets what is already there and must keep the text, like the
  // repeated kind above it.
  edit.SetSigned(false);
  EXPECT_EQ(edit.text(), "12");
  edit.SetSigned(true);
  EXPECT_EQ(edit.text(), "");
  edit.setText("12");
  edit.SetTypeValue(tvHexadecimal);
  EXPECT_EQ(edit.text(), "");
}

TEST(KvEdit, EnterValueFiresOncePerTypedValue) {
  TKvEdit edit;
  edit.SetTypeValue(tvDecimal);
  int entered = 0;
  edit.OnEnterValue = [&](KvC::TObject* sender) {
    EXPECT_EQ(sender, &edit);
    ++entered;
  };

  SendFocus(&edit, QEvent::FocusIn);
  QTest::keyClicks(&edit, "42");
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(entered, 1);
  // Enter selects the whole text, so the next typed key replaces it.
  EXPECT_EQ(edit.selectedText(), "42");
  // Leaving after Enter, a second Enter and passing the focus through the
  // edit enter nothing more: the value has been taken over.
  SendFocus(&edit, QEvent::FocusOut);
  SendFocus(&edit, QEvent::FocusIn);
  QTest::keyClick(&edit, Qt::Key_Return);
  SendFocus(&edit, QEvent::FocusOut);
  EXPECT_EQ(entered, 1);

  // A typed value is entered by leaving the edit too, once.
  SendFocus(&edit, QEvent::FocusIn);
  QTest::keyClick(&edit, '7');
  // Another application or a popup takes the focus only for a while.
  SendFocus(&edit, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  SendFocus(&edit, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  SendFocus(&edit, QEvent::FocusOut, Qt::PopupFocusReason);
  EXPECT_EQ(entered, 1);
  // After these two reasons the edit still counts as focused, and the 7 stays pending until the
  // focus leaves by the mouse.
  EXPECT_TRUE(edit.Focused());
  SendFocus(&edit, QEvent::FocusOut, Qt::MouseFocusReason);
  EXPECT_EQ(entered, 2);
  EXPECT_FALSE(edit.Focused());
  SendFocus(&edit, QEvent::FocusIn);
  SendFocus(&edit, QEvent::FocusOut);
  EXPECT_EQ(entered, 2);

  // A handler that shows the value in its own way is not read back.
  edit.OnEnterValue = [&](KvC::TObject*) {
    ++entered;
    // Setting the text from inside the handler must not count as typing, or leaving the edit would
    // report a fourth value.
    edit.setText("9");
  };
  SendFocus(&edit, QEvent::FocusIn);
  QTest::keyClick(&edit, '1');
  QTest::keyClick(&edit, Qt::Key_Enter);
  SendFocus(&edit, QEvent::FocusOut);
  EXPECT_EQ(entered, 3);

  // Text set by the program was not typed, so neither Enter nor leaving reports it.
  edit.setText("7");
  SendFocus(&edit, QEvent::FocusIn);
  QTest::keyClick(&edit, Qt::Key_Enter);
  SendFocus(&edit, QEvent::FocusOut);
  EXPECT_EQ(entered, 3);
}

TEST(KvEdit, EmptiedNumericEditGetsItsDefaultWithoutAnEvent) {
  TKvEdit edit;
  edit.SetTypeValue(tvDecimal);
  edit.DefaultValue = "10";
  int entered = 0;
  edit.OnEnterValue = [&](KvC::TObject*) { ++entered; };

  SendFocus(&edit, QEvent::FocusIn);
  // Typing and erasing leaves the edit empty though it was touched: the default takes the place of
  // the text and no value is reported.
  QTest::keyClick(&edit, '5');
  QTest::keyClick(&edit, Qt::Key_Backspace);
  SendFocus(&edit, QEvent::FocusOut);
  EXPECT_EQ(edit.text(), "10");
  EXPECT_EQ(entered, 0);

  edit.setText("");
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(edit.text(), "10");
  EXPECT_EQ(entered, 0);

  // The string kind keeps an empty text, even with a default set.
  TKvEdit text;
  text.DefaultValue = "10";
  QTest::keyClick(&text, Qt::Key_Return);
  EXPECT_EQ(text.text(), "");
}

TEST(KvEdit, ActiveColorsHoldWhileFocused) {
  TKvEdit edit;
  // Gives the edit colours of its own, so that the end of the test can tell these being restored
  // from a fall back to standard ones.
  QPalette own = edit.palette();
  own.setColor(QPalette::Base, Qt::red);
  own.setColor(QPalette::Text, Qt::darkGreen);
  edit.setPalette(own);
  edit.SetActiveColor(KvC::clYellow);
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::red));

  SendFocus(&edit, QEvent::FocusIn);
  EXPECT_TRUE(edit.Focused());
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::yellow));
  // Only the background was given an active colour; the text takes the default active font colour,
  // not the edit's own dark green.
  EXPECT_EQ(edit.palette().color(QPalette::Text), KvC::ToQColor(KvC::clWindowText));
  edit.SetActiveFontColor(KvC::clBlue);
  EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::blue));
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::yellow));

  SendFocus(&edit, QEvent::FocusOut);
  EXPECT_FALSE(edit.Focused());
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::red));
  EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::darkGreen));
}

TEST(KvEdit, ReadsIntegers) {
  struct Case {
    TTypeValue kind;
    const char* text;
    int value;
  };
  // Hexadecimal values outside the int range are clamped: 80000000 is 2147483648, one above
  // INT_MAX, and gives INT_MAX, while -80000000 is exactly INT_MIN. The 0x prefix, in either case,
  // and surrounding blanks are accepted. Kinds that hold no integer give 0 rather than an error.
  const Case cases[] = {
      {tvDecimal, "123", 123},
      {tvDecimal, "-5", -5},
      {tvHexadecimal, "ff", 255},
      {tvHexadecimal, " 0x1A", 26},
      {tvHexadecimal, "-10", -16},
      {tvHexadecimal, "0X4000", 0x4000},
      {tvHexadecimal, " 1B ", 0x1B},
      {tvHexadecimal, "7fffffff", INT_MAX},
      {tvHexadecimal, "80000000", INT_MAX},
      {tvHexadecimal, "123456789ab", INT_MAX},
      {tvHexadecimal, "-80000000", INT_MIN},
      {tvHexadecimal, "-123456789ab", INT_MIN},
      {tvFloat, "12", 0},
      {tvString, "12", 0},
  };
  TKvEdit edit;
  for (const Case& c : cases) {
    // The kind has to be set before the text, because a change of kind empties the edit.
    edit.SetTypeValue(c.kind);
    edit.setText(c.text);
    EXPECT_EQ(edit.GetValueInt(), c.value) << c.text;
  }

  edit.SetTypeValue(tvDecimal);
  for (const char* bad : {"", "-", "1.5", "1,5", "12a"}) {
    edit.setText(bad);
    EXPECT_THROW(edit.GetValueInt(), platform::ConvertError) << bad;
  }
  // A pasted text passes the key filter: only a text that is wholly a
  // hexadecimal number has a value, never the digits it begins with.
  edit.SetTypeValue(tvHexadecimal);
  for (const char* bad : {"", "$4000", "4 000", "12zz", "zz", "0x", "-", "1.", "4000h", "\xd0\x9a"}) {
    edit.setText(QString::fromUtf8(bad));
    EXPECT_THROW(edit.GetValueInt(), platform::ConvertError) << bad;
  }
}

TEST(KvEdit, ReadsSinglePrecisionFloatsWithTheProcessSeparator) {
  TKvEdit edit;
  // Must follow the construction of the edit, which would set the separator back to the system's.
  platform::SetDecimalSeparator(',');
  edit.SetTypeValue(tvFloat);
  struct Case {
    const char* text;
    float value;
  };
  for (const Case& c : {Case{"0,1", 0.1f}, Case{"-2,5", -2.5f}, Case{"1e-5", 1e-5f}, Case{"3", 3.0f}}) {
    edit.setText(c.text);
    // Exact comparison is meant: the text must give the very float that the literal gives, so 0,1
    // has to equal 0.1f.
    EXPECT_EQ(edit.GetValueFloat(), c.value) << c.text;
  }
  // With a comma as separator, "1.5" is no number, and an exponent without digits or a second
  // separator also throws.
  for (const char* bad : {"", "1.5", "1e", "-", "1,5,"}) {
    edit.setText(bad);
    EXPECT_THROW(edit.GetValueFloat(), platform::ConvertError) << bad;
  }
  // A kind other than float reads as 0 without an error, the counterpart of the integer reading
  // above.
  edit.SetTypeValue(tvDecimal);
  edit.setText("12");
  EXPECT_EQ(edit.GetValueFloat(), 0.0f);
  // Restores the process-wide separator for the tests that run after this one.
  platform::SetDecimalSeparator(platform::SystemDecimalSeparator());
}

}  // namespace
