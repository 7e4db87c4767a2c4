#pragma once
// Decodes run on threads of their own, so that a decode that answers a stop late (a library call
// that nothing ends) never holds the thread that wanted it: the viewer's main thread, its prefetch
// task, the viewer's close or the program's quit leave it to end alone, and the program ends
// without waiting for a picture nobody will see (RunProgram writes the settings and ends with _exit
// while one runs, as it does when a thumbnail worker is inside a decode).
//
// Such a decode holds a whole picture's memory until it ends, so the program runs only
// kMaxDecodesAside of them at once, the ones left to end alone counted: a decode starts in a slot
// (WaitForDecodeSlot), and whoever wants one while every slot is taken waits for a slot before
// choosing what to decode, so that what it starts is what is wanted by then. However fast a key
// repeats, threads and memory stay within that bound.
#include <chrono>
#include <functional>

namespace app {

// Decodes that run at once in the whole program: the picture wanted and one left to end alone.
constexpr int kMaxDecodesAside = 2;

// A place for one decode, taken by WaitForDecodeSlot: given to StartDecodeAside, or given back when
// it goes unused.
class TDecodeSlot {
public:
    TDecodeSlot() = default;
    ~TDecodeSlot();
    TDecodeSlot(TDecodeSlot&& Other) noexcept;
    TDecodeSlot& operator=(TDecodeSlot&& Other) noexcept;
    TDecodeSlot(const TDecodeSlot&) = delete;
    TDecodeSlot& operator=(const TDecodeSlot&) = delete;

    explicit operator bool() const { return FHeld; }

private:
    friend TDecodeSlot WaitForDecodeSlot(const std::function<bool()>&, std::chrono::steady_clock::time_point);
    friend void StartDecodeAside(TDecodeSlot, std::function<void()>, std::function<bool()>);
    bool FHeld = false;
};

// Waits until a slot is free and takes it: an empty slot once Leave answers true (asked before
// waiting and at least every 10 ms) or Deadline has passed.
TDecodeSlot WaitForDecodeSlot(const std::function<bool()>& Leave,
                              std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max());

// Runs Job on a thread of its own in Slot (taken; it is free again once Job has ended and what it
// held is freed) and returns at once. Job's reads (imaging::TIEDecodeStopScope on its thread) are
// asked to stop once Stop answers true (asked from that thread); Job owns everything it uses, since
// nobody may be there any more when it ends. Throws when no thread can be had (the slot is free again).
void StartDecodeAside(TDecodeSlot Slot, std::function<void()> Job, std::function<bool()> Stop);

// Jobs of StartDecodeAside that have not ended yet (after a quit: the ones left to end alone).
int DecodesAsideRunning();
// Callers of WaitForDecodeSlot waiting now for a slot (tests: a decode held back by the bound).
int DecodesAsideWaiting();
// Waits until every job has ended (tests and benchmarks: nothing outlives them).
void WaitForDecodesAside();

} // namespace app
