#pragma once
// The built-in camera-raw codec (file type 20): the content test and the reader, over the decoder
// the program's camera-raw plug-in uses too (imaging/codecs/camraw/decoder). The program replaces
// the row at start-up by the plug-in; a library user without it still detects and reads raw files.
//
// Options from the parameter record: RAW_HalfSize, RAW_Gamma, RAW_Bright, RAW_RedScale,
// RAW_BlueScale, RAW_QuickInterpolate (bilinear, else AHD), RAW_UseAutoWB, RAW_UseCameraWB,
// RAW_FourColorRGB, RAW_GetExifThumbnail, RAW_AutoAdjustColors and IsNativePixelFormat (48-bit
// output). The output curve works on each pixel's brightness (the root mean square of its linear
// red, green and blue), with white at the 99th percentile of brightness (99.5th for FUJIFILM):
// colours keep their saturation. Demosaiced pictures lose a border of one pixel; pixels are not
// turned by the camera's orientation (EXIF_Orientation tells it).
#include "imaging/container/iebase.h"

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Whether the decoder recognises a camera in the data from Stream's position by their content (not
// by their length alone, as it names headerless sensor dumps); the position stays. The reader
// takes such dumps all the same: a file named as camera raw is handed to it.
bool IsRAW(platform::TStream& Stream);

// Whether ReadRAWStream would take the data from Stream's position: the decoder recognises a camera
// in them, by content or by their length. The position stays.
bool RAWDecoderTakes(platform::TStream& Stream);

// Reads the raw file starting at Stream's position into Bitmap (with Preview only the parameters:
// RAW_Camera, the size less a border of one pixel, the metadata). Data that are no raw file set
// the abort flag and leave Bitmap as it was. Raises EIEException when the picture's memory cannot
// be had.
void ReadRAWStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool Preview);

void IERegisterRawCodec();

} // namespace imaging
