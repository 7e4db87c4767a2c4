#pragma once
// The locks that guard lists shared by the main thread and background tasks: a re-entrant
// critical section and a reader/writer lock (readers share, a writer is alone).
#include <mutex>
#include <shared_mutex>

namespace platform {

using TOmniCS = std::recursive_mutex;
using TOmniMREW = std::shared_mutex;

} // namespace platform
