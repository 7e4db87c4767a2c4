// Feeds arbitrary bytes to the image library's own reading of camera-raw files: the CIFF heap walk
// of CRW files (metadata and the embedded JPEG images) and the metadata road every raw file takes
// (TIFF header search, Exif and XMP, IPTC). Beyond crashes and hangs it checks that the walk stays
// inside the input and that the stream is left at its start.
#include "imaging/codecs/camraw/crwheap.h"
#include "imaging/codecs/camraw/rawmetadata.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace imaging;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (IELibraryStartup(), true);
    (void)started;
    const int64_t length = static_cast<int64_t>(size);
    platform::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    IEWalkCIFF(stream, 0, [&](const TIECIFFRecord& r) {
        Check(r.Offset >= 0 && r.Offset < length);
    });
    {
        TIOParamsVals params;
        ReadCRWEXIF(stream, params);
        TIEBitmap jpeg;
        ReadCRWEmbeddedJpeg(jpeg, stream);
    }
    TIOParamsVals params;
    IEReadRawMetadata(stream, params);
    Check(stream.GetPosition() == 0);
    return 0;
}
