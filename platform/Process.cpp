/*
 * Answers questions about the running process and its machine: where the executable lies, how much
 * time has passed, which files and processes exist and how much memory can still be had. Most
 * functions are thin wrappers over one system call and report failure by false, 0 or an empty
 * string instead of throwing. The only state kept between calls is the executable's folder, read
 * once, and an override for it under a mutex.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <signal.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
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
    // The link text comes without a terminating zero, so the string is built from the returned
    // length.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return std::string("./");
    std::string path(buffer, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    // Keeps the slash: "/opt/app/run" gives "/opt/app/", to which callers append a file name
    // directly.
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  }();
  return folder;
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
  // An empty folder stays empty, which ExeDir takes as no override.
  if (!exeDirOverride.empty() && exeDirOverride.back() != '/') exeDirOverride += '/';
}

uint64_t TickCountMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two readings still gives the
// right span across one wrap.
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

std::string CreateUniqueDir(const std::string& prefix) {
  // mkdtemp overwrites the six X in place, so the pattern then holds the real name.
  std::string pattern = prefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern + "/";
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size) {
  AtomicFile file;
  return file.Open(path) && file.Write(data, size) && file.Commit();
}

pid_t ProcessIdOf(std::string_view digits) {
  // Ten digits hold the largest pid_t, 2147483647, and keep stoll from overflowing; "4294967296"
  // passes here but yields 0 at the range check.
  if (digits.empty() || digits.size() > 10 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  const long long pid = std::stoll(std::string(digits));
  return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 only tests for existence, and EPERM means the process exists but belongs to someone
// else. Pass a positive pid: kill takes 0 as the caller's own group.
bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

namespace {

// "MemAvailable" of /proc/meminfo, which counts the caches the system can
// drop; the free pages alone where the kernel does not give it.
uint64_t SystemAvailable() {
  if (FILE* info = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, info)) found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(info);
    if (found) return static_cast<uint64_t>(kib) * 1024;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

// What the address-space limit leaves beside what the process has mapped.
uint64_t AddressSpaceLeft() {
  struct rlimit limit {};
  // Without a limit the largest value lets the system's figure win the minimum in AvailableMemory.
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  unsigned long long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const uint64_t mapped = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // Tested first because the unsigned difference would wrap to a huge value.
  return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

}  // namespace

// With 8 GiB available, a 4 GiB limit and 1 GiB mapped, the result is 3 GiB.
uint64_t AvailableMemory() { return std::min(SystemAvailable(), AddressSpaceLeft()); }

}  // namespace platform
