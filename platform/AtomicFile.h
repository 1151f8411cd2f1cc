#pragma once
// A file written in pieces that replaces its target only when complete: the
// pieces go to a new temporary file in the target's folder (named
// kTemporaryPrefix, the writer's process id, two numbers and
// kTemporarySuffix, whatever the target is called), and Commit
// flushes it to the disk and renames it over the target. Whatever fails, and
// a writer dropped without Commit, leaves the earlier target as it was and
// removes the temporary file. A target that is a symbolic link is replaced
// where the link points; the replacement keeps the old file's permissions.
#include <cstddef>
#include <string>

namespace platform {

// The suffix of every temporary file the program makes; a temporary folder
// is cleaned by removing the files that end in it.
inline constexpr const char* kTemporarySuffix = ".$$$";
// The start of the name of every file the atomic writer makes. When a writer
// opens a file, the temporary files that killed writers left in its folder
// go: those whose writer no longer runs and whose lock nobody holds.
inline constexpr const char* kTemporaryPrefix = ".tarnwell-save-";

// Synced files are on the disk before they replace their target. Scratch
// files, which the program reads back while it runs and removes at exit,
// skip that wait: a machine that fails takes the program with them anyway.
// A write that fails is reported either way.
enum class Durability { Synced, Scratch };

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False when no temporary file can be created beside `target`.
  bool Open(const std::string& target, Durability durability = Durability::Synced);
  // Unbuffered: callers hand over large pieces. False once anything has
  // failed; later writes then do nothing.
  bool Write(const void* data, std::size_t size);
  // Completes the file and puts it in place of the target.
  bool Commit();
  // As Commit, but an existing target (a dangling link included) is never
  // replaced: false then, with errno EEXIST.
  bool CommitNew();
  // As Commit, but hands back the still open (write-only) descriptor of the
  // new file, or -1: the ini file holds on to what it wrote to tell later
  // whether another writer replaced it. The caller closes it. Synced files
  // only.
  int CommitKeepOpen();
  // Drops what was written; the target stays as it was.
  void Discard();

 private:
  // The steps every commit shares; `noReplace` refuses an existing target.
  int CommitWith(bool noReplace);
  // Closes what CommitWith handed back; a scratch file whose close reports
  // a late write error goes again.
  bool Close(int descriptor);
  int descriptor_ = -1;
  std::string target_;
  std::string temporary_;
  bool failed_ = false;
  Durability durability_ = Durability::Synced;
  std::size_t written_ = 0;
  std::size_t startedWriteback_ = 0;
};

}  // namespace platform
