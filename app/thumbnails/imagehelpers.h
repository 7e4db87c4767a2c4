#pragma once
// Image routines shared by the viewer, the project data, the sharing services and the thumbnail
// information: load an image scaled down to a maximum size, save such a scaled copy (as JPEG when
// the wanted format cannot be written), read Exif date-time text, and the ".thm" camera thumbnail
// extension taught to the image library as JPEG.
#include "platform/rtl/datetime.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace imaging {
class TIEBitmap;
class TIOParamsVals;
class TRovodErIO;
}

namespace app {

// Reader settings that turn a picture upright as it is read, by its Exif (JPEG) or TIFF orientation,
// as a copy shows it: a copy is written without the tag.
void ReadUpright(imaging::TIOParamsVals& Params);

// Reads FileName upright (ReadUpright) into Bitmap, in full or, with MaxSize >= 0, at the smallest
// JPEG scale that still covers MaxSize (fast DCT); the reader returned tells how the read went, and
// Loaded (when given) what its LoadFromFile returned. A picture whose colour profile is of CMYK or
// grey samples comes out in sRGB, taken there through its profile (which then counts as applied:
// PixelsProfile gives none): a copy holds RGB samples, which such a profile does not describe, and
// without it the copy would show other colours. Pixels the profile cannot be applied to stay as the
// reader gave them.
std::unique_ptr<imaging::TRovodErIO> ReadInColours(const QString& FileName, imaging::TIEBitmap& Bitmap, int MaxSize = -1,
                                                   bool* Loaded = nullptr);

// The image as ReadInColours reads it for MaxSize, then, when a side is above MaxSize, resampled into
// MaxSize x MaxSize keeping its proportions (Lanczos-3; a side of one pixel stays one pixel).
// A file whose read ended early gives what was read (blank where nothing was), scaled the same way;
// one that does not decode at all gives what the reader left (possibly an empty bitmap).
// With Profile, it receives the colour profile the pixels are in (PixelsProfile); with RefusedForCost,
// whether the reader refused the picture for what decoding it would cost (TIOParamsVals::RefusedForCost).
std::unique_ptr<imaging::TIEBitmap> LoadImageScaled(const QString& FileName, int MaxSize,
                                                    std::vector<uint8_t>* Profile = nullptr,
                                                    bool* RefusedForCost = nullptr);

// The bytes of the colour profile a read left in Params while the pixels are still in its colours;
// empty when the picture had none or its reading converted the pixels through it.
std::vector<uint8_t> PixelsProfile(imaging::TIOParamsVals& Params);

// Whether the file is there, can be read, and holds a picture of the format its extension names,
// by the image library's content test of its first bytes (nothing is decoded).
bool HoldsFormatOfItsName(const QString& FileName);

// Writes the bitmap in the format of FileName's extension; false when it could not be written.
// Profile (PixelsProfile of the picture's source) goes into the file where its format holds one, so
// that its pixels keep their colours (carriedprofile.h).
bool SaveImageToFile(imaging::TIEBitmap& Bitmap, const QString& FileName, std::span<const uint8_t> Profile = {});

// Writes the bitmap to DestFile in the format of its extension; when that fails, DestFile's
// extension becomes ".jpg" and it is written as JPEG. True when a copy was written. Profile as
// for SaveImageToFile.
bool SaveImageOrJpeg(imaging::TIEBitmap& Bitmap, QString& DestFile, std::span<const uint8_t> Profile = {});

// SaveImageOrJpeg of LoadImageScaled(SourceFile, MaxSize), with its colour profile.
bool SaveImageScaled(const QString& SourceFile, int MaxSize, QString& DestFile);

// "YYYY:MM:DD HH:MM:SS" (blanks around ignored; the time may be missing or lack its seconds) as a
// date-time; 0 for any other text or a date that does not exist.
platform::TDateTime ExifStrToDateTime(const QString& Text);

// Whether the extension is one of JPEG 2000's (jp2, j2k, jpc, j2c; any case): such files are taken
// as JPEG 2000 without reading them.
bool HasJpeg2000Ext(const QString& FileName);

// Adds "thm" to the extensions of the registry's JPEG row (once).
void RegisterThmExtension();

} // namespace app
