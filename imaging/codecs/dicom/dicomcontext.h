#pragma once
// What the DICOM element walker collects for the pixel decoder.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;
struct TDICOMFrames;

inline constexpr double kDICOMNoWindow = 10000000.0;

// What the walk of a data set finds: its encoding, where its pixel data stands and how the pixels
// are laid out. A read session keeps it for the later frames of the file (dicomreadsession.h).
struct TDICOMDataSetFacts {
    int64_t StreamSize = 0;
    bool Implicit = false;
    bool LittleEndian = true;
    std::string TransferSyntax;
    int64_t ThumbPos = -1;
    int64_t ImagePos = -1;
    std::string PixelVR;  // the representation of the pixel data element
    int32_t SamplesPerPixel = 1;
    std::string PhotometricInterpretation;
    int32_t PlanarConfiguration = 0;
    int32_t FrameCount = 1;
    int32_t PixelRepresentation = 0;
    int32_t Width = 0, Height = 0;
    int32_t BitsAllocated = 0, BitsStored = 0, BytesPerChannel = 0;
    std::vector<uint16_t> RMap, GMap, BMap;
    double WindowCenter = kDICOMNoWindow, WindowWidth = kDICOMNoWindow;
    double RescaleIntercept = 0, RescaleSlope = 1;
    int32_t Elements = 0;  // parsed so far, against the cap
};

struct TDICOMContext : TDICOMDataSetFacts {
    TDICOMContext(TIOParamsVals& Params, TIEBitmap* Target, TProgressRec& ProgressRec, platform::TStream& Source)
        : IOParams(Params), Bitmap(Target), Progress(ProgressRec), Stream(Source) {}

    TIOParamsVals& IOParams;
    TIEBitmap* Bitmap = nullptr;
    TProgressRec& Progress;
    platform::TStream& Stream;
    bool Preview = false;
    TDICOMFrames* Frames = nullptr;  // a read session's, or nil: the decoder finds the frame alone
};

// Little-endian words from the stream; false at its end.
bool DICOMRead16(platform::TStream& Stream, uint16_t& Value);
bool DICOMRead32(platform::TStream& Stream, uint32_t& Value);

// Decodes frame IOParams.ImageIndex from the stream's position (the pixel data value) into the
// context's bitmap.
void DecodeDICOMPixels(TDICOMContext& Context);

} // namespace imaging
