#pragma once
// What the main program needs to run as a single instance: a named lock that
// the system releases when the process dies, and a channel over which a
// second instance asks the first to come to the front.
#include <functional>
#include <memory>
#include <string>

namespace platform {

// A lock file held with flock in the user's runtime folder
// ($XDG_RUNTIME_DIR, else the temporary folder).
class NamedLock {
 public:
  explicit NamedLock(std::string name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // True when this object now holds the lock; false when another process
  // (or another NamedLock object) holds it.
  bool TryAcquire();
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  std::string path_;
  int fd_ = -1;
};

// The first instance listens on a per-user local socket; `onActivate` runs on
// the main thread (queued) for every request that arrives.
class ActivationListener {
 public:
  ActivationListener(std::string name, std::function<void()> onActivate);
  ~ActivationListener();
  ActivationListener(const ActivationListener&) = delete;
  ActivationListener& operator=(const ActivationListener&) = delete;
  bool Listening() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A second instance asks the first to come to the front; true when a
// listener took the request.
bool RequestActivation(const std::string& name);

}  // namespace platform
