/*
 * Allocates a header and its payload in one heap piece; the handle points at the header, and only
 * locking turns it into a payload address.
 */
#include "platform/GlobalMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {

struct GlobalBlock {
  std::size_t size;
  std::atomic<int> locks;
  alignas(std::max_align_t) unsigned char bytes[1];
};

HGLOBAL GlobalAlloc(uint32_t flags, std::size_t bytes) {
  const std::size_t header = offsetof(GlobalBlock, bytes);
  // Keeps the sum below from wrapping round to a small allocation.
  if (bytes > SIZE_MAX - header - 1) return nullptr;
  void* memory = std::malloc(header + (bytes ? bytes : 1));
  if (!memory) return nullptr;
  auto* block = new (memory) GlobalBlock;
  block->size = bytes;
  block->locks = 0;
  if (flags & GMEM_ZEROINIT) std::memset(block->bytes, 0, bytes);
  return block;
}

void* GlobalLock(HGLOBAL block) {
  if (!block) return nullptr;
  ++block->locks;
  return block->bytes;
}

// The count never drops below zero: after two locks, unlocking gives true (2 to 1), then false (1
// to 0), then false again.
bool GlobalUnlock(HGLOBAL block) {
  if (!block) return false;
  int previous = block->locks.load();
  while (previous > 0 && !block->locks.compare_exchange_weak(previous, previous - 1)) {
  }
  return previous > 1;
}

std::size_t GlobalSize(HGLOBAL block) { return block ? block->size : 0; }

HGLOBAL GlobalFree(HGLOBAL block) {
  if (!block) return nullptr;
  block->~GlobalBlock();
  std::free(block);
  return nullptr;
}

}  // namespace platform
