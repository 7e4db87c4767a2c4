#pragma once
// Decodes run on threads of their own, so that a decode that cannot answer a stop (a JPEG 2000
// picture of one tile is decoded in one library call) never holds the thread that wanted it: the
// viewer's main thread, its prefetch task, the viewer's close or the program's quit leave it to end
// alone, and the program ends without waiting for a picture nobody will see (RunProgram writes the
// settings and ends with _exit while one runs, as it does when a thumbnail worker is inside a decode).
#include <functional>

namespace app {

// Runs Job on a thread of its own and returns at once. Job's reads (imaging::TIEDecodeStopScope on
// its thread) are asked to stop once Stop answers true (asked from that thread); Job owns everything
// it uses, since nobody may be there any more when it ends. Throws when no thread can be had.
void StartDecodeAside(std::function<void()> Job, std::function<bool()> Stop);

// Jobs of StartDecodeAside that have not ended yet (after a quit: the ones left to end alone).
int DecodesAsideRunning();
// Waits until every job has ended (tests and benchmarks: nothing outlives them).
void WaitForDecodesAside();

} // namespace app
