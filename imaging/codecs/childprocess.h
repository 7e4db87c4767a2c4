#pragma once
// Running a third-party decoder that may fault, hang or scribble over memory on damaged input in a
// decoder helper, a small program of this project started afresh for each step, or kept for several
// decodes of small JPEG 2000 pictures (imaging/codecs/decoderhelper/helperprotocol.h). A crash, an
// abort or a runaway decode there fails that one load only. The helper is started with posix_spawn, never forked from this threaded
// process (a fork copies locks other threads hold), so any thread may run it at any time.
#include "imaging/codecs/decoderhelper/helperprotocol.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

// Memory the helper may read and writes, and the caller reads once the helper has ended well: a
// memory file (zeroed when made), mapped here unless Mapped is false, when it is read and written
// through its descriptor only (a picture's samples: mapped whole, they took address space twice,
// here and in the helper). Valid() is false when it could not be made; Data() is nullptr then or
// when it is not mapped.
class TIEHelperOutput {
public:
    explicit TIEHelperOutput(size_t Size, bool Mapped = true);
    ~TIEHelperOutput();
    TIEHelperOutput(const TIEHelperOutput&) = delete;
    TIEHelperOutput& operator=(const TIEHelperOutput&) = delete;

    bool Valid() const { return FHandle >= 0; }
    uint8_t* Data() const { return FData; }
    size_t Size() const { return FSize; }
    int Handle() const { return FHandle; }

private:
    friend std::shared_ptr<TIEHelperOutput> IEKeptHelperOutput(size_t Size);
    TIEHelperOutput(int Pooled, size_t Size, uint64_t Capacity, uint8_t* Map)
        : FSize(Size), FHandle(Pooled), FData(Map), FCapacity(Capacity) {}
    size_t FSize;
    int FHandle = -1;
    uint8_t* FData = nullptr;
    uint64_t FCapacity = 0;  // of a pooled output (IEKeptHelperOutput): its file's size; 0 otherwise
};

// An output for a kept helper's decode (IERunKeptDecoderHelper) of Size bytes: a memory file an
// earlier decode used when one is free, so that this decode writes again the pages that one wrote
// and the caller reads them through the mapping it made then (fresh pages for every small picture's
// samples, written and read back through the descriptor, cost a tenth of its decode), else a new
// one. Data() is mapped for reading only. When the last owner lets go it waits for the next decode,
// no more of them than kept helpers may wait, and those waiting are closed when the kept helpers
// end. Its bytes beyond what the helper writes are an earlier picture's: read only what the helper's
// reply names. Check Valid().
std::shared_ptr<TIEHelperOutput> IEKeptHelperOutput(size_t Size);

// The data a helper reads (descriptor 6 of helperprotocol.h): a range of a descriptor, either the
// caller's own file (nothing is copied; the helper reads what its task needs) or a memory file
// holding bytes the caller gives. Invalid() when the descriptor could not be had.
class TIEHelperInput {
public:
    // A copy of Bytes in a memory file.
    TIEHelperInput(const void* Bytes, size_t Size);
    // Size bytes of the stream from its position on, copied in blocks into a memory file.
    TIEHelperInput(platform::TStream& Stream, int64_t Size);
    // Size bytes of the open file Fd from Offset on (the helper gets its own copy of the descriptor).
    TIEHelperInput(int Fd, int64_t Offset, int64_t Size);
    ~TIEHelperInput();
    TIEHelperInput(const TIEHelperInput&) = delete;
    TIEHelperInput& operator=(const TIEHelperInput&) = delete;

    bool Valid() const { return FHandle >= 0 && FSize > 0; }
    int Handle() const { return FHandle; }
    int64_t Offset() const { return FOffset; }
    int64_t Size() const { return FSize; }

private:
    int FHandle = -1;
    int64_t FOffset = 0, FSize = 0;
};

// The Size bytes of Stream from its position on, for a helper: read from the file behind it by the
// helper itself when Stream reads an open file (through buffered views too), else copied into a memory
// file. The position is left after them. Check Valid().
std::unique_ptr<TIEHelperInput> IEHelperInputOf(platform::TStream& Stream, int64_t Size);

// How a helper's run ended. OverBudget: it spent more processor time than it was given.
enum class TIEChildOutcome { Succeeded, Failed, TimedOut, Stopped, OverBudget };

// Runs the task of Request over Data in the helper: Succeeded when the helper ended with exit code 0
// within TimeoutMs having answered exactly ReplySize bytes into Reply; a helper still running then
// is killed (TimedOut). Output, when given, is the helper's output.
//
// While the helper runs, Stop is asked every few milliseconds (an empty one asks the calling
// thread's TIEDecodeStopScope): once it answers true the helper is killed and reaped (Stopped). The
// helper never outlives this call, and it ends with this process however that ends (it binds its
// life to its parent's when it starts).
TIEChildOutcome IERunDecoderHelper(decoderhelper::TRequest Request, const TIEHelperInput& Data, void* Reply,
                                   size_t ReplySize, TIEHelperOutput* Output, int TimeoutMs,
                                   const std::function<bool()>& Stop = {});
// The same, and a helper that has spent more than CpuMs milliseconds of processor time (all its
// threads together, measured every few milliseconds) is killed and reaped at once (OverBudget): a
// decode whose cost no header foretells ends in step with its picture. 0 sets no bound.
TIEChildOutcome IERunDecoderHelper(decoderhelper::TRequest Request, const TIEHelperInput& Data, void* Reply,
                                   size_t ReplySize, TIEHelperOutput* Output, int TimeoutMs,
                                   const std::function<bool()>& Stop, int64_t CpuMs);
// The same over a copy of Bytes.
TIEChildOutcome IERunDecoderHelper(decoderhelper::TRequest Request, const std::vector<uint8_t>& Bytes, void* Reply,
                                   size_t ReplySize, TIEHelperOutput* Output, int TimeoutMs,
                                   const std::function<bool()>& Stop = {});

// The same as the IERunDecoderHelper above that takes CpuMs, in a helper kept for several decodes
// (JPEG 2000 decodes only: TTask::J2KDecode): one waiting since an earlier decode, else a new one.
// The helper serves this decode alone: its processor time counts from this decode's start, its
// memory ceiling is this request's (over all it holds), and a stop, the time limit or the budget
// ends it as IERunDecoderHelper ends its helper. It waits for another decode only after one that
// succeeded; any other end kills and reaps it. A helper that ends before it takes the request
// (killed, or ended with the thread that started it, while it waited; or holding more already than
// this request's ceiling) fails nothing: the decode is asked once more, of a new helper.
// Helpers are started from a thread of their own, which lives as long as any of them (a helper
// ends with the thread that started it). No more wait than the most decodes that were under way
// at once since the kept helpers last all ended; each ends after kKeptHelperIdleMs without a decode,
// and all end with this process.
TIEChildOutcome IERunKeptDecoderHelper(decoderhelper::TRequest Request, const TIEHelperInput& Data, void* Reply,
                                       size_t ReplySize, TIEHelperOutput* Output, int TimeoutMs,
                                       const std::function<bool()>& Stop, int64_t CpuMs);
inline constexpr int kKeptHelperIdleMs = 3000;
// Ends the helpers that wait for a decode, at once (the process does so as it exits).
void IEEndKeptDecoderHelpers();

// The absolute path of the helper that runs Task: beside the running executable (the program, a
// test binary or a fuzz target; the build puts a copy beside each). Never looked up through PATH.
std::string IEDecoderHelperPath(decoderhelper::TTask Task);

} // namespace imaging
