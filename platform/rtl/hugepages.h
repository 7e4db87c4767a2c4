#pragma once
// Huge pages for large buffers that are written once from end to end right after they are
// allocated (pictures, files read or built in memory): in small fresh pages that costs a fault every
// 4 KiB (on a virtual machine a good part of decoding or writing a photo), in huge pages one every
// 2 MiB.
#include <cstddef>

namespace platform {

// Asks for huge pages over the 4 KiB pages that lie wholly inside [Block, Block + Size): pages not
// yet touched then arrive 2 MiB at a time. Blocks under 4 MiB are left alone.
void AdviseHugePages(void* Block, size_t Size);

// Size bytes that are not cleared (huge pages for a large block), freed with std::free; raises
// std::bad_alloc when the memory cannot be had.
void* AllocUncleared(size_t Size);

} // namespace platform
