// Feeds arbitrary bytes to the Exif block: as the TIFF structure of an APP1 payload (fields, maker
// note and the IFD1 thumbnail), as a payload of its own (the header check), to the TIFF header search
// and to the metadata-stream reader. Beyond crashes and hangs it checks that a block the writer makes
// from whatever was read loads again, and that the header search stays inside the input.
#include "imaging/container/iebitmap.h"
#include "imaging/io/metadata/ieexif.h"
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
    const int64_t length = static_cast<int64_t>(size);
    {
        TIOParamsVals params;
        IELoadEXIFFromBuffer(data, length, params);
    }

    std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), data, data + size);
    TIOParamsVals params;
    Check(IELoadEXIFFromBuffer(payload.data(), static_cast<int64_t>(payload.size()), params));
    Check(params.EXIF_HasEXIFData && params.EXIF_Bitmap != nullptr);
    // Whatever was read must make a block that loads again.
    const std::vector<uint8_t> again = IESaveEXIFToBuffer(params, true);
    TIOParamsVals back;
    Check(IELoadEXIFFromBuffer(again.data(), static_cast<int64_t>(again.size()), back));

    platform::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    const int64_t found = IEFindTIFFHeader(stream);
    Check((found == -1 || (found >= 0 && found + 8 <= length)) && stream.GetPosition() == 0);
    TIOParamsVals fromStream;
    IELoadEXIFFromTIFFStream(stream, fromStream);
    Check(stream.GetPosition() == 0);
    return 0;
}
