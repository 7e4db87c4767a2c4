#pragma once
// The caption information of an image thumbnail: the file size and pixel size, for photos a line
// with aperture, exposure time and ISO speed, and the date the list sorts and groups by (the Exif
// date when the file has one, else the file's own date). Built on the information task.
#include "app/thumbnails/thumbnailloader.h"
#include "app/thumbnails/thumbnails.h"
#include "platform/rtl/geometry.h"

namespace imaging {
class TIOParamsVals;
}
namespace metadata {
class TExifData;
}

namespace app {

class TImageThumbnailInfo : public TxThumbnailInfo {
public:
    // From the file's metadata.
    TImageThumbnailInfo(const QString& FileName, const metadata::TExifData& Exif);
    // From the image parameters read without decoding the pixels.
    TImageThumbnailInfo(const QString& FileName, const imaging::TIOParamsVals& Params);

    // Line 1: size part; optional line 2 (after a carriage return): exposure part.
    QString ToString() const override { return FStr; }
    platform::TDateTime DateTime() const { return FDateTime; }

private:
    QString FStr;
    platform::TDateTime FDateTime = 0;
};

class TImageInfoLoader : public TxThumbnailInfoLoader {
public:
    using TxThumbnailInfoLoader::TxThumbnailInfoLoader;
    // Information found in an earlier run stays: only a thumbnail without information takes it.
    void CopyToThumbnail(TxThumbnail& Thumb) override;
    // Builds FInfo. A file whose metadata does not parse gets the information of its image
    // parameters instead; this never raises for a damaged file.
    void Execute() override;
};

// The pixel size from a JPEG 2000 file's header box within its first 1024 bytes; 0 x 0 without one.
platform::TSize GetJP2ImageSize(const QString& FileName);

} // namespace app
