/*
 * Carries a box request to the main thread, where the installed handler answers it or, with none
 * installed, the text goes to standard error and the first button's answer is returned. The
 * handler sits in one process-wide slot, and its mutex guards both replacing and copying it.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

struct HandlerSlot {
  std::mutex mutex;
  BoxHandler handler;
};

HandlerSlot& TheHandler() {
  static HandlerSlot slot;
  return slot;
}

}  // namespace

int FirstButtonAnswer(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::OK:
    case BoxButtons::OKCancel:
      return IDOK;
    case BoxButtons::YesNo:
    case BoxButtons::YesNoCancel:
      return IDYES;
    case BoxButtons::RetryCancel:
      return IDRETRY;
    case BoxButtons::AbortRetryIgnore:
      return IDABORT;
  }
  return IDOK;
}

// With 9 lines all 9 are shown; with 10, the first 8 and "and 2 more".
std::string ListedLines(const std::vector<std::string>& lines) {
  // One line more than the few shown takes the room of "and 1 more": it is
  // shown instead.
  const std::size_t shown = lines.size() <= kListedLines + 1 ? lines.size() : kListedLines;
  std::string text;
  for (std::size_t i = 0; i < shown; ++i) text += (i == 0 ? "" : "\n") + lines[i];
  if (shown < lines.size()) text += "\nand " + std::to_string(lines.size() - shown) + " more";
  return text;
}

int MessageBox(HWND owner, const std::string& text, const std::string& caption, BoxIcon icon,
               BoxButtons buttons) {
  BoxRequest request{owner, text, caption, icon, buttons};
  int answer = IDOK;
  RunOnMainThread([&] {
    // Copied under the lock and called after its release, so a handler may itself show a box or
    // replace the handler without deadlocking on this mutex.
    BoxHandler handler;
    {
      std::lock_guard lock(TheHandler().mutex);
      handler = TheHandler().handler;
    }
    if (handler) {
      answer = handler(request);
    } else {
      std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
      answer = FirstButtonAnswer(request.buttons);
    }
  });
  return answer;
}

BoxHandler SetBoxHandler(BoxHandler handler) {
  std::lock_guard lock(TheHandler().mutex);
  // The swap leaves the previous handler in the parameter, ready to return.
  std::swap(TheHandler().handler, handler);
  return handler;
}

}  // namespace platform
