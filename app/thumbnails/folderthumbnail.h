#pragma once
// The thumbnail of a folder entry: first the empty-folder picture at once, then, on the final
// pass, a collage of up to four of the folder's photos in the folder frame. Folders have no
// caption information.
#include "app/thumbnails/thumbnailloader.h"
#include "app/thumbnails/thumbnails.h"

namespace app {

class TImageFolderThumbnail : public TxThumbnail {
public:
    using TxThumbnail::TxThumbnail;
    static std::unique_ptr<TxThumbnail> Make(TxThumbnails* Owner, const QString& FileName) {
        return std::make_unique<TImageFolderThumbnail>(Owner, FileName);
    }
    std::unique_ptr<TxThumbnailLoader> NewLoader(TxThumbnailTask* Owner) const override;
};

class TImageFolderThumbnailLoader : public TxThumbnailLoader {
public:
    // Extensions is the image table's filter text, copied on the main thread: the worker reads the
    // folder with it and never touches the collection.
    TImageFolderThumbnailLoader(TxThumbnailTask* AOwner, const QString& FileName, const QString& Extensions);
    ~TImageFolderThumbnailLoader() override;
    bool Execute() override;
    std::unique_ptr<TxThumbnailLoader> MakeCopy() const override;

    int BoxWidth = 128, BoxHeight = 128;  // without a run (tests)

private:
    QString FExtensions;
};

// The folder pictures, decoded from the program's PNG artwork; shared, never changed.
const imaging::TIEBitmap& FolderMask();
const imaging::TIEBitmap& FolderEmpty();
// A new bitmap decoded from the program's PNG picture of that name (empty for an unknown name).
std::unique_ptr<imaging::TIEBitmap> LoadPngResource(const QString& ResName);

// The folder collage of these photos framed by the folder mask (877 x 709 with alpha), or a copy
// of the empty folder when no layout fits them; nullptr when a stop was asked of this thread's
// reads while it was made (TCollageLayout::Paint).
std::unique_ptr<imaging::TIEBitmap> DrawCollage(const QStringList& Images);

} // namespace app
