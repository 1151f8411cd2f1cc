#pragma once
// The single-line edit in which the operator types nearly every number:
// keystrokes are filtered by the kind of value, an emptied numeric edit gets
// its default text back, and OnEnterValue tells the form that a value has
// been entered (Enter, or leaving the edit).
#include <QKeyEvent>
#include <QLineEdit>
#include <QColor>
#include <QStringList>
#include <functional>
#include <string_view>

#include "components/KvCanvas.h"

namespace KvC {

enum TTypeValue : uint8_t { tvString = 0, tvDecimal = 1, tvHexadecimal = 2, tvFloat = 3 };

// The key filter of a numeric edit: `key` typed into an edit of `kind` that
// holds `text` (the whole text, whatever is selected). Returns the character
// to insert: the key itself, the decimal separator in place of "." or ",",
// or 0 when the key is dropped. A tvString edit keeps every key.
char FilterEditKey(TTypeValue kind, bool isSigned, char separator, std::string_view text, char key);

// The width at which every figure shaped as one of `figures` shows whole in
// `edit`, in its font and style: each digit counts as the font's widest.
int EditWidth(const QLineEdit* edit, const QStringList& figures);

// Select all and copy: keys that every edit of the platform handles itself,
// whatever characters it accepts. Key filters let them through.
bool IsEditShortcut(const QKeyEvent* event);

class TKvEdit : public QLineEdit, public TObject {
  Q_OBJECT

 public:
  // Copies the system locale's decimal separator into the process-wide one
  // of the conversions, so that every float of the program uses it.
  explicit TKvEdit(QWidget* parent = nullptr);

  TTypeValue TypeValue() const { return typeValue_; }
  // A new kind or sign rule empties the text.
  void SetTypeValue(TTypeValue value);
  bool Signed() const { return signed_; }
  void SetSigned(bool value);

  // Background and text colour while the edit has the focus.
  TColor ActiveColor() const { return activeColor_; }
  void SetActiveColor(TColor value);
  TColor ActiveFontColor() const { return activeFontColor_; }
  void SetActiveFontColor(TColor value);

  // True between entering and leaving the edit.
  bool Focused() const { return focused_; }

  // Put back when a numeric edit is left empty.
  QString DefaultValue;
  TNotifyEvent OnEnterValue;

  bool IsPresentChar(char c) const;
  // tvDecimal: strict conversion, throws platform::ConvertError.
  // tvHexadecimal: hexadecimal digits, with blanks, a sign and "0x" in front
  // and nothing after; beyond 32 bits the value stops at the limits. A text
  // that is not wholly such a number throws platform::ConvertError.
  // Other kinds: 0.
  int GetValueInt() const;
  // tvFloat: with the process-wide separator, throws platform::ConvertError.
  // Other kinds: 0.
  float GetValueFloat() const;

 protected:
  virtual void DoEnterValue();
  // Filters one typed character (0 drops it); Enter also enters the value
  // and selects the whole text.
  virtual void KeyPress(char& key);
  virtual void DoEnter();
  virtual void DoExit();

  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ApplyColors(const QColor& base, const QColor& text);

  TTypeValue typeValue_ = tvString;
  bool signed_ = false;
  TColor activeColor_ = clWindow;
  TColor activeFontColor_ = clWindowText;
  bool focused_ = false;
  char decimalSeparator_;
  QColor savedColor_;
  QColor savedFontColor_;
};

}  // namespace KvC
