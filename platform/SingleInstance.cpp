#include "platform/SingleInstance.h"
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "platform/Messages.h"

namespace platform {

namespace {

// Only characters that are safe in a file or socket name; a name of dots
// alone could climb out of the folder.
std::string SafeName(const std::string& name) {
  std::string safe;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    safe += plain ? c : '_';
  }
  if (safe.empty() || safe[0] == '.') safe.insert(0, "_");
  return safe;
}

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    struct stat info {};
    if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return runtime;
  }
  return "/tmp";
}

// The user id is part of every name, so that the users of one machine never
// share a lock or a channel, also in the common temporary folder.
std::string UserName(const std::string& name) { return SafeName(name) + "-" + std::to_string(getuid()); }

// An abstract socket has no file permissions: each side checks that the
// other runs as the same user.
bool PeerIsSameUser(int fd) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == getuid();
}

sockaddr_un ActivationAddress(const std::string& name, socklen_t& length) {
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::string path = "tarnwell-activation-" + UserName(name);
  path.resize(std::min(path.size(), sizeof address.sun_path - 2));
  // sun_path[0] stays 0: the abstract namespace, gone with the process.
  std::memcpy(address.sun_path + 1, path.data(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  return address;
}

// Waits until `fd` is readable; false on time-out or error.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    int ready = poll(&entry, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

constexpr int kRequestTimeoutMs = 2000;
constexpr char kRequest = 'A';
constexpr char kAnswer = 'K';

}  // namespace

FileLock::FileLock(std::string path) : path_(std::move(path)) {}

FileLock::~FileLock() { Release(); }

bool FileLock::Lock(int fd) {
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool FileLock::TryAcquire() {
  if (fd_ >= 0) return true;
  // Close-on-exec: a program started from here must not keep the lock
  // after this process has ended.
  return Lock(open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

bool FileLock::TryAcquireExisting() {
  if (fd_ >= 0) return true;
  if (!Lock(open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC))) return false;
  // Another taker may have deleted the file meanwhile (and someone made a
  // new one under the name): only the file still at the path counts.
  struct stat held {}, named {};
  if (fstat(fd_, &held) != 0 || stat(path_.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    Release();
    return false;
  }
  return true;
}

bool FileLock::Create() {
  if (fd_ >= 0) return true;
  std::string temporary = path_ + "." + std::to_string(getpid()) + "-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  if (!Lock(fd)) {
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path_.c_str()) != 0) {
    unlink(temporary.c_str());
    Release();
    return false;
  }
  return true;
}

bool FileLock::AbandonedTemporary(const std::string& lockName, const std::string& name) {
  if (name.size() <= lockName.size() || name.compare(0, lockName.size(), lockName) != 0 ||
      name[lockName.size()] != '.')
    return false;
  const std::string rest = name.substr(lockName.size() + 1);
  // An earlier build put no process id in the name: only the lock's being
  // free can tell then.
  if (rest.size() == 6) return true;
  const std::size_t dash = rest.find('-');
  if (dash == std::string::npos || rest.size() - dash - 1 != 6) return false;
  // Its maker locks it just after making it: until then only the process
  // id tells that it is still being made.
  const pid_t pid = ProcessIdOf(std::string_view(rest).substr(0, dash));
  return pid != 0 && pid != getpid() && !ProcessRuns(pid);
}

void FileLock::Release() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

void FileLock::Remove() {
  if (fd_ < 0) return;
  unlink(path_.c_str());
  Release();
}

// The file stays when it is released: removing it would let a third process
// lock a new file while a second still waits on the old one.
NamedLock::NamedLock(const std::string& name) : FileLock(RuntimeFolder() + "/" + UserName(name) + ".lock") {}

struct ActivationListener::Impl {
  // Shared with the calls queued for the main thread, which may still be
  // waiting when the listener goes.
  struct Target {
    std::function<void()> onActivate;
    std::atomic<bool> alive{true};
  };

  std::shared_ptr<Target> target = std::make_shared<Target>();
  int socket = -1;
  int wake[2] = {-1, -1};
  std::thread listener;

  void Serve() {
    for (;;) {
      pollfd entries[2] = {{socket, POLLIN, 0}, {wake[0], POLLIN, 0}};
      int ready = poll(entries, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || entries[1].revents) return;
      if (!(entries[0].revents & POLLIN)) continue;
      int client = accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Answer(client);
      close(client);
    }
  }

  void Answer(int client) {
    char request = 0;
    if (!PeerIsSameUser(client) || !WaitReadable(client, kRequestTimeoutMs) || recv(client, &request, 1, 0) != 1 ||
        request != kRequest)
      return;
    std::shared_ptr<Target> queued = target;
    QueueOnMainThread([queued] {
      if (queued->alive && queued->onActivate) queued->onActivate();
    });
    send(client, &kAnswer, 1, MSG_NOSIGNAL);
  }
};

ActivationListener::ActivationListener(std::string name, std::function<void()> onActivate)
    : impl_(std::make_unique<Impl>()) {
  impl_->target->onActivate = std::move(onActivate);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  socklen_t length = 0;
  sockaddr_un address = ActivationAddress(name, length);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0 ||
      pipe2(impl_->wake, O_CLOEXEC) != 0) {
    close(fd);
    return;
  }
  impl_->socket = fd;
  impl_->listener = std::thread([impl = impl_.get()] { impl->Serve(); });
}

ActivationListener::~ActivationListener() {
  impl_->target->alive = false;
  if (impl_->listener.joinable()) {
    char stop = 0;
    while (write(impl_->wake[1], &stop, 1) < 0 && errno == EINTR) {
    }
    impl_->listener.join();
  }
  if (impl_->socket >= 0) close(impl_->socket);
  for (int fd : impl_->wake)
    if (fd >= 0) close(fd);
}

bool ActivationListener::Listening() const { return impl_->listener.joinable(); }

bool RequestActivation(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t length = 0;
  sockaddr_un address = ActivationAddress(name, length);
  char answer = 0;
  bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && PeerIsSameUser(fd) &&
                  send(fd, &kRequest, 1, MSG_NOSIGNAL) == 1 && WaitReadable(fd, kRequestTimeoutMs) &&
                  recv(fd, &answer, 1, 0) == 1 && answer == kAnswer;
  close(fd);
  return answered;
}

}  // namespace platform
