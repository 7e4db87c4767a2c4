#pragma once
// A TIFF page whose read waits, for tests of what a copy shows and does while it is inside a file:
// the read of page Page (not a parameter read) waits until Release is set or its thread's stop is
// asked (a minute without either fails the test), then reads the page as usual, or gives up as a
// stopped decode does. Other reads go on as usual.
#include "imaging/container/iedecodestop.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/testcodecs.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace copytest {

class THeldPage {
public:
    explicit THeldPage(int32_t Page) : fReal(*imaging::IEFindCodec(imaging::ieftTIFF)), fAside({imaging::ieftTIFF}) {
        imaging::TIECodecEntry held = fReal;
        held.Read = [this, Page](platform::TStream& S, imaging::TIEBitmap* B, imaging::TIOParamsVals& P,
                                 imaging::TProgressRec& Progress, bool Preview, imaging::TIECodecReadContext& C) {
            if (Preview || P.ImageIndex() != Page || Release) return fReal.Read(S, B, P, Progress, Preview, C);
            Held = true;
            QElapsedTimer waited;
            waited.start();
            while (!Release && !imaging::IEAbortingOrStopAsked(Progress) && waited.elapsed() < 60000) QThread::msleep(1);
            Held = false;
            if (Release) fReal.Read(S, B, P, Progress, Preview, C);
        };
        imaging::IERegisterCodec(imaging::ieftTIFF, held);
    }
    ~THeldPage() { imaging::IEUnregisterCodec(imaging::ieftTIFF); }
    THeldPage(const THeldPage&) = delete;
    THeldPage& operator=(const THeldPage&) = delete;

    std::atomic<bool> Held{false};     // the page's read is waiting now
    std::atomic<bool> Release{false};  // the page's read may go on

private:
    imaging::TIECodecEntry fReal;
    SetAsideCodecs fAside;
};

} // namespace copytest
