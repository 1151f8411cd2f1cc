#include "components/KvEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cstdint>

#include "platform/Convert.h"

namespace KvC {

namespace {

constexpr char kTab = 9;
constexpr char kBackspace = 8;
constexpr char kReturn = 13;
constexpr char kEscape = 27;

bool InKindSet(TTypeValue kind, bool isSigned, char separator, char key) {
  const auto c = static_cast<unsigned char>(key);
  if (c >= 128) return false;
  if ((key >= '0' && key <= '9') || key == kTab || key == kReturn || key == kEscape ||
      key == kBackspace || (isSigned && key == '-'))
    return true;
  switch (kind) {
    case tvHexadecimal:
      return (key >= 'a' && key <= 'f') || (key >= 'A' && key <= 'F');
    case tvFloat:
      return key == separator || key == 'e' || key == 'E';
    default:
      return false;
  }
}

}  // namespace

char FilterEditKey(TTypeValue kind, bool isSigned, char separator, std::string_view text, char key) {
  if (kind == tvString) return key;
  const auto holds = [text](char c) { return text.find(c) != std::string_view::npos; };
  const bool holdsExponent = holds('e') || holds('E');
  // A separator typed in any numeric kind, even a decimal or hexadecimal one.
  if (key == '.' || key == ',') return holds(separator) || holdsExponent ? 0 : separator;
  // Only one exponent letter, which also limits a hexadecimal edit to one "e".
  if ((key == 'e' || key == 'E') && holdsExponent) return 0;
  // A sign leads the text or follows the exponent letter.
  if ((key == '-' || key == '+') && !text.empty())
    return text.back() == 'e' || text.back() == 'E' ? key : 0;
  return InKindSet(kind, isSigned, separator, key) ? key : 0;
}

int EditWidth(const QLineEdit* edit, const QStringList& figures) {
  const QFontMetrics metrics = edit->fontMetrics();
  QChar widest = '0';
  for (char digit = '1'; digit <= '9'; ++digit)
    if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) widest = QChar(digit);
  int text = 0;
  for (QString figure : figures) {
    for (QChar& c : figure)
      if (c.isDigit()) c = widest;
    text = std::max(text, metrics.horizontalAdvance(figure));
  }
  // The text area is the style's contents of the edit less its text
  // margins, and the line edit keeps 2 pixels clear on each side of it;
  // the text needs one pixel more than its advance for the cursor.
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  const QMargins margins = edit->textMargins();
  const int around = option.rect.width() - contents.width() + margins.left() + margins.right() + 2 * 2;
  return text + 1 + around;
}

bool IsEditShortcut(const QKeyEvent* event) {
  return event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::Copy);
}

TKvEdit::TKvEdit(QWidget* parent)
    : QLineEdit(parent), decimalSeparator_(platform::SystemDecimalSeparator()) {
  platform::SetDecimalSeparator(decimalSeparator_);
}

void TKvEdit::SetTypeValue(TTypeValue value) {
  if (value == typeValue_) return;
  typeValue_ = value;
  setText(QString());
}

void TKvEdit::SetSigned(bool value) {
  if (value == signed_) return;
  signed_ = value;
  setText(QString());
}

void TKvEdit::SetActiveColor(TColor value) {
  activeColor_ = value;
  if (focused_) ApplyColors(ToQColor(activeColor_), palette().color(QPalette::Text));
}

void TKvEdit::SetActiveFontColor(TColor value) {
  activeFontColor_ = value;
  if (focused_) ApplyColors(palette().color(QPalette::Base), ToQColor(activeFontColor_));
}

void TKvEdit::ApplyColors(const QColor& base, const QColor& text) {
  QPalette colors = palette();
  colors.setColor(QPalette::Base, base);
  colors.setColor(QPalette::Text, text);
  setPalette(colors);
}

bool TKvEdit::IsPresentChar(char c) const { return text().contains(QLatin1Char(c)); }

int TKvEdit::GetValueInt() const {
  switch (typeValue_) {
    case tvDecimal:
      return platform::StrToInt(text().toStdString());
    case tvHexadecimal:
      // Pasting passes the key filter: a text that only begins with digits
      // ("$4000", "4 000") must not stand for what they spell.
      return platform::HexToInt(text().toStdString());
    default:
      return 0;
  }
}

float TKvEdit::GetValueFloat() const {
  if (typeValue_ != tvFloat) return 0;
  return static_cast<float>(platform::StrToFloat(text().toStdString()));
}

// A text put back from DefaultValue is an assignment by the program, which
// clears the modified mark, so it raises nothing. Once taken over, a value
// is not entered again by a later exit or Enter: the text may by then show
// it in another unit or rounded, and reading that back would move what the
// operator set. Only typing arms the event anew.
void TKvEdit::DoEnterValue() {
  if (text().isEmpty() && typeValue_ != tvString) setText(DefaultValue);
  if (OnEnterValue && isModified()) {
    setModified(false);
    OnEnterValue(this);
  }
}

void TKvEdit::KeyPress(char& key) {
  key = FilterEditKey(typeValue_, signed_, decimalSeparator_, text().toLatin1().toStdString(), key);
  if (key == kReturn) {
    DoEnterValue();
    selectAll();
  }
}

// Only keys that type a character pass the filter; Delete, the arrows,
// Home/End and shortcuts go straight to the line edit.
void TKvEdit::keyPressEvent(QKeyEvent* event) {
  char key = 0;
  const QString typed = event->text();
  if (IsEditShortcut(event)) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    key = kReturn;
  } else if (typed.size() == 1 && typed.at(0).isPrint() &&
             !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    // Beyond ASCII stands for "no member of any set".
    key = typed.at(0).unicode() < 128 ? static_cast<char>(typed.at(0).unicode()) : '\x80';
  } else if (typed.size() > 1 && typeValue_ != tvString) {
    event->accept();
    return;
  } else {
    QLineEdit::keyPressEvent(event);
    return;
  }

  const char original = key;
  KeyPress(key);
  if (key == 0) {
    event->accept();
  } else if (key == original) {
    QLineEdit::keyPressEvent(event);
  } else {
    QKeyEvent replaced(event->type(), event->key(), event->modifiers(), QString(QLatin1Char(key)),
                       event->isAutoRepeat(), event->count());
    QLineEdit::keyPressEvent(&replaced);
    event->setAccepted(replaced.isAccepted());
  }
}

// Switching to another application or opening a popup (the context menu)
// takes the focus only for a while: that is not leaving the edit, and must
// not send the value.
void TKvEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (!focused_) DoEnter();
}

void TKvEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (!focused_ || event->reason() == Qt::ActiveWindowFocusReason ||
      event->reason() == Qt::PopupFocusReason)
    return;
  DoExit();
}

void TKvEdit::DoEnter() {
  focused_ = true;
  savedColor_ = palette().color(QPalette::Base);
  savedFontColor_ = palette().color(QPalette::Text);
  ApplyColors(ToQColor(activeColor_), ToQColor(activeFontColor_));
}

void TKvEdit::DoExit() {
  DoEnterValue();
  focused_ = false;
  ApplyColors(savedColor_, savedFontColor_);
}

}  // namespace KvC
