#pragma once
// Decodes that can only end by seeing their thread's stop (imaging::TIEDecodeStopScope), for tests
// of what stops a long decode: closing the viewer, its cache's end, the program's end.
#include "imaging/container/iedecodestop.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/testcodecs.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace apptest {

// The PCX reader with a decode that can only end by seeing its thread's stop: while Holding is set,
// a read waits until the stop is asked (a minute without one fails the test) and gives up as a
// stopped decode does; other reads decode as usual. With Deaf set, a held read hears no stop, as the
// JPEG 2000 library's one call for a picture of one tile: it waits for Release instead and then
// decodes as usual, still deaf to a stop. With HoldEvery set every read is held, not only the next.
class THeldDecodes {
public:
    THeldDecodes() : fReal(*imaging::IEFindCodec(imaging::ieftPCX)), fAside({imaging::ieftPCX}) {
        imaging::TIECodecEntry held = fReal;
        held.Read = [this](platform::TStream& S, imaging::TIEBitmap* B, imaging::TIOParamsVals& P,
                           imaging::TProgressRec& Progress, bool Preview, imaging::TIECodecReadContext& C) {
            ++Reads;
            const TRunning running(*this);
            if (!Holding.exchange(false) && !HoldEvery) return fReal.Read(S, B, P, Progress, Preview, C);
            Held = true;
            QElapsedTimer outer;
            outer.start();
            if (Deaf) {
                while (!Release && outer.elapsed() < 60000) QThread::msleep(1);
                // The whole read hears no stop, as the library's one call does not: it ends with
                // its picture whatever was asked meanwhile.
                const imaging::TIEDecodeStopScope deaf([] { return false; });
                fReal.Read(S, B, P, Progress, Preview, C);
                Held = false;
                return;
            }
            while (!imaging::IEAbortingOrStopAsked(Progress) && outer.elapsed() < 60000) QThread::msleep(1);
            EndedByStop = Progress.IsAborting();
            Held = false;
        };
        imaging::IERegisterCodec(imaging::ieftPCX, held);
    }
    ~THeldDecodes() { imaging::IEUnregisterCodec(imaging::ieftPCX); }

    std::atomic<bool> Holding{false};      // the next read is held
    std::atomic<bool> Held{false};         // a read is being held now
    std::atomic<bool> EndedByStop{false};  // the last held read ended by seeing the stop
    std::atomic<bool> Deaf{false};         // held reads hear no stop and wait for Release
    std::atomic<bool> Release{false};
    std::atomic<bool> HoldEvery{false};
    std::atomic<int> Reads{0};             // reads begun, held or not
    std::atomic<int> Running{0};           // reads begun and not ended
    std::atomic<int> MostRunning{0};       // the most that ran at once

private:
    struct TRunning {
        explicit TRunning(THeldDecodes& Decodes) : fDecodes(Decodes) {
            const int now = ++fDecodes.Running;
            for (int most = fDecodes.MostRunning; now > most && !fDecodes.MostRunning.compare_exchange_weak(most, now);) {
            }
        }
        ~TRunning() { --fDecodes.Running; }
        THeldDecodes& fDecodes;
    };

    imaging::TIECodecEntry fReal;
    SetAsideCodecs fAside;
};

} // namespace apptest
