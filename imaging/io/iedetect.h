#pragma once
// Telling an image's format from its first bytes, optionally reconciled with the file name's
// extension (its registry row, ieformats.h).
//
// The few signatures of the library's own stream headers and of BMP, GIF and PCX are tested here;
// every other format is recognised by the content test of its codec (iecodecs.h), a format whose
// codec is not part of the library is never recognised. The tests are asked in a fixed order, so
// which format wins for data that several tests accept does not depend on the order in which the
// codecs register:
//   HD Photo, TIFF, PNG (more than 8 bytes), DICOM, icon, cursor, Targa, PBM/PGM/PPM, JPEG 2000,
//   J2K code stream, AVI (tested here), DCX, WMF, EMF, Photoshop, the view's vector-object, layer
//   and layer-and-object files; then the JPEG test; then the content tests of plug-in rows of the
//   registry in list order; camera raw last.
// A TIFF container that looks like a camera-raw file (IsTIFFRAW) is left to the camera-raw test at
// the end when the raw decoder takes it, and is a TIFF otherwise. The camera-raw test goes by
// content: a file the raw decoder would name by its length alone is not camera raw here. The JPEG
// test looks for the start marker FF D8 FF at one of the first 150 positions.
#include <cstdint>
#include <string>

namespace platform {
class TStream;
}

namespace imaging {

// The file type of the data at the stream's position, 0 when nothing matches. The position is the
// same afterwards. Never raises.
int32_t IEDetectStreamFormat(platform::TStream& Stream);

// The file type of a file by content, reconciled with its extension's registry row: a plug-in
// row's type wins over the content; a TIFF with a camera-raw extension is camera raw; with
// VerifyExtension, a content type that disagrees with the extension's row gives 0 (an icon and a
// cursor count as agreeing). 0 for an empty name or a file that is missing or cannot be read.
// Never raises.
int32_t IEDetectFileFormat(const std::string& FileName, bool VerifyExtension);

// Whether the file name's extension belongs to a readable format; the video extensions answer
// IncludeMedia.
bool IEIsKnownFileExt(const std::string& FileName, bool IncludeMedia);

// "RIFF" at the position and "AVI " 8 bytes further; the position is restored.
bool IEIsAVIStream(platform::TStream& Stream);

} // namespace imaging
