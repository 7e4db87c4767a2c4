#pragma once
// Copies of photos for the sharing dialogs: scaled down or re-encoded into a form the services
// take, written into the process's own temporary folder and deleted when the list is freed. The
// folder is made once per process with mode 0700 and each copy is created exclusively, so no other
// user can put a file or a link where a copy is going to be written.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace app {

class TPreparedPhotos {
public:
    TPreparedPhotos() = default;
    // Deletes the temporary copies (DeleteTemp).
    ~TPreparedPhotos();
    TPreparedPhotos(const TPreparedPhotos&) = delete;
    TPreparedPhotos& operator=(const TPreparedPhotos&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // The path to hand on: a temporary copy, or the user's own file.
    const QString& Strings(int Index) const { return FItems.at(Index).Path; }
    // Whether the path is a temporary copy made for this list (the user's own files never are).
    bool IsTemp(int Index) const { return FItems.at(Index).Temp; }
    QStringList Paths() const;

    void Add(const QString& Path, bool Temp) { FItems.push_back({Path, Temp}); }

    // Why a photo was left out: the picture could not be read (or scaled), its reader refused it for
    // what decoding it would cost (TIOParamsVals::RefusedForCost), or no copy of it could be written
    // into the temporary folder.
    enum class TLeftOutReason { Unreadable, TooCostly, NotWritten };
    struct TLeftOut {
        QString Photo;  // the user's file, as it was given
        TLeftOutReason Reason;
    };
    // The photos that were not prepared, in their order.
    const std::vector<TLeftOut>& LeftOut() const { return FLeftOut; }
    void AddLeftOut(const QString& Photo, TLeftOutReason Reason) { FLeftOut.push_back({Photo, Reason}); }
    // Deletes every temporary copy of the list (files only, silently); the user's own files are
    // never touched. The entries stay, no longer marked temporary.
    void DeleteTemp();

private:
    struct TItem {
        QString Path;
        bool Temp;
    };
    std::vector<TItem> FItems;
    std::vector<TLeftOut> FLeftOut;
};

// Prepares the photos in order; a photo that cannot be read or written is left out, and noted with
// why in LeftOut(). Any failure of one photo leaves out that photo alone, and never leaves a copy or a
// reserved name of it behind.
//  - Copies show the photo upright (its Exif or TIFF orientation applied) and carry no orientation,
//    and keep the colour profile their pixels are in where their format holds one; a photo whose
//    profile is of CMYK or grey samples is copied in sRGB, taken there through it (ReadInColours).
//  - Size < 0: JPEG, PNG and GIF files whose content is of that format are handed on as they are
//    (HoldsFormatOfItsName); any other photo is decoded and written as a temporary ".png" (when it
//    has an alpha channel) or ".jpg" copy. A file that is gone or cannot be read is left out.
//  - Size >= 0: every photo is copied, scaled to fit within Size x Size (smaller ones are not
//    enlarged) and within what its format holds (WithinFormatLimits), in its own format, or as ".jpg"
//    when that format cannot be written. An animated GIF is copied as the Resize tool copies it
//    (WriteScaledCopy): every frame, its timing and the loop.
// Copies keep the photo's name, with a counter before the extension when a copy of that name
// exists already ("photo.jpg", "photo0.jpg", ...).
std::unique_ptr<TPreparedPhotos> PreparePhotos(const QStringList& Photos, int Size);

// The process's private temporary folder, with a trailing "/": made on first use in the system
// temporary folder under an unpredictable name with mode 0700, removed at exit when it is empty.
// Empty when it cannot be made.
QString PreparedPhotosFolder();

} // namespace app
