#pragma once
// Memory blocks of the image library: the allocator of large image buffers, which records where each
// block came from, and blocks that are handed out as nothing instead of raising when memory is short.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// Size bytes, or nullptr when they cannot be had (no exception). Below 1 MiB the block comes from the
// heap and is not cleared; from 1 MiB on, and when the heap fails, it is a zeroed block (a large one
// may be a block freed before and cleared again: imaging/container/ieblockpool.h). The byte just
// before the returned address tells which (0 heap, 1 zeroed block); the block itself starts on a
// 16-byte boundary, as every pixel loop may assume.
void* IEAutoGetMem(int64_t Size);
// Frees a block of IEAutoGetMem and sets P to nullptr; nullptr is ignored.
void IEAutoFreeMem(void*& P);

// A zeroed block, or nullptr; freed with IEGlobalFreeNil, which also sets P to nullptr.
void* IEGlobalAllocZero(int64_t Size);
void IEGlobalFreeNil(void*& P);

// P := Size bytes from the heap, or nullptr when memory is exhausted (no exception).
void IEGetMemOrNil(void*& P, int64_t Size);

// Dest gets Source's items, in order.
void IECopyTList(const std::vector<void*>& Source, std::vector<void*>& Dest);

} // namespace imaging
