/*
 * Pins down the rules of the message queue between threads: order, blocking sends, destroyed
 * windows, calls onto the main thread, restricted waits, wakeups and the message filter. A window
 * belongs to the thread that created it, and its handler runs there, so posts arrive when that
 * thread pumps and a send from another thread waits for it. Most tests make the main thread the
 * owner and let workers send. The wakeup and the filter are program-wide settings, which their
 * tests clear before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Messages.h"

using namespace platform;

namespace {

constexpr uint32_t kLongWait = 20000;

// A gate a worker thread waits at without pumping anything.
class Gate {
 public:
  void Open() {
    {
      // The flag changes under the mutex, so a waiter cannot find it false and then miss the
      // notification.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // The predicate lets a thread through that arrives after Open and sends it back to sleep on a
    // spurious wakeup. A gate once open stays open.
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(Messages, PostsKeepTheirOrderPerSenderAcrossTwoThreads) {
  constexpr int kCount = 2000;
  std::vector<std::pair<WPARAM, LPARAM>> received;
  // The handler runs on the main thread, which is also the one that reads the list, so the list
  // needs no lock.
  HWND window = CreateWindowHandle([&](UINT message, WPARAM sender, LPARAM sequence) {
    EXPECT_EQ(message, WM_SCAN_LINE);
    EXPECT_TRUE(IsMainThread());
    received.emplace_back(sender, sequence);
    return 0;
  });
  auto post = [window](WPARAM sender) {
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(PostMessage(window, WM_SCAN_LINE, sender, i));
  };
  std::thread first(post, 0), second(post, 1);
  // Pumping comes before the joins, while both threads are still posting; 2 x 2000 messages are
  // awaited.
  ASSERT_TRUE(PumpUntil([&] { return received.size() == 2 * kCount; }, kLongWait));
  first.join();
  second.join();

  LPARAM next[2] = {0, 0};
  // The two senders may interleave in any way, but within one sender the numbers must run 0, 1, 2
  // and so on. The final counts show that none was lost.
  for (auto [sender, sequence] : received) EXPECT_EQ(sequence, next[sender]++);
  EXPECT_EQ(next[0], kCount);
  EXPECT_EQ(next[1], kCount);
  DestroyWindowHandle(window);
}

TEST(Messages, GoneHandlesDropTheirMessagesAndAreNeverReused) {
  int delivered = 0;
  HWND window = CreateWindowHandle([&](UINT, WPARAM, LPARAM) { return ++delivered; });
  // This post succeeds and is still queued when the window is destroyed, which is the message that
  // must not turn up later.
  ASSERT_TRUE(PostMessage(window, WM_USER, 0, 0));
  DestroyWindowHandle(window);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PostMessage(window, WM_USER, 0, 0));
  EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessage(nullptr, WM_USER, 0, 0));
  EXPECT_EQ(SendMessage(nullptr, WM_USER, 0, 0), 0);

  // The first handle must stay dead even when a new window is made right after it; a reused value
  // would deliver old messages to the wrong handler.
  HWND next = CreateWindowHandle([&](UINT, WPARAM, LPARAM) { return ++delivered; });
  EXPECT_NE(next, window);
  EXPECT_FALSE(PostMessage(window, WM_USER, 0, 0));
  while (WaitForMessages(0)) {
  }
  EXPECT_EQ(delivered, 0) << "the message queued before the destroy was delivered";
  EXPECT_EQ(SendMessage(next, WM_USER, 0, 0), 1) << "a send on the owner thread runs at once";
  DestroyWindowHandle(next);
}

TEST(Messages, CrossThreadSendBlocksUntilTheOwnerHandledIt) {
  // Set only after SendMessage has returned, so the handler can tell whether the sender went on
  // too early.
  std::atomic<bool> senderReturned{false};
  std::thread::id handledOn;
  HWND window = CreateWindowHandle([&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    handledOn = std::this_thread::get_id();
    EXPECT_FALSE(senderReturned) << "the sender went on before the message was handled";
    return message + wParam + lParam;
  });
  LRESULT result = 0;
  std::thread sender([&] {
    result = SendMessage(window, WM_USER, 5, 7);
    senderReturned = true;
  });
  // The main thread has to pump before it joins: the sender cannot finish until its message is
  // handled here, so joining first would hang both.
  ASSERT_TRUE(PumpUntil([&] { return senderReturned.load(); }, kLongWait));
  sender.join();
  EXPECT_EQ(handledOn, std::this_thread::get_id());
  // The handler adds up what it was given, WM_USER + 5 + 7, so the result proves that the
  // parameters and the answer both crossed the threads.
  EXPECT_EQ(result, WM_USER + 12);
  DestroyWindowHandle(window);
}

// The sender waits on a window whose owner does not pump; the owner then
// destroys it. The sender learns that its message is queued because, while
// it waits, it still serves what is sent to its own window.
TEST(Messages, SendToAWindowDestroyedWhileTheSenderWaitsReturnsZero) {
  std::atomic<HWND> target{nullptr};
  std::atomic<bool> targetHandled{false};
  Gate destroyNow, targetReady, senderDone;
  std::thread owner([&] {
    target = CreateWindowHandle([&](UINT, WPARAM, LPARAM) {
      targetHandled = true;
      return 1;
    });
    targetReady.Open();
    destroyNow.Wait();
    DestroyWindowHandle(target);
    senderDone.Wait();  // alive and not pumping: only the destroy may answer
  });
  targetReady.Wait();

  std::atomic<HWND> senderWindow{nullptr};
  Gate senderReady;
  // Starts at a value other than the expected 0, so the check at the end cannot pass without an
  // answer from the send.
  LRESULT result = -1;
  std::thread sender([&] {
    senderWindow = CreateWindowHandle([](UINT, WPARAM, LPARAM) { return 99; });
    senderReady.Open();
    result = SendMessage(target, WM_USER, 0, 0);
    senderDone.Open();
  });
  senderReady.Wait();
  // Answered only from inside the sender's wait, so the message to the
  // target is queued by now.
  EXPECT_EQ(SendMessage(senderWindow, WM_USER, 0, 0), 99);
  // Opened only now that the message is known to be queued. Earlier, the window could be gone
  // before the send began, and the test would cover the simpler case of a dead handle.
  destroyNow.Open();
  sender.join();
  owner.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(targetHandled);
}

TEST(Messages, WindowsOfAnEndedThreadAreGone) {
  HWND window = nullptr;
  // The thread ends without destroying its window; the join makes sure it has ended before the
  // handle is checked.
  std::thread([&] { window = CreateWindowHandle([](UINT, WPARAM, LPARAM) { return 1; }); }).join();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 0);
}

TEST(Messages, MainThreadCallsRunInlineOrQueuedInOrderWithPosts) {
  std::vector<int> order;
  HWND window = CreateWindowHandle([&](UINT, WPARAM wParam, LPARAM) {
    order.push_back(static_cast<int>(wParam));
    return 0;
  });
  RunOnMainThread([&] { order.push_back(0); });
  EXPECT_EQ(order, std::vector<int>{0}) << "on the main thread the call runs inline";
  // The worker is joined before anything is pumped, so QueueOnMainThread must return without
  // waiting for its call. The call shares one order with the posts around it, hence 1, 2, 3.
  std::thread([&] {
    PostMessage(window, WM_USER, 1, 0);
    QueueOnMainThread([&] { order.push_back(2); });
    PostMessage(window, WM_USER, 3, 0);
  }).join();
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 4; }, kLongWait));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  DestroyWindowHandle(window);
}

TEST(Messages, RestrictedWaitServesSentMessagesAndHoldsPostsBack) {
  std::vector<int> order;
  HWND window = CreateWindowHandle([&](UINT message, WPARAM wParam, LPARAM) {
    order.push_back(static_cast<int>(wParam));
    return message == WM_USER + 1 ? 7 : 0;
  });
  std::atomic<bool> done{false};
  LRESULT sent = 0;
  // The first post waits in the queue while the send and the main thread call behind it are
  // served, giving 2, 3. The pump afterwards delivers the two held posts, giving 2, 3, 1, 4.
  std::thread worker([&] {
    PostMessage(window, WM_USER, 1, 0);
    sent = SendMessage(window, WM_USER + 1, 2, 0);
    RunOnMainThread([&] { order.push_back(3); });
    PostMessage(window, WM_USER, 4, 0);
    done = true;
  });
  // Were this an ordinary pump, post 1 would run before the send and the order would differ.
  WaitServingSentMessages([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{2, 3}));
  EXPECT_EQ(sent, 7);
  EXPECT_EQ(PumpMessages(), 2);
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1, 4}));
  DestroyWindowHandle(window);
}

TEST(Messages, WakeupIsArrangedOnceUntilTheMainThreadPumped) {
  std::atomic<int> wakeups{0};
  SetMainThreadWakeup([&] { ++wakeups; });
  HWND window = CreateWindowHandle([](UINT, WPARAM, LPARAM) { return 0; });
  std::thread([&] {
    for (int i = 0; i < 10; ++i) PostMessage(window, WM_USER, 0, 0);
  }).join();
  // Ten posts ask for one wakeup, since the main thread has not pumped in between. After the pump
  // the next post asks again.
  EXPECT_EQ(wakeups, 1);
  EXPECT_EQ(PumpMessages(), 10);
  PostMessage(window, WM_USER, 0, 0);
  EXPECT_EQ(wakeups, 2);
  // A handler that posts again leaves the rest for the next pump, asked for
  // through the wakeup.
  HWND echo = CreateWindowHandle([&](UINT, WPARAM, LPARAM) {
    PostMessage(window, WM_USER, 0, 0);
    return 0;
  });
  // Joins the post above that is still queued, so no further wakeup is asked for. The pump handles
  // these two and leaves the one posted by the handler, which brings the third wakeup and is
  // delivered by the last pump.
  PostMessage(echo, WM_USER, 0, 0);
  EXPECT_EQ(PumpMessages(), 2);
  EXPECT_EQ(wakeups, 3);
  EXPECT_EQ(PumpMessages(), 1);
  // The wakeup refers to a local counter and must be cleared before the test returns.
  SetMainThreadWakeup(nullptr);
  DestroyWindowHandle(echo);
  DestroyWindowHandle(window);
}

}  // namespace

TEST(Messages, ApplicationFilterSeesPostedMessagesOnlyAndSwallowsWhatItHandles) {
  std::vector<UINT> delivered, filtered;
  HWND window = CreateWindowHandle([&](UINT message, WPARAM, LPARAM) {
    delivered.push_back(message);
    return LRESULT(0);
  });
  SetApplicationMessageFilter([&](const MSG& message) {
    EXPECT_EQ(message.hwnd, window);
    filtered.push_back(message.message);
    // Returning true swallows the message, so WM_USER + 7 is seen by the filter but does not reach
    // the window.
    return message.message == WM_USER + 7;
  });
  PostMessage(window, WM_USER + 7, 0, 0);
  PostMessage(window, WM_USER + 8, 0, 0);
  SendMessage(window, WM_USER + 9, 0, 0);
  PumpMessages();
  // The send bypasses both queue and filter and is handled at once, so WM_USER + 9 comes ahead of
  // the earlier post WM_USER + 8.
  EXPECT_EQ(delivered, (std::vector<UINT>{WM_USER + 9, WM_USER + 8}));
  EXPECT_EQ(filtered, (std::vector<UINT>{WM_USER + 7, WM_USER + 8}));

  SetApplicationMessageFilter({});
  PostMessage(window, WM_USER + 7, 0, 0);
  PumpMessages();
  EXPECT_EQ(delivered.back(), WM_USER + 7);
  DestroyWindowHandle(window);
}
