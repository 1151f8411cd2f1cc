#pragma once
// Worker threads with the original's contract: created suspended, resumed,
// a thread may suspend itself, Terminate only asks (the body checks
// Terminated), an end handler that runs on the main thread after every
// message the thread posted before it ended, Synchronize, and freeing itself
// when it ends.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

enum class ThreadPriority { Lowest, Normal, Highest };

class Thread {
 public:
  // The body cannot start from a base constructor (the derived object does
  // not exist yet), so a thread created with `createSuspended` false also
  // begins at Resume/Start; it only reports itself as not suspended.
  explicit Thread(bool createSuspended);
  // A thread still running is asked to terminate, resumed when suspended and
  // waited for (on the main thread serving Synchronize meanwhile). A thread
  // never resumed ends without running Execute. Do not delete a thread that
  // frees itself. A derived class whose Execute uses its own members stops
  // the thread (Terminate, WaitFor) in its own destructor. Destroyed on the
  // main thread before its end handler ran, the handler never runs.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts a thread created suspended, or wakes one that suspended itself.
  void Resume();
  // How many times Resume has been called.
  uint64_t ResumeCount() const;
  void Start() { Resume(); }
  bool Suspended() const { return suspended_; }

  // Asks the body to end; it checks Terminated(). A terminate asked for
  // before the body started skips Execute altogether: Skipped runs in its
  // place, and the thread ends as every other does (Finished, end handler,
  // freed when it frees itself).
  void Terminate();
  bool Terminated() const { return terminated_; }

  // True once Execute has returned.
  bool Finished() const { return finished_; }

  // The object deletes itself on the main thread after its end handler.
  void SetFreeOnTerminate(bool value) { freeOnTerminate_ = value; }
  bool FreeOnTerminate() const { return freeOnTerminate_; }

  // Runs on the main thread after Execute has returned, in order with the
  // messages the thread posted before. Set or cleared on the main thread.
  void SetOnTerminate(std::function<void(Thread*)> handler);

  // Lowest runs the thread as an idle-class thread; Highest raises it as far
  // as the process may (usually not at all without privileges).
  void SetPriority(ThreadPriority priority);
  ThreadPriority Priority() const { return priority_; }

  // Waits until Execute has returned and returns ReturnValue. On the main
  // thread it keeps serving Synchronize calls and sent messages meanwhile
  // (not posted ones, so the end handler runs later). Not for threads that
  // free themselves. Returns at once for a thread never started and when
  // called by the thread itself.
  int WaitFor();

  int ReturnValue() const { return returnValue_; }

  // Execute (or Skipped) ended by an exception rather than by returning.
  // The thread ends all the same; whoever reads its result reads a failed
  // run, and its text says why. Set before Finished.
  bool Raised() const { return raised_; }
  std::string RaisedText() const;

  // The program's end, on the main thread, which runs no queued end any
  // more: every thread that frees itself and has left Execute or been asked
  // to terminate is waited for (serving Synchronize and sent messages),
  // joined and freed here, without its end handler. Threads still at work
  // that nobody asked to end are left alone.
  static void FreeEndedThreads();

 protected:
  virtual void Execute() = 0;
  // Runs on the thread instead of Execute when it was asked to terminate
  // before its body began. A worker whose owner reads how its run ended
  // from state of its own says here that the run was given up.
  virtual void Skipped() {}
  // Suspends the calling thread (only the thread itself) until Resume.
  void SuspendSelf();
  // As SuspendSelf, unless Resume was called since ResumeCount() gave
  // `resumes`: a thread that decides to suspend after some work of its own
  // reads the count before that work, so that a Resume meant to undo the
  // reason for suspending is not lost when it comes before the suspension.
  void SuspendSelfUnlessResumedSince(uint64_t resumes);
  // Runs `call` on the main thread; the worker blocks until it ran. An
  // exception of `call` is thrown again in the worker.
  void Synchronize(const std::function<void()>& call);
  void SetReturnValue(int value) { returnValue_ = value; }

 private:
  void Run();
  void ApplyPriority();
  static void Finish(Thread* thread);

  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool started_ = false;
  uint64_t resumes_ = 0;
  std::atomic<bool> suspended_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> freeOnTerminate_{false};
  std::atomic<ThreadPriority> priority_{ThreadPriority::Normal};
  std::atomic<int> returnValue_{0};
  std::atomic<bool> raised_{false};
  std::string raisedText_;
  std::function<void(Thread*)> onTerminate_;
  // Shared with the queued end of the thread, which must not reach an
  // object destroyed before the main thread ran it.
  struct EndLink;
  std::shared_ptr<EndLink> endLink_;
};

#ifdef TARNWELL_TEST_HOOKS
// Test builds only: `hook` runs on every thread that is about to suspend
// itself, before it looks at anything, so that a test can put a Resume
// exactly there. An empty function removes it.
void SetSuspendHook(std::function<void()> hook);
// `hook` runs on every thread as its run begins, before it looks whether it
// was asked to terminate, so that a test can end a thread before its body
// runs. An empty function removes it.
void SetStartHook(std::function<void(Thread*)> hook);
// Thread objects that exist now, of every kind.
std::size_t LiveThreadCount();
#endif

// A worker ended by an exception: its text in the standard error box. True
// when it was so ended; its run then counts as failed (nothing reported as
// done, nothing kept).
bool ReportRaised(const Thread* worker);

}  // namespace platform
