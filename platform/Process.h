#pragma once
// Facts about the running process and time.
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace platform {

// Folder of the running executable, with its trailing '/'.
std::string ExeDir();
// Tests point the process at a folder of their own; empty restores the real one.
void SetExeDirOverride(const std::string& folder);

// Monotonic milliseconds since an arbitrary start (GetTickCount).
uint32_t GetTickCount();
uint64_t TickCountMs();

// Sleep(0) gives up the rest of the time slice.
void Sleep(uint32_t milliseconds);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool CreateDir(const std::string& path);
bool RemoveDir(const std::string& path);
bool DeleteFile(const std::string& path);
// Makes a new folder `prefix` + six random characters, open only to the
// user, and returns it with a trailing '/'; empty when it cannot be made.
std::string CreateUniqueDir(const std::string& prefix);

// Writes `data` to `path` through a temporary file in the same folder that
// replaces the target only when complete: a failure never destroys the
// earlier file. False when anything fails (the target is then untouched).
bool WriteFileAtomic(const std::string& path, const void* data, size_t size);

// The process id that `digits` names in a file name (decimal, at most ten
// digits), or 0 when it names none.
pid_t ProcessIdOf(std::string_view digits);
// Whether a process with this id still runs, also one of another user.
bool ProcessRuns(pid_t pid);

// The bytes this process may still take: the memory the system has
// available without swapping, or less when the process's address-space
// limit leaves less room than that.
uint64_t AvailableMemory();

}  // namespace platform
