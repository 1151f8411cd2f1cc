#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Messages.h"
#include "tests/platform_threads/Worker.h"

using namespace platform;

namespace {

constexpr uint32_t kLongWait = 20000;

// The end of a thread is queued for the main thread even when nobody waits
// for it; each test leaves the queue empty for the next.
class Threads : public testing::Test {
 protected:
  void TearDown() override {
    while (WaitForMessages(0)) {
    }
  }
};

TEST_F(Threads, EndHandlerRunsOnTheMainThreadAfterEveryPostAndFreesTheThread) {
  constexpr int kLines = 500;
  int linesSeen = 0;
  int linesAtEnd = -1;
  std::atomic<int> destroyed{0};
  HWND viewer = CreateWindowHandle([&](UINT, WPARAM line, LPARAM) {
    EXPECT_EQ(static_cast<int>(line), linesSeen);
    ++linesSeen;
    return 0;
  });
  auto* worker = new Worker(
      [viewer](Worker& self) {
        self.SetFreeOnTerminate(true);
        for (int line = 0; line < kLines; ++line) PostMessage(viewer, WM_SCAN_LINE, line, 0);
      },
      &destroyed);
  worker->SetOnTerminate([&](Thread* ended) {
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(ended, worker);
    EXPECT_TRUE(ended->Finished());
    linesAtEnd = linesSeen;
  });
  worker->Resume();
  ASSERT_TRUE(PumpUntil([&] { return destroyed == 1; }, kLongWait));
  EXPECT_EQ(linesAtEnd, kLines);
  DestroyWindowHandle(viewer);
}

// A form that goes away while its worker runs waits in the main thread: the
// worker's Synchronize calls and sent messages are served, its posted lines
// are not, and the end handler follows them later.
TEST_F(Threads, MainThreadWaitForServesSynchronizeAndSendsButNotPosts) {
  std::vector<std::string> log;
  HWND form = CreateWindowHandle([&](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    log.push_back((message == WM_SCAN_LINE ? "line " : "sent ") + std::to_string(wParam));
    return 11;
  });
  LRESULT answer = 0;
  Worker worker([&](Worker& self) {
    PostMessage(form, WM_SCAN_LINE, 1, 0);
    self.Synchronize([&] {
      EXPECT_TRUE(IsMainThread());
      log.push_back("sync");
    });
    answer = SendMessage(form, WM_CONNECTION_INTERRUPT, 2, 0);
    PostMessage(form, WM_SCAN_LINE, 3, 0);
    self.SetReturnValue(5);
  });
  worker.SetOnTerminate([&](Thread*) { log.push_back("end"); });
  worker.Resume();
  EXPECT_EQ(worker.WaitFor(), 5);
  EXPECT_EQ(log, (std::vector<std::string>{"sync", "sent 2"}));
  EXPECT_EQ(answer, 11);
  ASSERT_TRUE(PumpUntil([&] { return log.size() == 5; }, kLongWait));
  EXPECT_EQ(log, (std::vector<std::string>{"sync", "sent 2", "line 1", "line 3", "end"}));
  DestroyWindowHandle(form);
}

TEST_F(Threads, SuspendSelfWaitsForResume) {
  std::atomic<int> step{0};
  Worker worker([&](Worker& self) {
    step = 1;
    self.SuspendSelf();
    step = 2;
  });
  EXPECT_TRUE(worker.Suspended());
  worker.Resume();
  ASSERT_TRUE(PumpUntil([&] { return worker.Suspended(); }, kLongWait));
  EXPECT_EQ(step, 1);
  EXPECT_FALSE(worker.Finished());
  worker.Resume();
  worker.WaitFor();
  EXPECT_EQ(step, 2);
  EXPECT_TRUE(worker.Finished());
  EXPECT_FALSE(worker.Suspended());
}

TEST_F(Threads, NeverRunsExecuteWhenDestroyedUnstartedOrTerminatedBeforeStart) {
  std::atomic<bool> executed{false};
  std::atomic<int> destroyed{0};
  delete new Worker([&](Worker&) { executed = true; }, &destroyed);
  EXPECT_EQ(destroyed, 1);

  // The end of a status thread: terminate, resume the one never started.
  bool ended = false;
  Worker worker([&](Worker&) { executed = true; });
  worker.SetOnTerminate([&](Thread*) { ended = true; });
  worker.Terminate();
  worker.Resume();
  worker.WaitFor();
  ASSERT_TRUE(PumpUntil([&] { return ended; }, kLongWait));
  EXPECT_FALSE(executed);
}

// A thread that frees itself and is ended before its body began ends as any
// other does: its Skipped step runs on it instead of the body, it counts as
// finished and terminated in its end handler, and it frees itself, so that
// an owner waiting for either never waits in vain.
TEST_F(Threads, EndedBeforeItsBodyRanASelfFreeingThreadStillEndsAndGoes) {
  std::atomic<bool> executed{false};
  std::atomic<bool> skippedOnWorker{false};
  std::atomic<int> destroyed{0};
  bool finishedAtEnd = false, terminatedAtEnd = false;
  auto* worker = new Worker([&](Worker&) { executed = true; }, &destroyed);
  worker->skipped = [&](Worker&) { skippedOnWorker = !IsMainThread(); };
  worker->SetFreeOnTerminate(true);
  worker->SetOnTerminate([&](Thread* ended) {
    finishedAtEnd = ended->Finished();
    terminatedAtEnd = ended->Terminated();
  });
  worker->Terminate();
  worker->Resume();
  ASSERT_TRUE(PumpUntil([&] { return destroyed == 1; }, kLongWait));
  EXPECT_FALSE(executed);
  EXPECT_TRUE(skippedOnWorker);
  EXPECT_TRUE(finishedAtEnd);
  EXPECT_TRUE(terminatedAtEnd);
}

// At the program's end nothing runs the queued ends any more: threads that
// free themselves and have ended, or been told to, are joined and freed
// without them; one still at work that nobody asked to end is left alone.
TEST_F(Threads, FreeEndedThreadsJoinsWhatNoQueuedEndWillFree) {
  const std::size_t before = LiveThreadCount();
  std::atomic<int> destroyed{0};
  std::atomic<bool> stoppingBegan{false};
  bool lastStepServed = false;
  auto* done = new Worker([](Worker&) {}, &destroyed);
  // Told to end, it still has a step to take that only the waiting main
  // thread can serve.
  auto* stopping = new Worker(
      [&](Worker& self) {
        stoppingBegan = true;
        while (!self.Terminated()) std::this_thread::yield();
        self.Synchronize([&] { lastStepServed = true; });
      },
      &destroyed);
  auto* busy = new Worker(
      [](Worker& self) {
        while (!self.Terminated()) std::this_thread::yield();
      },
      &destroyed);
  int handlersRun = 0;
  for (Worker* worker : {done, stopping, busy}) {
    worker->SetFreeOnTerminate(true);
    worker->SetOnTerminate([&](Thread*) { ++handlersRun; });
    worker->Resume();
  }
  while (!done->Finished() || !stoppingBegan) std::this_thread::yield();
  stopping->Terminate();
  Thread::FreeEndedThreads();
  EXPECT_TRUE(lastStepServed);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(LiveThreadCount(), before + 1);
  busy->Terminate();
  ASSERT_TRUE(PumpUntil([&] { return destroyed == 3; }, kLongWait));
  EXPECT_EQ(LiveThreadCount(), before);
  // The ends queued by the two freed threads found nothing to run.
  EXPECT_EQ(handlersRun, 1);
}

// Ends by the destructor alone: Terminate, wake, wait, while the worker sits
// in Synchronize calls that only the waiting main thread can serve.
// Uses nothing of its own, since its destructor does not stop it.
std::atomic<int> synchronizedCalls{0};

class SynchronizeLoop : public Thread {
 public:
  SynchronizeLoop() : Thread(true) {}

 protected:
  void Execute() override {
    while (!Terminated()) {
      Synchronize([] { ++synchronizedCalls; });
      SuspendSelf();
    }
  }
};

TEST_F(Threads, DestroyingARunningThreadStopsItWithoutDeadlock) {
  synchronizedCalls = 0;
  {
    SynchronizeLoop loop;
    loop.Resume();
    ASSERT_TRUE(PumpUntil([&] { return loop.Suspended(); }, kLongWait));
    EXPECT_EQ(synchronizedCalls, 1);
    loop.Resume();  // the next Synchronize races with the destructor
  }
  // The end queued by the destroyed thread must find nothing to run.
  PumpMessages();
}

TEST_F(Threads, SynchronizeRethrowsInTheWorker) {
  std::string caught;
  Worker worker([&](Worker& self) {
    try {
      self.Synchronize([] { throw std::runtime_error("range"); });
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
  });
  worker.Resume();
  worker.WaitFor();
  EXPECT_EQ(caught, "range");
}

// A body ended by an exception ends the thread all the same, and says so
// to whoever reads how it ended; one that returns says nothing.
TEST_F(Threads, AnExceptionEndsTheThreadAndIsReported) {
  struct Case {
    std::function<void()> body;
    bool raised;
    std::string text;
  } cases[] = {{[] {}, false, ""},
               {[] { throw std::runtime_error("no buffer"); }, true, "no buffer"},
               {[] { throw 7; }, true, "Unknown error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool ended = false;
    Worker worker([&](Worker&) { c.body(); });
    worker.SetOnTerminate([&](Thread*) { ended = true; });
    worker.Resume();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(worker.Raised(), c.raised);
    EXPECT_EQ(worker.RaisedText(), c.text);
    ASSERT_TRUE(PumpUntil([&] { return ended; }, kLongWait));
  }
}

// The lowest priority still gets time while other threads are busy: it is the
// weakest nice value of the normal class, never the idle class.
TEST_F(Threads, LowestPriorityRunsNicedInTheNormalClass) {
  int policy = -1;
  int nice = 0;
  Worker worker([&](Worker&) {
    policy = sched_getscheduler(0);
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  });
  worker.SetPriority(ThreadPriority::Lowest);
  worker.Resume();
  worker.WaitFor();
  EXPECT_EQ(policy, SCHED_OTHER);
  EXPECT_EQ(nice, 19);
  EXPECT_EQ(worker.Priority(), ThreadPriority::Lowest);
}

}  // namespace
