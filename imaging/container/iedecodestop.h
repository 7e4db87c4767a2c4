#pragma once
// A stop request for the picture reads of the calling thread. While a scope lives, the long loops
// of a decode on this thread (JPEG marker segments and scans, TIFF strips and tiles, Photoshop
// layers and rows) ask StopAsked and, once it answers true, end with the abort flag set, as a
// damaged file would. Scopes nest: the innermost one is asked. Background readers (the thumbnail
// workers, the file store's information tasks, the viewer's prefetch task) read under one bound to
// their task's stop, so that closing a folder, the viewer or the program does not wait for a long
// decode to end.
#include <functional>

namespace imaging {

struct TProgressRec;

class TIEDecodeStopScope {
public:
    explicit TIEDecodeStopScope(std::function<bool()> StopAsked);
    ~TIEDecodeStopScope();
    TIEDecodeStopScope(const TIEDecodeStopScope&) = delete;
    TIEDecodeStopScope& operator=(const TIEDecodeStopScope&) = delete;

    // The innermost scope's answer on this thread; false without a scope. Asked from C callbacks
    // too: a question that raises reads as no.
    static bool StopAsked() noexcept;

private:
    std::function<bool()> fStopAsked;
    const TIEDecodeStopScope* fOuter;
};

// The question of a decode's long loops: Progress's abort flag, or a stop asked of this thread's
// reads, which then sets the flag.
bool IEAbortingOrStopAsked(TProgressRec& Progress);

} // namespace imaging
