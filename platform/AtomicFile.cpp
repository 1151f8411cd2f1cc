#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>

namespace platform {

namespace {

constexpr std::size_t kWritebackStretch = std::size_t{1} << 20;

// A name no other writer picks: the process id, a counter and a random part,
// so that two objects or two processes replacing one file never share a
// temporary file. It ends in the program's temporary suffix, so that a
// writer killed before it could remove its file leaves nothing that the
// clean-up of a temporary folder (every "*.$$$") passes over.
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  return target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random() % 1000000) + kTemporarySuffix;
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

bool AtomicFile::Open(const std::string& target) {
  Discard();
  target_ = ResolveLink(target);
  failed_ = false;
  written_ = startedWriteback_ = 0;
  for (int attempt = 0; attempt < 100 && descriptor_ < 0; ++attempt) {
    temporary_ = TemporaryName(target_);
    descriptor_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ < 0 && errno != EEXIST) break;
  }
  if (descriptor_ < 0) {
    temporary_.clear();
    return false;
  }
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
  if (written_ - startedWriteback_ >= kWritebackStretch) {
    sync_file_range(descriptor_, static_cast<off_t>(startedWriteback_),
                    static_cast<off_t>(written_ - startedWriteback_), SYNC_FILE_RANGE_WRITE);
    startedWriteback_ = written_;
  }
  return true;
}

int AtomicFile::CommitKeepOpen() {
  if (descriptor_ < 0) return -1;
  if (failed_ || fsync(descriptor_) != 0 || rename(temporary_.c_str(), target_.c_str()) != 0) {
    Discard();
    return -1;
  }
  const int descriptor = descriptor_;
  descriptor_ = -1;
  temporary_.clear();
  return descriptor;
}

bool AtomicFile::Commit() {
  const int descriptor = CommitKeepOpen();
  if (descriptor < 0) return false;
  // The data is on the disk already; a failing close cannot lose it.
  close(descriptor);
  return true;
}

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
