#pragma once
// The DICOM writer: a file with the "DICM" preamble, of one or more frames, from bitmaps and the
// parameter record's DICOM_Tags, in three steps (open, add frames, close). The transfer syntax is (0002,0010) of the tag
// list: explicit VR little endian, baseline JPEG, JPEG 2000 or RLE; any other value is written as
// explicit VR little endian.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;
class TIEDICOMWriteContext;
struct TIEDICOMWriteContextFree {
    void operator()(TIEDICOMWriteContext* Context) const;
};
using TIEDICOMWriteContextPtr = std::unique_ptr<TIEDICOMWriteContext, TIEDICOMWriteContextFree>;

// Writes the preamble, the file meta group and every tag of IOParams.DICOM_Tags (which it brings in
// line with the picture described by IOParams: samples, bits, size, frame count). With DICOM_Range
// iedrStored a grey picture's samples are stored values (TIEDICOMRange) of BitsPerSample (1 to 16)
// bits: written with the pixel representation and MONOCHROME1/2 of the tag list, its window and
// rescale kept, uncompressed when the transfer syntax's encoder cannot hold them unchanged (JPEG of
// other depths or signed). Raises EIEException for an unsupported SamplesPerPixel/BitsPerSample pair
// or DICOM_Range iedrSetBlackWhite.
TIEDICOMWriteContextPtr OpenDICOMWriteContext(platform::TStream& Stream, TIOParamsVals& IOParams, int32_t ImagesCount,
                                              TProgressRec& Progress);
// Appends one frame; frames beyond the announced count are ignored. Raises EIEException for a pixel
// format the transfer syntax cannot take.
void AddDICOMImage(TIEDICOMWriteContext& Context, TIEBitmap& Bitmap);
// Completes the pixel data element. Closing without a frame sets the abort flag.
void CloseDICOMWriteContext(TIEDICOMWriteContextPtr Context);

// One frame: open, add Bitmap, close (the codec row's writer).
void WriteDICOMStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// RLE packing of one row as the writer does it (repeat packets for runs of three or more).
void DICOMPackBitsRow(const uint8_t* Row, size_t Count, std::vector<uint8_t>& Out);

} // namespace imaging
