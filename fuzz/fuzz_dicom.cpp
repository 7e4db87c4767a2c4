// DICOM files come from browsed folders: whatever their bytes, the reader (with its RLE, JPEG,
// JPEG 2000 and lossless JPEG paths) reads tags and a frame or sets the abort flag, never crashes or
// reads outside the data. The lossless JPEG decoder also gets the bytes directly.
#include "imaging/codecs/dicom/dicom.h"
#include "imaging/codecs/dicom/dicomreadsession.h"
#include "imaging/codecs/dicom/losslessjpeg.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        imaging::TLosslessJpegImage image;
        imaging::DecodeLosslessJpeg(data, size, image);
    }
    platform::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    imaging::TIOParamsVals header;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::ReadDICOMStream(stream, header, nullptr, true, progress);
    // The harness, not the reader, keeps pictures small enough for the fuzzer's memory limit.
    if (aborting || static_cast<int64_t>(header.Width) * header.Height > 4'000'000) return 0;
    for (int32_t frame : {0, 1}) {
        stream.SetPosition(0);
        imaging::TIOParamsVals params;
        params.SetImageIndex(frame);
        if (frame == 1) params.DICOM_Range = imaging::TIEDICOMRange::iedrSetBlackWhite;
        imaging::TIEBitmap image;
        aborting = false;
        imaging::ReadDICOMStream(stream, params, &image, false, progress);
    }
    // The last frame, the first and the second through one read session: what the session keeps of
    // one read serves the others.
    const auto session = std::make_shared<imaging::TDICOMReadSession>();
    for (int32_t frame : {header.ImageCount() - 1, 0, 1}) {
        stream.SetPosition(0);
        imaging::TIOParamsVals params;
        params.SetImageIndex(frame);
        params.DICOM_ReadSession = session;
        imaging::TIEBitmap image;
        aborting = false;
        imaging::ReadDICOMStream(stream, params, &image, false, progress);
    }
    return 0;
}
