#include "platform/Messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// Recorded while the library is loaded, i.e. on the thread that starts the
// process; a function-local static would record whoever asks first.
const std::thread::id mainThreadId = std::this_thread::get_id();

// How often a wait on an arbitrary condition looks again when nothing
// arrives for the waiting thread (a flag set by a thread that posts nothing).
constexpr auto conditionPoll = std::chrono::milliseconds(10);

struct ThreadQueue;

// A sent message or synchronised call that another thread waits for. `done`
// is guarded by the waiter's queue mutex, so that the waiter can sleep on its
// own queue and still serve what is sent to it meanwhile.
struct Completion {
  std::shared_ptr<ThreadQueue> waiter;
  bool done = false;
  LRESULT result = 0;
  std::exception_ptr error;
};

struct Item {
  HWND window = nullptr;  // null: a call, not a message
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<void()> call;
  std::shared_ptr<Completion> completion;
};

struct ThreadQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Item> sent;    // sent messages and synchronised calls
  std::deque<Item> posted;  // posted messages and queued calls
  uint64_t arrivals = 0;
  bool gone = false;        // the owner thread has ended
};

struct Window {
  std::shared_ptr<ThreadQueue> owner;
  std::shared_ptr<const WindowProc> procedure;
};

// Lock order: registry mutex before any queue mutex; a handler never runs
// with either held.
struct Registry {
  std::mutex mutex;
  std::unordered_map<uintptr_t, Window> windows;
  uintptr_t nextId = 1;  // never reused: stale messages must not find a new window
  std::shared_ptr<ThreadQueue> mainQueue = std::make_shared<ThreadQueue>();

  std::mutex wakeupMutex;
  std::function<void()> wakeup;
  std::atomic<bool> wakeupPending{false};
};

// Never destroyed: worker threads may still post while the process exits.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

void CompleteAll(std::deque<Item>& items, LRESULT result);

// Ends a worker's share of the registry when the thread goes: its windows
// disappear and whoever still waits on a send to them gets 0.
struct LocalQueue {
  std::shared_ptr<ThreadQueue> queue;
  ~LocalQueue() {
    if (!queue || queue == TheRegistry().mainQueue) return;
    std::deque<Item> pending;
    std::vector<Window> ended;  // released after the locks: a procedure's captures may call back
    {
      auto& registry = TheRegistry();
      std::lock_guard registryLock(registry.mutex);
      for (auto entry = registry.windows.begin(); entry != registry.windows.end();) {
        if (entry->second.owner == queue) {
          ended.push_back(std::move(entry->second));
          entry = registry.windows.erase(entry);
        } else {
          ++entry;
        }
      }
      std::lock_guard queueLock(queue->mutex);
      queue->gone = true;
      pending.swap(queue->sent);
      queue->posted.clear();
    }
    CompleteAll(pending, 0);
  }
};

thread_local LocalQueue localQueue;
// Greater than 0 while the thread waits for another one: only sent messages
// and synchronised calls are served then, also by nested event loops.
thread_local int restrictedDepth = 0;

const std::shared_ptr<ThreadQueue>& CurrentQueue() {
  if (!localQueue.queue)
    localQueue.queue = IsMainThread() ? TheRegistry().mainQueue : std::make_shared<ThreadQueue>();
  return localQueue.queue;
}

void WakeMainThread() {
  auto& registry = TheRegistry();
  if (registry.wakeupPending.exchange(true)) return;
  // Called under the mutex so that a binding that goes away can be sure no
  // call into it is still running once it has cleared its wakeup.
  std::lock_guard lock(registry.wakeupMutex);
  if (registry.wakeup) registry.wakeup();
}

// Appends with the queue's mutex held by the caller.
void Append(ThreadQueue& queue, Item item, bool sent) {
  (sent ? queue.sent : queue.posted).push_back(std::move(item));
  ++queue.arrivals;
}

void Notify(const std::shared_ptr<ThreadQueue>& queue) {
  queue->arrived.notify_all();
  if (queue == TheRegistry().mainQueue) WakeMainThread();
}

void Complete(const std::shared_ptr<Completion>& completion, LRESULT result, std::exception_ptr error) {
  {
    std::lock_guard lock(completion->waiter->mutex);
    completion->done = true;
    completion->result = result;
    completion->error = std::move(error);
  }
  completion->waiter->arrived.notify_all();
}

void CompleteAll(std::deque<Item>& items, LRESULT result) {
  for (auto& item : items)
    if (item.completion) Complete(item.completion, result, nullptr);
}

bool Deliverable(ThreadQueue& queue) {
  return !queue.sent.empty() || (restrictedDepth == 0 && !queue.posted.empty());
}

// Posts held back by a restricted wait must reach the binding's loop later.
void RearmMainThread() {
  const auto& queue = TheRegistry().mainQueue;
  bool pending;
  {
    std::lock_guard lock(queue->mutex);
    pending = Deliverable(*queue);
  }
  if (pending) WakeMainThread();
}

struct RestrictedScope {
  RestrictedScope() { ++restrictedDepth; }
  ~RestrictedScope() {
    if (--restrictedDepth == 0 && IsMainThread()) RearmMainThread();
  }
  RestrictedScope(const RestrictedScope&) = delete;
  RestrictedScope& operator=(const RestrictedScope&) = delete;
};

std::shared_ptr<const WindowProc> FindProcedure(HWND window) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.windows.find(reinterpret_cast<uintptr_t>(window));
  if (found == registry.windows.end()) return nullptr;
  return found->second.procedure;
}

// Runs one item on its owner thread. A waiting sender is always released,
// also when the window has gone or the handler throws; an exception of a
// synchronised call travels to the thread that asked for it.
bool Deliver(Item& item) {
  if (!item.window) {
    if (!item.completion) {
      item.call();
      return true;
    }
    std::exception_ptr error;
    try {
      item.call();
    } catch (...) {
      error = std::current_exception();
    }
    Complete(item.completion, 0, std::move(error));
    return true;
  }
  auto procedure = FindProcedure(item.window);
  if (!procedure) {
    if (item.completion) Complete(item.completion, 0, nullptr);
    return false;
  }
  if (!item.completion) {
    if (*procedure) (*procedure)(item.message, item.wParam, item.lParam);
    return true;
  }
  LRESULT result = 0;
  try {
    if (*procedure) result = (*procedure)(item.message, item.wParam, item.lParam);
  } catch (...) {
    Complete(item.completion, 0, nullptr);
    throw;
  }
  Complete(item.completion, result, nullptr);
  return true;
}

int ServeSent(const std::shared_ptr<ThreadQueue>& queue) {
  int ran = 0;
  for (;;) {
    Item item;
    {
      std::lock_guard lock(queue->mutex);
      if (queue->sent.empty()) return ran;
      item = std::move(queue->sent.front());
      queue->sent.pop_front();
    }
    if (Deliver(item)) ++ran;
  }
}

// The calling thread waits for another thread to run `completion`'s item and
// serves what is sent to it meanwhile, so that two threads sending to each
// other cannot lock up.
void AwaitCompletion(const std::shared_ptr<Completion>& completion) {
  RestrictedScope restricted;
  const auto& queue = completion->waiter;
  std::unique_lock lock(queue->mutex);
  for (;;) {
    if (completion->done) break;
    if (!queue->sent.empty()) {
      Item item = std::move(queue->sent.front());
      queue->sent.pop_front();
      lock.unlock();
      Deliver(item);
      lock.lock();
      continue;
    }
    queue->arrived.wait(lock);
  }
  // Taken out so that the exception ends on this thread, with no reference
  // left in the item the other thread is still releasing.
  std::exception_ptr error = std::move(completion->error);
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

void QueueForMainThread(Item item, bool sent) {
  const auto& queue = TheRegistry().mainQueue;
  {
    std::lock_guard lock(queue->mutex);
    Append(*queue, std::move(item), sent);
  }
  Notify(queue);
}

}  // namespace

HWND CreateWindowHandle(WindowProc procedure) {
  auto owner = CurrentQueue();
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  uintptr_t id = registry.nextId++;
  registry.windows.emplace(id, Window{std::move(owner), std::make_shared<const WindowProc>(std::move(procedure))});
  return reinterpret_cast<HWND>(id);
}

void DestroyWindowHandle(HWND window) {
  std::deque<Item> dropped;
  Window destroyed;  // released after the locks: the procedure's captures may call back
  {
    auto& registry = TheRegistry();
    std::lock_guard registryLock(registry.mutex);
    auto found = registry.windows.find(reinterpret_cast<uintptr_t>(window));
    if (found == registry.windows.end()) return;
    destroyed = std::move(found->second);
    registry.windows.erase(found);
    std::lock_guard queueLock(destroyed.owner->mutex);
    for (auto* items : {&destroyed.owner->sent, &destroyed.owner->posted}) {
      auto keep = std::stable_partition(items->begin(), items->end(),
                                        [window](const Item& item) { return item.window != window; });
      std::move(keep, items->end(), std::back_inserter(dropped));
      items->erase(keep, items->end());
    }
  }
  CompleteAll(dropped, 0);
}

bool IsWindow(HWND window) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.windows.count(reinterpret_cast<uintptr_t>(window)) != 0;
}

namespace {

bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool once) {
  std::shared_ptr<ThreadQueue> owner;
  {
    auto& registry = TheRegistry();
    std::lock_guard registryLock(registry.mutex);
    auto found = registry.windows.find(reinterpret_cast<uintptr_t>(window));
    if (found == registry.windows.end()) return false;
    owner = found->second.owner;
    std::lock_guard queueLock(owner->mutex);
    if (once && std::any_of(owner->posted.begin(), owner->posted.end(), [&](const Item& item) {
          return item.window == window && item.message == message && item.wParam == wParam &&
                 item.lParam == lParam && !item.call;
        })) {
      return true;
    }
    Append(*owner, Item{window, message, wParam, lParam, {}, {}}, false);
  }
  Notify(owner);
  return true;
}

}  // namespace

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Post(window, message, wParam, lParam, false);
}

bool PostMessageOnce(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Post(window, message, wParam, lParam, true);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto& mine = CurrentQueue();
  auto completion = std::make_shared<Completion>();
  completion->waiter = mine;
  std::shared_ptr<ThreadQueue> owner;
  std::shared_ptr<const WindowProc> procedure;
  {
    auto& registry = TheRegistry();
    std::lock_guard registryLock(registry.mutex);
    auto found = registry.windows.find(reinterpret_cast<uintptr_t>(window));
    if (found == registry.windows.end()) return 0;
    owner = found->second.owner;
    if (owner == mine) {
      procedure = found->second.procedure;
    } else {
      // Queued under the registry lock: a destroy either finds it queued
      // or comes first, so the sender never waits on a window that is gone.
      std::lock_guard queueLock(owner->mutex);
      if (owner->gone) return 0;
      Append(*owner, Item{window, message, wParam, lParam, {}, completion}, true);
    }
  }
  if (procedure) return *procedure ? (*procedure)(message, wParam, lParam) : 0;
  Notify(owner);
  AwaitCompletion(completion);
  return completion->result;
}

bool IsMainThread() { return std::this_thread::get_id() == mainThreadId; }

void RunOnMainThread(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  auto completion = std::make_shared<Completion>();
  completion->waiter = CurrentQueue();
  QueueForMainThread(Item{nullptr, 0, 0, 0, call, completion}, true);
  AwaitCompletion(completion);
}

void QueueOnMainThread(std::function<void()> call) {
  QueueForMainThread(Item{nullptr, 0, 0, 0, std::move(call), {}}, false);
}

// Only the main thread reads or sets it.
static ApplicationMessageFilter& TheApplicationFilter() {
  static ApplicationMessageFilter* filter = new ApplicationMessageFilter;
  return *filter;
}

// True when the application-wide filter swallowed a posted message.
static bool Filtered(const Item& item) {
  if (!item.window || !FindProcedure(item.window)) return false;
  // Copied: the filter may replace itself while it runs.
  ApplicationMessageFilter filter = TheApplicationFilter();
  return filter && filter(MSG{item.window, item.message, item.wParam, item.lParam});
}

void SetApplicationMessageFilter(ApplicationMessageFilter filter) {
  TheApplicationFilter() = std::move(filter);
}

int PumpMessages() {
  const auto& queue = CurrentQueue();
  bool main = queue == TheRegistry().mainQueue;
  if (main) TheRegistry().wakeupPending = false;
  // Only what was posted before this pump: a handler that posts again must
  // not keep the caller's own event loop from running.
  size_t postedBudget;
  {
    std::lock_guard lock(queue->mutex);
    postedBudget = restrictedDepth == 0 ? queue->posted.size() : 0;
  }
  int ran = 0;
  for (;;) {
    Item item;
    bool posted = false;
    {
      std::lock_guard lock(queue->mutex);
      if (!queue->sent.empty()) {
        item = std::move(queue->sent.front());
        queue->sent.pop_front();
      } else if (postedBudget > 0 && restrictedDepth == 0 && !queue->posted.empty()) {
        item = std::move(queue->posted.front());
        queue->posted.pop_front();
        --postedBudget;
        posted = true;
      } else {
        break;
      }
    }
    if (posted && main && Filtered(item)) {
      ++ran;
      continue;
    }
    if (Deliver(item)) ++ran;
  }
  if (main) RearmMainThread();
  return ran;
}

bool WaitForMessages(uint32_t timeoutMs) {
  const auto& queue = CurrentQueue();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (PumpMessages() > 0) return true;
    std::unique_lock lock(queue->mutex);
    if (!queue->arrived.wait_until(lock, deadline, [&] { return Deliverable(*queue); })) return false;
  }
}

bool PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs) {
  const auto& queue = CurrentQueue();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    PumpMessages();
    if (condition()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::unique_lock lock(queue->mutex);
    queue->arrived.wait_until(lock, std::min(deadline, now + conditionPoll), [&] { return Deliverable(*queue); });
  }
}

void ServeSentMessages() {
  RestrictedScope restricted;
  ServeSent(CurrentQueue());
}

void WaitServingSentMessages(const std::function<bool()>& condition) {
  RestrictedScope restricted;
  const auto& queue = CurrentQueue();
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard lock(queue->mutex);
      seen = queue->arrivals;
    }
    ServeSent(queue);
    if (condition()) return;
    // Any arrival wakes the wait, posted ones too: a thread's end is queued
    // right after it finished, so waits on a thread look again at once.
    std::unique_lock lock(queue->mutex);
    queue->arrived.wait_for(lock, conditionPoll, [&] { return queue->arrivals != seen; });
  }
}

void SetMainThreadWakeup(std::function<void()> wakeup) {
  auto& registry = TheRegistry();
  {
    std::lock_guard lock(registry.wakeupMutex);
    registry.wakeup = std::move(wakeup);
  }
  registry.wakeupPending = false;
  bool pending;
  {
    std::lock_guard lock(registry.mainQueue->mutex);
    pending = !registry.mainQueue->sent.empty() || !registry.mainQueue->posted.empty();
  }
  if (pending) WakeMainThread();
}

}  // namespace platform
