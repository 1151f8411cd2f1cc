/*
 * Lets tests drive Qt windows by their widgets' object names and turns message boxes into a list
 * of texts, so a click that raises a box returns at once and the box can be compared.
 */
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>
#include <ostream>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

// gtest shows texts as text, not as arrays of UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace pindrel_test {

// Records every box and answers it with OK.
class Boxes {
 public:
  Boxes() {
    platform::SetBoxHandler([this](const platform::BoxRequest& request) {
      texts.push_back(request.text);
      return static_cast<int>(platform::IDOK);
    });
  }
  // The handler holds a pointer to this object, so it has to go before texts does.
  ~Boxes() { platform::SetBoxHandler(nullptr); }
  std::vector<std::string> texts;
};

template <class W>
W* Find(QWidget& parent, const char* name) {
  auto* widget = parent.findChild<W*>(QLatin1String(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

inline void Click(QWidget& parent, const char* name) { Find<QAbstractButton>(parent, name)->click(); }
inline void SetText(QWidget& parent, const char* name, const QString& text) {
  Find<QLineEdit>(parent, name)->setText(text);
}
inline QStringList Lines(QWidget& parent, const char* name) {
  const QString text = Find<QPlainTextEdit>(parent, name)->toPlainText();
  // Splitting an empty text would give one empty line; an empty memo counts as none.
  return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

}  // namespace pindrel_test
