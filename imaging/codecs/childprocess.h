#pragma once
// Running a third-party decoder that may fault, hang or scribble over memory on damaged input in a
// decoder helper, a small program of this project started afresh for each step
// (imaging/codecs/decoderhelper/helperprotocol.h). A crash, an abort or a runaway decode there fails
// that one load only. The helper is started with posix_spawn, never forked from this threaded
// process (a fork copies locks other threads hold), so any thread may run it at any time.
#include "imaging/codecs/decoderhelper/helperprotocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// Memory the helper may read and writes, and the caller reads once the helper has ended well: a
// memory file mapped here (zeroed when made). Data() is nullptr when it could not be made.
class TIEHelperOutput {
public:
    explicit TIEHelperOutput(size_t Size);
    ~TIEHelperOutput();
    TIEHelperOutput(const TIEHelperOutput&) = delete;
    TIEHelperOutput& operator=(const TIEHelperOutput&) = delete;

    uint8_t* Data() const { return FData; }
    size_t Size() const { return FSize; }
    int Handle() const { return FHandle; }

private:
    size_t FSize;
    int FHandle = -1;
    uint8_t* FData = nullptr;
};

// How a helper's run ended.
enum class TIEChildOutcome { Succeeded, Failed, TimedOut };

// Runs the task of Request over Data (the file's bytes) in the helper: Succeeded when the helper
// ended with exit code 0 within TimeoutMs having answered exactly ReplySize bytes into Reply; a
// helper still running then is killed (TimedOut). Output, when given, is the helper's output.
TIEChildOutcome IERunDecoderHelper(decoderhelper::TRequest Request, const std::vector<uint8_t>& Data, void* Reply,
                                   size_t ReplySize, TIEHelperOutput* Output, int TimeoutMs);

// The absolute path of the helper that runs Task: beside the running executable (the program, a
// test binary or a fuzz target; the build puts a copy beside each). Never looked up through PATH.
std::string IEDecoderHelperPath(decoderhelper::TTask Task);

} // namespace imaging
