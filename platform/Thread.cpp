#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <set>

#include "platform/MessageBox.h"
#include "platform/Messages.h"

namespace platform {

struct Thread::EndLink {
  // Recursive: an end handler on the main thread may delete its own thread.
  std::recursive_mutex mutex;
  Thread* thread = nullptr;
};

namespace {

// Every thread object that exists, for the program's end.
std::mutex registryMutex;
std::set<Thread*> registry;

// Failures are ignored throughout: raising or lowering a thread is a hint
// that an unprivileged process is often not allowed to give.
//
// The lowest priority is a nice value, not SCHED_IDLE: an idle-class thread
// gets no time at all while any other thread is busy, and the library's
// status thread, which runs at the lowest priority, is what a busy scan
// worker waits on (the original platform boosts starved threads).
void ApplySchedulingClass(pthread_t handle, ThreadPriority) {
  sched_param parameters{};
  parameters.sched_priority = 0;
  pthread_setschedparam(handle, SCHED_OTHER, &parameters);
}

int NiceValue(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::Lowest: return 19;
    case ThreadPriority::Highest: return -5;
    default: return 0;
  }
}

#ifdef TARNWELL_TEST_HOOKS
std::mutex suspendHookMutex;
std::function<void()> suspendHook;

void RunSuspendHook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(suspendHookMutex);
    hook = suspendHook;
  }
  if (hook) hook();
}
std::mutex startHookMutex;
std::function<void(Thread*)> startHook;

void RunStartHook(Thread* thread) {
  std::function<void(Thread*)> hook;
  {
    std::lock_guard lock(startHookMutex);
    hook = startHook;
  }
  if (hook) hook(thread);
}
#else
void RunSuspendHook() {}
void RunStartHook(Thread*) {}
#endif

}  // namespace

#ifdef TARNWELL_TEST_HOOKS
void SetSuspendHook(std::function<void()> hook) {
  std::lock_guard lock(suspendHookMutex);
  suspendHook = std::move(hook);
}

void SetStartHook(std::function<void(Thread*)> hook) {
  std::lock_guard lock(startHookMutex);
  startHook = std::move(hook);
}

std::size_t LiveThreadCount() {
  std::lock_guard lock(registryMutex);
  return registry.size();
}
#endif

Thread::Thread(bool createSuspended)
    : suspended_(createSuspended), endLink_(std::make_shared<EndLink>()) {
  endLink_->thread = this;
  std::lock_guard lock(registryMutex);
  registry.insert(this);
}

Thread::~Thread() {
  {
    std::lock_guard lock(registryMutex);
    registry.erase(this);
  }
  {
    std::lock_guard lock(endLink_->mutex);
    endLink_->thread = nullptr;
  }
  bool started;
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
    suspended_ = false;
    started = started_;
  }
  wake_.notify_all();
  if (!started || !thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  if (IsMainThread() && !finished_) WaitServingSentMessages([this] { return finished_.load(); });
  thread_.join();
}

void Thread::Resume() {
  std::lock_guard lock(mutex_);
  ++resumes_;
  suspended_ = false;
  if (!started_) {
    started_ = true;
    thread_ = std::thread([this] { Run(); });
  } else {
    wake_.notify_all();
  }
}

void Thread::Terminate() {
  // Under the lock, so that a thread about to suspend itself either sees the
  // request or is already marked suspended for whoever then resumes it.
  std::lock_guard lock(mutex_);
  terminated_ = true;
}

void Thread::SuspendSelf() {
  RunSuspendHook();
  std::unique_lock lock(mutex_);
  if (terminated_) return;
  suspended_ = true;
  wake_.wait(lock, [this] { return !suspended_; });
}

uint64_t Thread::ResumeCount() const {
  std::lock_guard lock(mutex_);
  return resumes_;
}

void Thread::SuspendSelfUnlessResumedSince(uint64_t resumes) {
  RunSuspendHook();
  std::unique_lock lock(mutex_);
  if (terminated_ || resumes_ != resumes) return;
  suspended_ = true;
  wake_.wait(lock, [this] { return !suspended_; });
}

void Thread::SetOnTerminate(std::function<void(Thread*)> handler) {
  std::lock_guard lock(mutex_);
  onTerminate_ = std::move(handler);
}

void Thread::SetPriority(ThreadPriority priority) {
  priority_ = priority;
  std::lock_guard lock(mutex_);
  if (!started_ || finished_) return;
  if (thread_.get_id() == std::this_thread::get_id())
    ApplyPriority();
  else if (thread_.joinable())
    ApplySchedulingClass(thread_.native_handle(), priority);
}

void Thread::ApplyPriority() {
  ThreadPriority priority = priority_;
  ApplySchedulingClass(pthread_self(), priority);
  // The nice value is per thread on Linux.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), NiceValue(priority));
}

std::string Thread::RaisedText() const {
  // Written before Finished under no lock, read only once raised_ says so.
  return raised_ ? raisedText_ : std::string();
}

int Thread::WaitFor() {
  {
    std::lock_guard lock(mutex_);
    if (!started_ || thread_.get_id() == std::this_thread::get_id()) return returnValue_;
  }
  if (IsMainThread()) {
    WaitServingSentMessages([this] { return finished_.load(); });
  } else {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return finished_.load(); });
  }
  return returnValue_;
}

void Thread::Synchronize(const std::function<void()>& call) { RunOnMainThread(call); }

void Thread::Run() {
  RunStartHook(this);
  if (priority_ != ThreadPriority::Normal) ApplyPriority();
  try {
    if (!terminated_)
      Execute();
    else
      Skipped();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Thread ended by an exception: %s\n", error.what());
    raisedText_ = error.what();
    raised_ = true;
  } catch (...) {
    std::fprintf(stderr, "Thread ended by an exception\n");
    raisedText_ = "Unknown error";
    raised_ = true;
  }
  auto link = endLink_;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  wake_.notify_all();
  // Queued behind everything this thread posted to the main thread, so the
  // end handler sees every line message first.
  QueueOnMainThread([link] {
    std::lock_guard lock(link->mutex);
    if (link->thread) Finish(link->thread);
    // The handler may have deleted a thread that does not free itself.
    if (link->thread && link->thread->freeOnTerminate_) delete link->thread;
  });
}

void Thread::FreeEndedThreads() {
  for (;;) {
    Thread* ended = nullptr;
    {
      std::lock_guard lock(registryMutex);
      for (Thread* thread : registry)
        if (thread->freeOnTerminate_ && (thread->terminated_ || thread->finished_)) {
          ended = thread;
          break;
        }
    }
    if (!ended) return;
    // Its queued end finds the object gone and does nothing; a Synchronize
    // call served meanwhile cannot free it, only this main thread does.
    ended->SetOnTerminate(nullptr);
    ended->freeOnTerminate_ = false;
    ended->WaitFor();
    delete ended;
  }
}

void Thread::Finish(Thread* thread) {
  std::function<void(Thread*)> handler;
  {
    std::lock_guard lock(thread->mutex_);
    handler = thread->onTerminate_;
  }
  if (handler) handler(thread);
}

bool ReportRaised(const Thread* worker) {
  if (!worker || !worker->Raised()) return false;
  MessageBox(nullptr, worker->RaisedText(), "Error", BoxIcon::Error);
  return true;
}

}  // namespace platform
