#pragma once
// Every message box of the suite goes through this one function, so that
// tests can record and answer boxes. Texts stay exactly as given.
#include <functional>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace platform {

enum class BoxIcon { None, Error, Warning, Information, Question };
enum class BoxButtons { OK, OKCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

// Answers, with the original's numbers.
enum BoxResult : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct BoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  BoxIcon icon = BoxIcon::None;
  BoxButtons buttons = BoxButtons::OK;
};

using BoxHandler = std::function<int(const BoxRequest&)>;

// Callable from any thread: the box is shown on the main thread and the
// caller blocks until it is answered.
int MessageBox(HWND owner, const std::string& text, const std::string& caption,
               BoxIcon icon = BoxIcon::None, BoxButtons buttons = BoxButtons::OK);

// Replaces the handler (the Qt binding installs one that shows a Qt box;
// tests install one that records and answers). Returns the previous one.
// Without a handler a box is answered with its first button and the text
// goes to standard error.
BoxHandler SetBoxHandler(BoxHandler handler);

// The answer of a box's first button (IDOK, IDYES, IDRETRY or IDABORT).
int FirstButtonAnswer(BoxButtons buttons);

// Names or lines for a box, one a line: all of them when they are few,
// otherwise the first kListedLines and a last line "and N more", so that a
// box about thousands of files still fits the screen with its buttons.
constexpr std::size_t kListedLines = 8;
std::string ListedLines(const std::vector<std::string>& lines);

}  // namespace platform
