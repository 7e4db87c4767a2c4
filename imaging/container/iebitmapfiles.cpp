#include "imaging/container/iebitmapfiles.h"

#include <atomic>

namespace imaging {

namespace {
// Read from any thread that uses a bitmap; set while the library starts.
std::atomic<const TIEBitmapFileAccess*> gAccess{nullptr};
} // namespace

void IESetBitmapFileAccess(const TIEBitmapFileAccess* Access) { gAccess.store(Access, std::memory_order_release); }

const TIEBitmapFileAccess* IEBitmapFileAccess() { return gAccess.load(std::memory_order_acquire); }

} // namespace imaging
