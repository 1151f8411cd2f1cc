#pragma once
// Whether a figure shows whole in a line edit, for tests of every kind of
// form: the kit's and those that build their form alone.
#include <QLineEdit>
#include <QSignalBlocker>
#include <QString>
#include <QVariant>

namespace testkit {

// Whether `text` shows whole in `edit` as it is laid out now, in its own
// font and style: a line edit scrolls a text wider than its text area so
// that the cursor stays in view, and then the text's start moves out as the
// cursor goes to its end. The edit's text, cursor and modified mark are
// given back.
inline bool ShowsWhole(QLineEdit* edit, const QString& text) {
  const QSignalBlocker block(edit);
  const QString before = edit->text();
  const int cursor = edit->cursorPosition();
  const bool modified = edit->isModified();
  edit->setText(text);
  const auto cursorLeft = [edit] { return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(); };
  // The scroll follows the cursor when the edit paints.
  edit->setCursorPosition(0);
  edit->grab();
  const int start = cursorLeft();
  edit->setCursorPosition(static_cast<int>(text.size()));
  edit->grab();
  // Not painted again: where the start stands under the scroll of the end.
  edit->setCursorPosition(0);
  const bool whole = cursorLeft() == start;
  edit->setText(before);
  edit->setCursorPosition(cursor);
  edit->setModified(modified);
  return whole;
}

}  // namespace testkit
