#pragma once
// A decode run on a thread of its own while its caller waits, so that a decode that cannot answer a
// stop (a JPEG 2000 picture of one tile is decoded in one library call) never holds its caller once
// the program is asked to quit: the caller leaves it to end alone, and the program ends without
// waiting for a picture nobody will see (RunProgram writes the settings and ends with _exit while
// one runs, as it does when a thumbnail worker is inside a decode).
#include <functional>

namespace app {

// Runs Job on a thread of its own and waits for it. Job's reads (imaging::TIEDecodeStopScope on its
// thread) are asked to stop once the caller's are (this thread's scope) or Leave answers true; the
// wait ends early only when Leave answers true: false is returned and Job goes on alone, so it must
// own everything it uses. True once Job has ended.
bool RunDecodeAside(std::function<void()> Job, const std::function<bool()>& Leave);

// Jobs of RunDecodeAside that have not ended yet (after a quit: the ones left to end alone).
int DecodesAsideRunning();
// Waits until every job has ended (tests and benchmarks: nothing outlives them).
void WaitForDecodesAside();

} // namespace app
