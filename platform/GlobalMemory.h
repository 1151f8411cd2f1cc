#pragma once
// Movable memory blocks handed between modules by handle (image transfers,
// capability containers): whoever receives a handle locks it to reach the
// bytes and frees it when done, whichever module allocated it.
#include <cstddef>
#include <cstdint>

namespace platform {

struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

constexpr uint32_t GMEM_FIXED = 0x0000;
constexpr uint32_t GMEM_MOVEABLE = 0x0002;
constexpr uint32_t GMEM_ZEROINIT = 0x0040;
constexpr uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Null when the memory cannot be had. Without GMEM_ZEROINIT the bytes are
// undefined.
HGLOBAL GlobalAlloc(uint32_t flags, std::size_t bytes);
// The block's bytes; null for a null handle. Locks nest.
void* GlobalLock(HGLOBAL block);
// True while the block is still locked by an outer lock.
bool GlobalUnlock(HGLOBAL block);
// The size asked for at allocation; 0 for a null handle.
std::size_t GlobalSize(HGLOBAL block);
// Null on success (a null handle is accepted).
HGLOBAL GlobalFree(HGLOBAL block);

}  // namespace platform
