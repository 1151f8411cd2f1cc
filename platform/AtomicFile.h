#pragma once
// Inside the platform layer only: the atomic replace of WriteFileAtomic that
// hands back the descriptor of the file it put in place, so that the ini file
// can hold on to what it wrote and tell later whether the file changed.
#include <cstddef>
#include <string>

namespace platform {

// The open (write-only) descriptor of the new file, or -1 with the target
// untouched. The caller closes it.
int WriteFileAtomicKeepOpen(const std::string& path, const void* data, size_t size);

}  // namespace platform
