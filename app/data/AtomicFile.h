#pragma once
// A file written in pieces that replaces its target only when complete, the
// streaming form of platform::WriteFileAtomic: the pieces go to a new
// temporary file in the target's folder, and Commit flushes it to the disk
// and renames it over the target. Whatever fails, and a writer dropped
// without Commit, leaves the earlier target as it was and removes the
// temporary file.
#include <cstddef>
#include <string>

namespace tarndata {

class TAtomicFile {
 public:
  TAtomicFile() = default;
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // False when no temporary file can be created beside `target`.
  bool Open(const std::string& target);
  // Unbuffered: callers hand over large pieces. False once anything has
  // failed; later writes then do nothing.
  bool Write(const void* data, std::size_t size);
  // Completes the file and puts it in place of the target.
  bool Commit();
  // Drops what was written; the target stays as it was.
  void Discard();

 private:
  int Descriptor = -1;
  std::string Target;
  std::string Temporary;
  bool Failed = false;
};

}  // namespace tarndata
