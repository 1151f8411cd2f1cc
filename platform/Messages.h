#pragma once
// Window handles and window messages as the programs use them: posted
// messages (never blocking, first in first out per window, dropped when the
// window is gone) and sent messages (run at once on the owner's thread; from
// another thread the sender blocks until the owner has handled it).
//
// Each handle belongs to the thread that created it. Its posted and sent
// messages are delivered when that thread pumps: the Qt binding pumps the
// main thread from the Qt event loop; other threads and tests call
// PumpMessages or WaitForMessages.
#include <cstdint>
#include <functional>

namespace platform {

struct WindowTag;
using HWND = WindowTag*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT = uint32_t;

constexpr UINT WM_USER = 1024;
constexpr UINT WM_CONNECTION_INTERRUPT = WM_USER;
constexpr UINT WM_SCAN_LINE = WM_USER + 10;
constexpr UINT WM_STATUS_READY = WM_USER + 11;
constexpr UINT WM_VIEW2D_CLOSED = WM_USER + 20;
constexpr UINT WM_TOMO_PROFILE_CLOSED = WM_USER + 21;
constexpr UINT WM_SPECTROSCOPY_DONE = WM_USER + 23;

using WindowProc = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

// A handle owned by the calling thread. Never null, never reused. The
// handles of a thread go when the thread ends.
HWND CreateWindowHandle(WindowProc procedure);
// Drops every message still queued for it; later posts and sends are ignored
// (a send then returns 0). Must be called on the owner thread.
void DestroyWindowHandle(HWND window);
bool IsWindow(HWND window);

// False (and nothing queued) when the handle is null or gone.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// As PostMessage, but nothing is queued while the same message with the same
// parameters still waits in the window's queue: for notifications whose
// receiver reads live state, where one pending copy says all. True when one
// is queued, now or from before.
bool PostMessageOnce(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// 0 when the handle is null or gone, also when it goes (or its owner thread
// ends) while the sender waits. A waiting sender serves the messages sent to
// its own thread meanwhile, so two threads sending to each other do not lock.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The thread on which the process started (where the platform library was
// loaded); forms and boxes live there.
bool IsMainThread();

// Runs `call` on the main thread and waits for it; on the main thread it
// runs inline. Served by the main thread when it pumps and while it waits
// for a thread (Thread::WaitFor). An exception of `call` is thrown again in
// the caller.
void RunOnMainThread(const std::function<void()>& call);
// Queues `call` for the main thread without waiting; it runs in order with
// the posted messages.
void QueueOnMainThread(std::function<void()> call);

// Delivers what is queued for the calling thread: sent messages and
// synchronised calls first, then the posted messages that were queued when
// the pump began (more wait for the next pump). Inside a restricted wait
// (below) only sent messages and synchronised calls. Returns how many items
// ran; messages for gone handles are dropped and not counted.
int PumpMessages();
// Waits up to `timeoutMs` for anything to arrive for the calling thread and
// pumps it. Returns true when something ran.
bool WaitForMessages(uint32_t timeoutMs);
// Pumps until `condition` holds or `timeoutMs` passed; true when it holds.
bool PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs);

// Only sent messages and synchronised calls are served while the calling
// thread waits for another thread: a half-destroyed window must not receive
// queued line messages. Used by Thread::WaitFor and by the forms' own waits.
// The restriction holds for every pump until the wait ends, also for one
// made by a nested event loop (a box shown from a served call); waits inside
// SendMessage and RunOnMainThread are restricted the same way.
void ServeSentMessages();
// Serves sent messages and synchronised calls until `condition` holds. The
// condition is checked whenever anything arrives for the calling thread and
// at least every 10 ms.
void WaitServingSentMessages(const std::function<bool()>& condition);

// A posted message as the application's loop sees it.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// The application-wide message event: sees every message posted to a live
// window of the main thread before its window does, and swallows it by
// returning true. Sent messages and queued calls bypass it, as they bypass
// the original's loop. One filter at a time; an empty one removes it. Main
// thread only.
using ApplicationMessageFilter = std::function<bool(const MSG& message)>;
void SetApplicationMessageFilter(ApplicationMessageFilter filter);

// The Qt binding installs a function that arranges a PumpMessages on the main
// thread soon (from its event loop); called whenever something is queued for
// the main thread, at most once until that pump ran.
void SetMainThreadWakeup(std::function<void()> wakeup);

}  // namespace platform
