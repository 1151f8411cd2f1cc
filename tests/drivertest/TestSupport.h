/*
 * Helpers that drive a dialog by its widgets' object names, as a user would: fill a field, click a
 * button, read a text.
 */
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>
#include <vector>

namespace fennick_test {

// Texts of every box shown, answered with OK (installed by the test main).
std::vector<std::string>& Boxes();

template <typename Widget>
Widget* Find(QWidget& parent, const char* name) {
  auto* widget = parent.findChild<Widget*>(QLatin1String(name));
  // Not fatal, since ASSERT macros need a void function; callers must pass an existing name, as
  // the result is used unchecked.
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

inline void SetText(QWidget& dialog, const char* name, const QString& text) {
  if (auto* line = dialog.findChild<QLineEdit*>(QLatin1String(name))) {
    line->setText(text);
  } else {
    Find<QPlainTextEdit>(dialog, name)->setPlainText(text);
  }
}

// Qt ignores click() on a disabled button, so the call then has no effect.
inline void Click(QWidget& dialog, const char* name) { Find<QAbstractButton>(dialog, name)->click(); }

inline std::string Text(QWidget& dialog, const char* name) {
  if (auto* line = dialog.findChild<QLineEdit*>(QLatin1String(name))) return line->text().toStdString();
  return Find<QPlainTextEdit>(dialog, name)->toPlainText().toStdString();
}

}  // namespace fennick_test
