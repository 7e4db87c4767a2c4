#pragma once
// Large zeroed blocks kept after they are freed, for the next picture of about the same size. The
// system gives a freed block of many megabytes back at once and hands out untouched pages for the
// next one, so a viewer or thumbnail task that decodes one photo after another would pay for mapping
// in every page of every new bitmap (for a 24 MP photo about as long as the decode itself). A kept
// block is already mapped in: clearing it again costs a fraction of that.
//
// The pool is shared by all threads, holds at most a few blocks and a bounded number of bytes (the
// oldest block leaves first), and hands out a block only for a request it fits closely, so a small
// picture never holds a much larger block. Blocks in the pool are marked unreadable for the address
// sanitizer, so a use after free is still found.
#include <cstddef>
#include <cstdint>

namespace imaging {

struct TIEBlockPoolLimits {
    int32_t MaxBlocks = 4;
    int64_t MaxBytes = int64_t{256} << 20;
};

struct TIEBlockPoolStats {
    int32_t Blocks = 0;   // blocks kept now
    int64_t Bytes = 0;    // their capacities together
    int64_t Reused = 0;   // requests served from the pool since start
};

// Blocks below this capacity are left to the heap, which keeps them itself.
inline constexpr size_t kIEBlockPoolMinimum = size_t{8} << 20;

// A kept block whose capacity is at least Size and at most a quarter more, with its first Size bytes
// zeroed, and its capacity in Capacity; nullptr when none fits. Block and Capacity are what
// IEBlockPoolGive received.
void* IEBlockPoolTake(size_t Size, size_t& Capacity);
// Keeps Block (from std::malloc or std::calloc, Capacity bytes usable) for a later take, making room
// by freeing the oldest blocks; false when it is not kept (too small, or larger than the pool may
// hold, or the pool is switched off): the caller frees it.
bool IEBlockPoolGive(void* Block, size_t Capacity);

// The limits; setting them frees what no longer fits. MaxBlocks or MaxBytes 0 switches the pool off.
TIEBlockPoolLimits IEBlockPoolGetLimits();
void IEBlockPoolSetLimits(const TIEBlockPoolLimits& Limits);
// Frees every kept block (memory back to the system, for example when the program goes idle).
void IEBlockPoolTrim();
TIEBlockPoolStats IEBlockPoolGetStats();

} // namespace imaging
