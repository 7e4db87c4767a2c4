// DICOM files copied scaled: whatever the data set of the source, carrying it into a copy ends, reads
// only within the file, and leaves a copy whose own data set walks whole.
#include "app/copyresize/carrieddicomelements.h"
#include "imaging/codecs/dicom/dicom.h"
#include "imaging/codecs/dicom/dicomwriter.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// An 8 x 8 grey DICOM file of the library's writer: the copy.
const std::vector<uint8_t>& Copy() {
    static const std::vector<uint8_t> copy = [] {
        imaging::TIEBitmap bitmap(8, 8, imaging::TIEPixelFormat::ie8g);
        imaging::TIOParamsVals params;
        params.Width = params.Height = 8;
        params.BitsPerSample = 8, params.SamplesPerPixel = 1;
        bool aborting = false;
        imaging::TProgressRec progress;
        progress.Aborting = &aborting;
        platform::TMemoryStream out;
        imaging::WriteDICOMStream(out, &bitmap, params, progress);
        if (aborting) std::abort();
        return out.Data();
    }();
    return copy;
}

app::TScaledPictureFacts Facts() {
    app::TScaledPictureFacts facts;
    facts.Width = facts.Height = 8;
    facts.LoadedWidth = facts.LoadedHeight = 16;
    return facts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream source(std::vector<uint8_t>(data, data + size));
    if (!imaging::IsDICOM(source)) return 0;
    platform::TMemoryStream copy(Copy());
    try {
        app::CarryDicomElements(source, copy, Facts());
    } catch (const platform::Exception&) {
        return 0;  // a data set that cannot be walked or brought up to date refuses the copy
    }
    // What the copy carries walks whole and in the same way again.
    platform::TMemoryStream again(Copy());
    try {
        app::CarryDicomElements(copy, again, Facts());
    } catch (const platform::Exception&) {
        std::abort();
    }
    return 0;
}
