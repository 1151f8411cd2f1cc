/*
 * Descriptor and Temporary carry the state of one write: Open sets both, and Commit or Discard
 * clears them. An error during Write or Commit is latched in Failed, so a caller may skip checking
 * each Write and rely on Commit's result. Discard acts just on what is still set, which lets Open,
 * Commit and the destructor call it in any state.
 */
#include "app/data/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace tarndata {

namespace {

// The process id separates processes and the counter separates calls within one; the random part
// makes a clash with a leftover file unlikely.
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  return target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random() % 1000000);
}

// A symbolic link is kept: the file it points to is replaced.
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

TAtomicFile::~TAtomicFile() { Discard(); }

bool TAtomicFile::Open(const std::string& target) {
  Discard();
  Target = ResolveLink(target);
  Failed = false;
  for (int attempt = 0; attempt < 100 && Descriptor < 0; ++attempt) {
    Temporary = TemporaryName(Target);
    // O_EXCL refuses an existing name, so EEXIST is worth another name, while other errors end the
    // loop.
    Descriptor = open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Descriptor < 0 && errno != EEXIST) break;
  }
  if (Descriptor < 0) {
    Temporary.clear();
    return false;
  }
  // The replacement keeps the permissions of the file it replaces.
  struct stat existing {};
  // Done through fchmod because the mode given to open is cut by the umask.
  if (stat(Target.c_str(), &existing) == 0) fchmod(Descriptor, existing.st_mode & 07777);
  return true;
}

bool TAtomicFile::Write(const void* data, std::size_t size) {
  if (Descriptor < 0 || Failed) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(Descriptor, p, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Failed = true;
      return false;
    }
    // write may accept fewer bytes than asked, so the loop goes on with the rest.
    p += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool TAtomicFile::Commit() {
  if (Descriptor < 0) return false;
  // The flush comes before the rename, so the target's name is not given to data that failed to
  // reach the disk.
  if (!Failed && fsync(Descriptor) != 0) Failed = true;
  if (close(Descriptor) != 0) Failed = true;
  Descriptor = -1;
  if (!Failed && rename(Temporary.c_str(), Target.c_str()) != 0) Failed = true;
  if (Failed) {
    Discard();
    return false;
  }
  Temporary.clear();
  return true;
}

void TAtomicFile::Discard() {
  if (Descriptor >= 0) {
    close(Descriptor);
    Descriptor = -1;
  }
  if (!Temporary.empty()) {
    unlink(Temporary.c_str());
    Temporary.clear();
  }
}

}  // namespace tarndata
