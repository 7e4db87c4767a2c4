/*
 * Makes the picture of a folder entry in two passes. NewLoader builds a loader that holds the path
 * and the filter text. Execute stores the empty-folder picture while the loader's state is
 * waiting; in any other state it lists the folder and stores the framed collage. Both passes scale
 * their picture to the requested box before StoreImage takes it over. The frame pictures are
 * decoded once and shared between threads, so merging and resampling work on copies of them.
 */
#include "app/thumbnails/folderthumbnail.h"

#include "Common/fileenum.h"
#include "Common/filefilter.h"
#include "app/project/dmproject.h"
#include "app/resources/artwork.h"
#include "app/thumbnails/collagelayout.h"
#include "app/thumbnails/thumbnailtask.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/io/ieio.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/streams.h"

#include <mutex>

namespace app {

std::unique_ptr<imaging::TIEBitmap> LoadPngResource(const QString& ResName) {
    auto bitmap = std::make_unique<imaging::TIEBitmap>();
    const QByteArray png = ArtworkPng(ResName);
    if (png.isEmpty()) return bitmap;
    platform::TMemoryStream stream(std::vector<uint8_t>(png.begin(), png.end()));
    auto io = imaging::TRovodErIO::CreateFromBitmap(bitmap.get());
    io->LoadFromStream(stream);
    return bitmap;
}

namespace {

struct TFolderPictures {
    std::unique_ptr<imaging::TIEBitmap> Mask = LoadPngResource(QStringLiteral("FOLDERMASK"));
    std::unique_ptr<imaging::TIEBitmap> Empty = LoadPngResource(QStringLiteral("FOLDEREMPTY"));
};

const TFolderPictures& FolderPictures() {
    // Made by the first worker that needs them, once; read-only afterwards.
    static const TFolderPictures pictures;
    return pictures;
}

std::unique_ptr<imaging::TIEBitmap> CopyOf(const imaging::TIEBitmap& Source) {
    auto copy = std::make_unique<imaging::TIEBitmap>();
    copy->Assign(const_cast<imaging::TIEBitmap*>(&Source));
    return copy;
}

} // namespace

const imaging::TIEBitmap& FolderMask() { return *FolderPictures().Mask; }
const imaging::TIEBitmap& FolderEmpty() { return *FolderPictures().Empty; }

std::unique_ptr<imaging::TIEBitmap> DrawCollage(const QStringList& Images) {
    const platform::TSize canvasSize{TCollageLayout::CanvasWidth, TCollageLayout::CanvasHeight};
    std::unique_ptr<TCollageLayout> layout = TCollageLayout::GetLayout(Images, canvasSize);
    // This has to come before the test of layout: a stop cuts the list of photos short, and a
    // folder full of photos could then be given the empty-folder picture as its final result.
    if (imaging::TIEDecodeStopScope::StopAsked()) return nullptr;
    if (!layout) return CopyOf(FolderEmpty());
    imaging::TIEBitmap canvas(canvasSize.cx, canvasSize.cy, imaging::TIEPixelFormat::ie24RGB);
    canvas.Fill(0);
    if (!layout->Paint(canvas)) return nullptr;

    const imaging::TIEBitmap& mask = FolderMask();
    auto framed = std::make_unique<imaging::TIEBitmap>(FolderMaskWidth, FolderMaskHeight, imaging::TIEPixelFormat::ie24RGB);
    framed->Fill(0);
    framed->GetAlphaChannel()->Fill(0);
    // The collage goes in first and the mask is merged over it, so that the frame lies on top of
    // the collage's faded border.
    framed->MergeWithAlpha(&canvas, FolderMaskWindow.x(), FolderMaskWindow.y());
    auto maskCopy = CopyOf(mask);
    framed->MergeWithAlpha(maskCopy.get(), 0, 0);
    return framed;
}

std::unique_ptr<TxThumbnailLoader> TImageFolderThumbnail::NewLoader(TxThumbnailTask* Owner) const {
    QString extensions;
    if (FOwner && FOwner->ImageTable()) extensions = FOwner->ImageTable()->FileFilter().Ext();
    return std::make_unique<TImageFolderThumbnailLoader>(Owner, FileName(), extensions);
}

TImageFolderThumbnailLoader::TImageFolderThumbnailLoader(TxThumbnailTask* AOwner, const QString& FileName,
                                                         const QString& Extensions)
    : TxThumbnailLoader(AOwner, FileName), FExtensions(Extensions) {}

TImageFolderThumbnailLoader::~TImageFolderThumbnailLoader() = default;

// FState has to travel with the copy, because Execute chooses its pass by it.
std::unique_ptr<TxThumbnailLoader> TImageFolderThumbnailLoader::MakeCopy() const {
    auto copy = std::make_unique<TImageFolderThumbnailLoader>(FOwner, FFileName, FExtensions);
    copy->FID = FID;
    copy->FState = FState;
    copy->BoxWidth = BoxWidth;
    copy->BoxHeight = BoxHeight;
    return copy;
}

bool TImageFolderThumbnailLoader::Execute() {
    int W = BoxWidth, H = BoxHeight;
    if (FOwner) {
        W = FOwner->Options().Width;
        H = FOwner->Options().Height;
    }
    std::unique_ptr<imaging::TIEBitmap> picture;
    TThumbnailState state;
    if (FState == TThumbnailState::tsWaiting) {
        picture = CopyOf(FolderEmpty());
        state = TThumbnailState::tsLoading;
    } else {
        const common::TFileFilter filter(FExtensions);
        // DrawCollage reads the size of each listed photo before a layout is chosen, so a large
        // folder costs time here even though few photos are drawn; a stop ends that reading early.
        picture = DrawCollage(common::ListFolderFiles(FFileName, &filter, 0));
        // Stopped (the run's stop, through its workers' decode stop): nothing is stored.
        if (!picture) return false;
        state = TThumbnailState::tsLoaded;
    }
    auto proc = imaging::TRovodErProc::CreateFromBitmap(picture.get());
    // The last argument keeps the proportions, unlike the stretch in the collage's DrawImage: the
    // 877 x 709 collage comes out at about 128 x 103 in a box of 128 x 128.
    proc->Resample(W, H, imaging::TResampleFilter::rfBicubic, true);
    StoreImage(std::move(picture), state);
    return true;
}

} // namespace app
