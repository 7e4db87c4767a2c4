#include "app/viewer/decodeaside.h"

#include "imaging/container/iedecodestop.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace app {

namespace {

// How often a caller waiting for a slot asks whether to leave.
constexpr std::chrono::milliseconds kAskEvery{10};

std::mutex gRunningLock;
std::condition_variable gRunningChanged;
int gRunning = 0;    // jobs started and not ended
int gSlotsTaken = 0; // slots held: by a job, or by a caller about to start one
int gWaiting = 0;    // callers waiting for a slot

// Notified under the lock: once the count reaches 0 the program may end, and nothing of ours may be
// touched after that.
void SlotFreed(bool JobEnded) {
    std::lock_guard lock(gRunningLock);
    --gSlotsTaken;
    if (JobEnded) --gRunning;
    gRunningChanged.notify_all();
}

} // namespace

TDecodeSlot::~TDecodeSlot() {
    if (FHeld) SlotFreed(false);
}

TDecodeSlot::TDecodeSlot(TDecodeSlot&& Other) noexcept : FHeld(std::exchange(Other.FHeld, false)) {}

TDecodeSlot& TDecodeSlot::operator=(TDecodeSlot&& Other) noexcept {
    if (this != &Other) {
        if (FHeld) SlotFreed(false);
        FHeld = std::exchange(Other.FHeld, false);
    }
    return *this;
}

TDecodeSlot WaitForDecodeSlot(const std::function<bool()>& Leave, std::chrono::steady_clock::time_point Deadline) {
    TDecodeSlot slot;
    // Leave is asked outside the lock: it may take locks of its own.
    while (!(Leave && Leave())) {
        const auto now = std::chrono::steady_clock::now();
        std::unique_lock lock(gRunningLock);
        ++gWaiting;
        const bool free = gRunningChanged.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kAskEvery, Deadline - now),
                                                   [] { return gSlotsTaken < kMaxDecodesAside; });
        --gWaiting;
        if (free) {
            ++gSlotsTaken;
            slot.FHeld = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= Deadline) break;
    }
    return slot;
}

void StartDecodeAside(TDecodeSlot Slot, std::function<void()> Job, std::function<bool()> Stop) {
    {
        std::lock_guard lock(gRunningLock);
        if (!Slot.FHeld) ++gSlotsTaken;  // a job started without a slot is counted all the same
        ++gRunning;
    }
    Slot.FHeld = false;  // the job's now
    try {
        std::thread([Job = std::move(Job), Stop = std::move(Stop)]() mutable {
            {
                const imaging::TIEDecodeStopScope stop(std::move(Stop));
                try {
                    Job();
                } catch (...) {
                    // The job reports its own failures; nothing may escape a thread.
                }
                Job = nullptr;  // what it holds (a picture) is freed before its slot is
            }
            SlotFreed(true);
        }).detach();
    } catch (...) {
        SlotFreed(true);  // no thread to be had
        throw;
    }
}

int DecodesAsideRunning() {
    std::lock_guard lock(gRunningLock);
    return gRunning;
}

int DecodesAsideWaiting() {
    std::lock_guard lock(gRunningLock);
    return gWaiting;
}

void WaitForDecodesAside() {
    std::unique_lock lock(gRunningLock);
    gRunningChanged.wait(lock, [] { return gRunning == 0; });
}

} // namespace app
