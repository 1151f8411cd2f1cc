#include "platform/Process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "platform/AtomicFile.h"

namespace platform {

namespace {

std::mutex exeDirLock;
std::string exeDirOverride;

std::string RealExeDir() {
  static const std::string folder = [] {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return std::string("./");
    std::string path(buffer, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  }();
  return folder;
}

// A name no other writer picks: the process id, a counter and a random part,
// so that two objects or two processes replacing one file never share a
// temporary file.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  return path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random() % 1000000);
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(fd, p, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// A target that is a symbolic link is replaced where the link points, so that
// the link itself survives.
std::string ResolveTarget(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      return resolved;
    }
  }
  return path;
}

}  // namespace

std::string ExeDir() {
  {
    std::lock_guard<std::mutex> guard(exeDirLock);
    if (!exeDirOverride.empty()) return exeDirOverride;
  }
  return RealExeDir();
}

void SetExeDirOverride(const std::string& folder) {
  std::lock_guard<std::mutex> guard(exeDirLock);
  exeDirOverride = folder;
  if (!exeDirOverride.empty() && exeDirOverride.back() != '/') exeDirOverride += '/';
}

uint64_t TickCountMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t GetTickCount() { return static_cast<uint32_t>(TickCountMs()); }

void Sleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateDir(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool RemoveDir(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int WriteFileAtomicKeepOpen(const std::string& path, const void* data, size_t size) {
  const std::string target = ResolveTarget(path);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryName(target);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;

  // The replacement keeps the permissions of the file it replaces.
  struct stat existing {};
  if (stat(target.c_str(), &existing) == 0) fchmod(fd, existing.st_mode & 07777);

  if (!WriteAll(fd, data, size) || fsync(fd) != 0 || rename(temporary.c_str(), target.c_str()) != 0) {
    close(fd);
    unlink(temporary.c_str());
    return -1;
  }
  return fd;
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size) {
  int fd = WriteFileAtomicKeepOpen(path, data, size);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace platform
