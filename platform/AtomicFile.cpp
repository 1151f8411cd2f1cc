#include "platform/AtomicFile.h"
#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string_view>

namespace platform {

namespace {

constexpr std::size_t kWritebackStretch = std::size_t{1} << 20;

// A name no other writer picks: the process id, a counter and a random part,
// so that two objects or two processes replacing one file never share a
// temporary file. It does not grow with the target's name, which may itself
// be as long as the file system allows. It ends in the program's temporary
// suffix, so that the clean-up of a temporary folder (every "*.$$$") passes
// over nothing a killed writer left, and it starts with a prefix of its own,
// so that a writer killed in any other folder leaves a file that the next
// writer there can tell apart from the operator's.
std::string TemporaryName(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  return folder + kTemporaryPrefix + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random() % 1000000) + kTemporarySuffix;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The writer's process id when `name` is exactly a name TemporaryName makes,
// else 0.
pid_t WriterOf(std::string_view name) {
  const std::string_view prefix = kTemporaryPrefix;
  const std::string_view suffix = kTemporarySuffix;
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix)
    return 0;
  std::string_view parts = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  std::string_view fields[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t dash = i < 2 ? parts.find('-') : parts.size();
    if (dash == std::string_view::npos) return 0;
    fields[i] = parts.substr(0, dash);
    if (fields[i].empty() || fields[i].size() > 10 ||
        !std::all_of(fields[i].begin(), fields[i].end(), [](char c) { return c >= '0' && c <= '9'; }))
      return 0;
    parts.remove_prefix(i < 2 ? dash + 1 : dash);
  }
  return ProcessIdOf(fields[0]);
}

// Removes a temporary file that a killed writer left, only when its writer
// is gone and nobody holds the file's lock: a writer of another system that
// shares the folder holds its lock all the while it writes.
void RemoveIfAbandoned(const std::string& path, pid_t writer) {
  if (writer == getpid() || ProcessRuns(writer)) return;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held {}, named {};
  // Only the file still under the name counts: a writer that has just put
  // its file in place has taken it away from there.
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    unlink(path.c_str());
  close(fd);
}

// Files of killed writers go when the program next writes in their folder;
// once a run is enough, since a writer that is alive removes its own.
void RemoveAbandonedTemporaries(const std::string& folder) {
  static std::mutex lock;
  static std::set<std::string> visited;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!visited.insert(folder).second) return;
  }
  DIR* entries = opendir(folder.empty() ? "." : folder.c_str());
  if (!entries) return;
  while (const dirent* entry = readdir(entries)) {
    if (const pid_t writer = WriterOf(entry->d_name)) RemoveIfAbandoned(folder + entry->d_name, writer);
  }
  closedir(entries);
}

std::string ResolveLink(const std::string& path) {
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

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open(const std::string& target, Durability durability) {
  Discard();
  target_ = ResolveLink(target);
  failed_ = false;
  durability_ = durability;
  written_ = startedWriteback_ = 0;
  const std::string folder = FolderOf(target_);
  RemoveAbandonedTemporaries(folder);
  for (int attempt = 0; attempt < 100 && descriptor_ < 0; ++attempt) {
    temporary_ = TemporaryName(folder);
    descriptor_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ < 0 && errno != EEXIST) break;
  }
  if (descriptor_ < 0) {
    temporary_.clear();
    return false;
  }
  // Held while the file is written, so that the clean-up of another process
  // never takes it for abandoned.
  flock(descriptor_, LOCK_EX | LOCK_NB);
  struct stat existing {};
  if (stat(target_.c_str(), &existing) == 0) fchmod(descriptor_, existing.st_mode & 07777);
  return true;
}

bool AtomicFile::Write(const void* data, std::size_t size) {
  if (descriptor_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(descriptor_, p, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    p += written;
    size -= static_cast<std::size_t>(written);
    written_ += static_cast<std::size_t>(written);
  }
  // Commit waits until everything is on the disk; handing each large stretch
  // to the disk as soon as it is written lets the disk work while the caller
  // prepares the next one, instead of all of it waiting for Commit.
  if (durability_ == Durability::Synced && written_ - startedWriteback_ >= kWritebackStretch) {
    sync_file_range(descriptor_, static_cast<off_t>(startedWriteback_),
                    static_cast<off_t>(written_ - startedWriteback_), SYNC_FILE_RANGE_WRITE);
    startedWriteback_ = written_;
  }
  return true;
}

int AtomicFile::CommitWith(bool noReplace) {
  if (descriptor_ < 0) return -1;
  if (failed_ || (durability_ == Durability::Synced && fsync(descriptor_) != 0)) {
    Discard();
    return -1;
  }
  bool linked = false;
  int error = 0;
  if (!noReplace) {
    if (rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  } else if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
    error = errno;
    // A file system that cannot refuse in the rename refuses in a link.
    if (error == EINVAL || error == ENOSYS) {
      linked = link(temporary_.c_str(), target_.c_str()) == 0;
      error = linked ? 0 : errno;
    }
  }
  if (error != 0) {
    Discard();
    errno = error;
    return -1;
  }
  if (linked) unlink(temporary_.c_str());
  // The file is the target now: nothing has to tell it from an abandoned one.
  flock(descriptor_, LOCK_UN);
  const int descriptor = descriptor_;
  descriptor_ = -1;
  temporary_.clear();
  return descriptor;
}

int AtomicFile::CommitKeepOpen() { return CommitWith(false); }

bool AtomicFile::Close(int descriptor) {
  if (descriptor < 0) return false;
  // A synced file is on the disk already: a failing close cannot lose it.
  if (close(descriptor) == 0 || durability_ == Durability::Synced) return true;
  const int error = errno;
  unlink(target_.c_str());
  errno = error;
  return false;
}

bool AtomicFile::Commit() { return Close(CommitWith(false)); }

bool AtomicFile::CommitNew() { return Close(CommitWith(true)); }

void AtomicFile::Discard() {
  if (descriptor_ >= 0) {
    close(descriptor_);
    descriptor_ = -1;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace platform
