/*
 * Checks how message boxes are answered without a screen. A handler set by the test takes the
 * place of the real box and records the request, or no handler is set and the default answer
 * applies. The handler is shared by the whole program, so a test that sets one puts the previous
 * one back. A last test covers the shortening of long lists for a box.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/MessageBox.h"
#include "tests/platform_threads/Worker.h"

using namespace platform;

namespace {

class MessageBoxes : public testing::Test {
 protected:
  void TearDown() override {
    // Serves what is still queued until nothing is left, so that one test's messages do not run
    // during the next.
    while (WaitForMessages(0)) {
    }
  }
};

TEST_F(MessageBoxes, BoxOfAWorkerIsAnsweredOnTheMainThread) {
  std::vector<BoxRequest> shown;
  auto previous = SetBoxHandler([&](const BoxRequest& request) {
    EXPECT_TRUE(IsMainThread());
    shown.push_back(request);
    return IDNO;
  });
  HWND owner = CreateWindowHandle([](UINT, WPARAM, LPARAM) { return 0; });
  int answer = 0;
  Worker worker([&](Worker&) {
    answer = MessageBox(owner, "           Connection interrupt!\nPlease, check your cable and initialize system!",
                        "Error", BoxIcon::Error, BoxButtons::YesNo);
  });
  worker.Resume();
  // The worker is stuck in MessageBox until the main thread answers, so this wait has to serve the
  // box as well; a plain join would hang.
  worker.WaitFor();
  EXPECT_EQ(answer, IDNO);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, owner);
  EXPECT_EQ(shown[0].text, "           Connection interrupt!\nPlease, check your cable and initialize system!");
  EXPECT_EQ(shown[0].caption, "Error");
  EXPECT_EQ(shown[0].icon, BoxIcon::Error);
  EXPECT_EQ(shown[0].buttons, BoxButtons::YesNo);
  // The handler refers to locals of this test and must not stay set after they are gone.
  SetBoxHandler(previous);
  DestroyWindowHandle(owner);
}

TEST_F(MessageBoxes, WithoutHandlerTheFirstButtonAnswersAndTheTextGoesToStandardError) {
  auto previous = SetBoxHandler(nullptr);
  const std::pair<BoxButtons, int> cases[] = {
      {BoxButtons::OK, IDOK},         {BoxButtons::OKCancel, IDOK},    {BoxButtons::YesNo, IDYES},
      {BoxButtons::YesNoCancel, IDYES}, {BoxButtons::RetryCancel, IDRETRY}, {BoxButtons::AbortRetryIgnore, IDABORT},
  };
  for (auto [buttons, expected] : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, "Process not stopped!", "Tarnwell", BoxIcon::Warning, buttons), expected);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Process not stopped!"), std::string::npos);
  }
  SetBoxHandler(previous);
}

// A list longer than a box can hold keeps its first lines and counts the
// rest; one line over is shown rather than counted.
TEST(ListedLines, AFewLinesAreShownAndTheRestCounted) {
  const auto lines = [](int count) {
    std::vector<std::string> made;
    for (int i = 0; i < count; ++i) made.push_back("f" + std::to_string(i));
    return made;
  };
  // Nine lines are the limit. With 9 names, "and 1 more" would take the same line as the ninth
  // name, so the name is shown. With 10, eight names stay and 10 - 8 = 2 are counted; with 2001 it
  // is 2001 - 8 = 1993.
  const struct {
    int count;
    const char* text;
  } table[] = {
      {0, ""},
      {1, "f0"},
      {9, "f0\nf1\nf2\nf3\nf4\nf5\nf6\nf7\nf8"},
      {10, "f0\nf1\nf2\nf3\nf4\nf5\nf6\nf7\nand 2 more"},
      {2001, "f0\nf1\nf2\nf3\nf4\nf5\nf6\nf7\nand 1993 more"},
  };
  for (const auto& row : table) EXPECT_EQ(ListedLines(lines(row.count)), row.text) << row.count;
}

}  // namespace
