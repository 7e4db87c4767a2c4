#pragma once
// Pictures made into small JPEG images (the Exif thumbnail) and JPEG images read back into pictures,
// through the image library's bitmap and JPEG codec.
#include <cstdint>
#include <vector>

namespace imaging {
class TIEBitmap;
}

namespace metadata {

class TExifThumbnail;

// The quality a drawn thumbnail is encoded at (at most this when an oversized one is shrunk).
inline constexpr int32_t kThumbnailJPEGQuality = 90;
// The size a thumbnail is fitted into when it is standardised.
inline constexpr int32_t kStandardExifThumbnailWidth = 160;
inline constexpr int32_t kStandardExifThumbnailHeight = 120;

// Draws Source stretched into a new 24-bit bitmap of the ScaleToFit size (aspect ratio kept, small
// pictures enlarged) and makes Dest's JPEG from it. An empty source (none, or without pixels) draws
// nothing: Dest keeps what it holds. Raises EVeskExifException when the encoder fails.
void DrawGraphicToJPEG(imaging::TIEBitmap* source, TExifThumbnail& dest, int32_t maxWidth, int32_t maxHeight);

// Decodes a thumbnail's JPEG bytes into Picture (24-bit), at the smallest scale of 1/2, 1/4 or 1/8
// that still gives at least wantedWidth x wantedHeight, else at full size. False, with Picture
// emptied, when the bytes do not decode or declare a frame of more than
// imaging::kMaxEmbeddedThumbnailPixels (checked before anything is decoded).
bool DecodeJPEGImage(const std::vector<uint8_t>& bytes, imaging::TIEBitmap& picture, int32_t wantedWidth,
                     int32_t wantedHeight);

} // namespace metadata
