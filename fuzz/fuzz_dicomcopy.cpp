// DICOM files copied scaled: whatever the data set of the source, carrying it into a copy ends, reads
// only within the file, and leaves a copy whose own data set walks whole.
#include "app/copyresize/carrieddicomelements.h"
#include "fuzz/writtencopy.h"
#include "imaging/codecs/dicom/dicom.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream source(std::vector<uint8_t>(data, data + size));
    if (!imaging::IsDICOM(source)) return 0;
    static const std::vector<uint8_t> dicom = fuzzcopy::Written(fuzzcopy::TWriter::Dicom);
    platform::TMemoryStream copy(dicom);
    try {
        app::CarryDicomElements(source, copy, fuzzcopy::Facts());
    } catch (const platform::Exception&) {
        return 0;  // a data set that cannot be walked or brought up to date refuses the copy
    }
    // What the copy carries walks whole and in the same way again.
    platform::TMemoryStream again(dicom);
    try {
        app::CarryDicomElements(copy, again, fuzzcopy::Facts());
    } catch (const platform::Exception&) {
        std::abort();
    }
    return 0;
}
