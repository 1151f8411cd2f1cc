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

int MessageBox(HWND owner, const std::string& text, const std::string& caption, BoxIcon icon,
               BoxButtons buttons) {
  BoxRequest request{owner, text, caption, icon, buttons};
  int answer = IDOK;
  RunOnMainThread([&] {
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
  std::swap(TheHandler().handler, handler);
  return handler;
}

}  // namespace platform
