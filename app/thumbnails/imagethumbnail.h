#pragma once
// The thumbnail of an image file and the loader that makes its picture in two passes: a quick
// first pass (the embedded Exif preview or a fast scaled JPEG decode, cropped of black borders and
// scaled without filtering), then, queued again, a final pass decoded properly and resampled with
// a high-quality filter. Small files, files that already fit the box and files that took more than
// 5 s to decode get the final picture at once.
#include "app/thumbnails/thumbnailloader.h"
#include "app/thumbnails/thumbnails.h"
#include "platform/rtl/geometry.h"

namespace app {

class TImageThumbnail : public TxThumbnail {
public:
    using TxThumbnail::TxThumbnail;
    static std::unique_ptr<TxThumbnail> Make(TxThumbnails* Owner, const QString& FileName) {
        return std::make_unique<TImageThumbnail>(Owner, FileName);
    }

    // The date of its information (the Exif date when the file has one); 1.0 while it has none.
    platform::TDateTime GetDate() const override;
    std::unique_ptr<TxThumbnailLoader> NewLoader(TxThumbnailTask* Owner) const override;
    std::unique_ptr<TxThumbnailInfoLoader> NewInfoLoader(TxThumbnailTask* Owner) const override;
};

class TImageThumbnailLoader : public TxThumbnailLoader {
public:
    static constexpr int64_t SlowDecodeMs = 5000;
    using TxThumbnailLoader::TxThumbnailLoader;

    // The box is the run's options (Width x Height); BoxWidth/BoxHeight set it for a loader
    // without run (tests).
    bool Execute() override;
    std::unique_ptr<TxThumbnailLoader> MakeCopy() const override;

    // The full image's pixel size as the decoder reported it.
    platform::TSize OriginalSize() const { return FOriginalSize; }

    int BoxWidth = 128, BoxHeight = 128;

private:
    platform::TSize FOriginalSize;
};

// The final picture of a bitmap without alpha channel: resampled to its size fitted into W x H
// (enlarging allowed) with the Lanczos-3 kernel, as 24-bit RGB.
void MakeFinalThumbnail(imaging::TIEBitmap& Bitmap, int W, int H);

} // namespace app
