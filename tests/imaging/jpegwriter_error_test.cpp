// An error of the JPEG library while writing reaches the caller as an exception with the library's
// message (the abort flag set), raised only once the library's own frames are left.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace imaging;

namespace {

struct TAbortable {
    bool aborting = false;
    TProgressRec rec;
    TAbortable() { rec.Aborting = &aborting; }
};

// libjpeg may keep no more than JPEGMEM of memory and has no backing store here: a progressive
// picture, which needs its whole coefficient buffer, fails inside the library.
class JpegMemoryLimit {
public:
    JpegMemoryLimit() { setenv("JPEGMEM", "1", 1); }
    ~JpegMemoryLimit() { unsetenv("JPEGMEM"); }
};

TEST(JpegWriterError, JpegLibraryErrorRaisesWithItsMessage) {
    TIEBitmap picture(300, 200, TIEPixelFormat::ie24RGB);
    TIOParamsVals params;
    params.JPEG_Progressive = true;
    platform::TMemoryStream out;
    TAbortable progress;
    {
        const JpegMemoryLimit limit;
        try {
            WriteJpegStream(out, picture, params, progress.rec);
            ADD_FAILURE() << "no exception";
        } catch (const EIEJpegException& e) {
            EXPECT_EQ(std::string(e.what()), "Backing store not supported");
        }
    }
    EXPECT_TRUE(progress.aborting);
    // The same picture without the limit is written: the error was the library's, not ours.
    TAbortable again;
    platform::TMemoryStream fine;
    WriteJpegStream(fine, picture, params, again.rec);
    EXPECT_FALSE(again.aborting);
    EXPECT_GT(fine.GetSize(), 100);
}

} // namespace
