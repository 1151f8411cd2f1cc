#pragma once
// What the main program needs to run as a single instance: a named lock that
// the system releases when the process dies, and a channel over which a
// second instance asks the first to come to the front.
#include <functional>
#include <memory>
#include <string>

namespace platform {

// A lock file at `path`, held with flock. The system releases the lock when
// the process dies, so a lock file that can be taken belongs to nobody who
// still runs.
class FileLock {
 public:
  explicit FileLock(std::string path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // True when this object now holds the lock (the file is made when
  // missing); false when another process (or another lock object) holds it.
  bool TryAcquire();
  // The same for a file that exists already; a missing file is not made.
  bool TryAcquireExisting();
  // Makes the file and holds it: it appears under its name already locked,
  // so that nobody finds it free in between. False when it could not be
  // made. Until it is renamed into place it is a temporary file beside it,
  // named after the lock, a ".", the process id, "-" and six characters.
  bool Create();
  // True when `name`, a file beside a lock named `lockName`, is such a
  // temporary file whose maker no longer runs (or one of an earlier build,
  // which put no process id in it). Whether it is still locked is for
  // TryAcquireExisting to tell.
  static bool AbandonedTemporary(const std::string& lockName, const std::string& name);
  bool Held() const { return fd_ >= 0; }
  // Lets go; the file stays.
  void Release();
  // Deletes the file while it is still held, then lets go.
  void Remove();

 private:
  bool Lock(int fd);
  std::string path_;
  int fd_ = -1;
};

// A lock file in the user's runtime folder ($XDG_RUNTIME_DIR, else the
// temporary folder), named after `name`.
class NamedLock : public FileLock {
 public:
  explicit NamedLock(const std::string& name);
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
