// The Exif thumbnail drawn from a picture, and fitted into the standard size.
#include "imaging/container/iebitmap.h"
#include "metadata/exif_data.h"
#include "metadata/exif_helpers.h"
#include "metadata/jpegdraw.h"
#include "metadata/jpegsegments.h"

namespace metadata {

void TExifData::CreateThumbnail(imaging::TIEBitmap* source, int32_t thumbnailWidth, int32_t thumbnailHeight) {
    // No picture means no thumbnail: storing an empty byte list drops the one held so far.
    if (!source || source->IsEmpty()) {
        SetThumbnail({});
        return;
    }
    TExifThumbnail drawn;
    DrawGraphicToJPEG(source, drawn, thumbnailWidth, thumbnailHeight);
    SetThumbnail(drawn.Bytes());
}

void TExifData::StandardizeThumbnail() {
    uint16_t width, height;
    if (!HasThumbnail() || !ThumbnailSize(width, height)) return;
    // One side over the limit is enough. A thumbnail that already fits is left alone, which spares
    // it another lossy JPEG pass.
    if (width > kStandardExifThumbnailWidth || height > kStandardExifThumbnailHeight)
        RedrawThumbnail(kStandardExifThumbnailWidth, kStandardExifThumbnailHeight);
}

bool TExifData::RedrawThumbnail(int32_t maxWidth, int32_t maxHeight) {
    uint16_t width, height;
    if (!ThumbnailSize(width, height)) return false;
    const TExifSize fitted = ScaleToFit(width, height, maxWidth, maxHeight);
    imaging::TIEBitmap picture;
    // Decoding comes before CreateThumbnail, so a thumbnail that cannot be decoded gives false
    // with the old bytes still in place.
    if (!DecodeJPEGImage(ThumbnailData(), picture, fitted.Width, fitted.Height)) return false;
    CreateThumbnail(&picture, maxWidth, maxHeight);
    return true;
}

bool TExifData::ThumbnailSize(uint16_t& width, uint16_t& height) const {
    platform::TMemoryStream stream(ThumbnailData());
    try {
        // A side of zero counts as unreadable, so RedrawThumbnail stops before it would scale by
        // such a size.
        return TryReadJPEGFrameSize(stream, width, height) && width > 0 && height > 0;
    } catch (const platform::Exception&) {
        return false;  // a damaged segment structure
    }
}

} // namespace metadata
