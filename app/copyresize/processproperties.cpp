/*
 * Holds the choices of one run in three sections, rename, new folder and resize, and derives names
 * and the destination from them. LoadParams comes first, as it overwrites the size and may
 * overwrite the folder name; the user's edits follow, and SetDestination comes last because it
 * reads the finished new-folder section. The property tables are static, built at the first call
 * and shared by all objects of a class.
 */
#include "app/copyresize/processproperties.h"

#include "Common/fileutils.h"
#include "Common/texttemplate.h"
#include "app/copyresize/renametemplate.h"
#include "app/copyresize/scaledcopy.h"
#include "app/thumbnails/imagehelpers.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/gettext.h"

namespace app {

const common::TPropertyTable& TImageRenameSlice::Properties() const {
    static const common::TPropertyTable table =
        common::TPropertyTable::Of<TImageRenameSlice>().Add("Template", &TImageRenameSlice::FTemplate);
    return table;
}

// Joined, the defaults read "[Name] - [Date:YYYY-MM-DD-hh-mm] ([Counter])". Separators belong to
// the later slices, so emptying a slice removes its separator as well.
TImageRenameProperties::TImageRenameProperties() {
    GetSlice(0).FTemplate = QStringLiteral("[Name]");
    GetSlice(1).FTemplate = QStringLiteral(" - [Date:YYYY-MM-DD-hh-mm]");
    GetSlice(2).FTemplate = QStringLiteral(" ([Counter])");
}

const common::TPropertyTable& TImageRenameProperties::Properties() const {
    static const common::TPropertyTable table = common::TPropertyTable::Of<TImageRenameProperties>()
                                                    .Add<bool>("Active", &TImageRenameProperties::FActive)
                                                    .Add("ExampleFileName", &TImageRenameProperties::FExampleFileName);
    return table;
}

// Index 3 on the initial three slices appends one empty slice. A negative index gives slice 0,
// which exists because the constructor makes it and nothing here removes slices. Each slice is a
// separate heap object, so a pointer to one, such as a slice frame keeps, survives growth of the
// list.
TImageRenameSlice& TImageRenameProperties::GetSlice(int Index) {
    while (int(FSlices.size()) <= Index) FSlices.push_back(std::make_unique<TImageRenameSlice>());
    return *FSlices[size_t(std::max(Index, 0))];
}

QString TImageRenameProperties::Template() const {
    QString result;
    for (const auto& slice : FSlices) result += slice->FTemplate;
    return result;
}

// Uses the file's own date, looked up at each call, with the template shared by the whole run.
QString TImageRenameProperties::GetFileName(const QString& FileName, int FileIndex) const {
    return RenamedFileName(Template(), FileName, ImageDate(FileName), FileIndex);
}

TImageNewFolderProperties::TImageNewFolderProperties() : FFolder(platform::GetText(QStringLiteral("New Folder"))) {}

const common::TPropertyTable& TImageNewFolderProperties::Properties() const {
    static const common::TPropertyTable table = common::TPropertyTable::Of<TImageNewFolderProperties>()
                                                    .Add<bool>("Active", &TImageNewFolderProperties::FActive)
                                                    .Add("Folder", &TImageNewFolderProperties::FFolder);
    return table;
}

const common::TPropertyTable& TImageResizeProperties::Properties() const {
    static const common::TPropertyTable table =
        common::TPropertyTable::Of<TImageResizeProperties>()
            .Add<bool>("Active", &TImageResizeProperties::FActive)
            .Add("MaintainAspectRatio", &TImageResizeProperties::FMaintainAspectRatio);
    return table;
}

// Discards a size or proportion choice made earlier, so it has to run before the user's edits are
// stored.
void TImageResizeProperties::SetOriginalSize(platform::TSize Value) {
    FOriginalSize = Value;
    FSize = Value;
    FMaintainAspectRatio = true;
}

bool TImageResizeProperties::ResizeTo(const QString& FileName, const QString& Destination) const {
    // A local copy is passed on, so the caller's name stays as it was and a change made to the
    // copy is not reported back.
    QString target = Destination;
    const TScaledCopyResult result = WriteScaledCopy(FileName, FSize, target);
    // A copy made from only part of the source still counts as written; every other result gives
    // false.
    return result == TScaledCopyResult::Written || result == TScaledCopyResult::WrittenFromPart;
}

// The sections are created here and not replaced later, so references from Rename(), NewFolder()
// and Resize() hold for the life of the object.
TImageProcessProperties::TImageProcessProperties()
    : FRename(std::make_unique<TImageRenameProperties>()),
      FNewFolder(std::make_unique<TImageNewFolderProperties>()),
      FResize(std::make_unique<TImageResizeProperties>()) {}

const common::TPropertyTable& TImageProcessProperties::Properties() const {
    static const common::TPropertyTable table = common::TPropertyTable::Of<TImageProcessProperties>()
                                                    .AddObject("Rename", &TImageProcessProperties::FRename)
                                                    .AddObject("NewFolder", &TImageProcessProperties::FNewFolder)
                                                    .AddObject("Resize", &TImageProcessProperties::FResize);
    return table;
}

void TImageProcessProperties::LoadParams(const QString& FileName) {
    // Set before the file is read, so even a file that is no picture serves as the naming example.
    FRename->SetExampleFileName(FileName);
    // Declared before io, which is given its address, and therefore destroyed after it.
    imaging::TIEBitmap bitmap;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    io->ParamsFromFile(platform::EncodeFileNameStd(FileName));
    const imaging::TIOParamsVals& p = io->Params();
    // File type 0 ends the loading: both sizes and the default folder name stay as they were.
    if (p.FileType == 0) return;
    FResize->SetOriginalSize({p.Width, p.Height});
    if (!p.EXIF_HasEXIFData) return;
    const platform::TDateTime date = ExifStrToDateTime(QString::fromStdString(p.EXIF_DateTime));
    // An Exif date of "2024:05:01 10:30:00" names the folder "2024-05-01"; a date of 0 keeps the
    // name already there.
    if (date != 0) FNewFolder->SetFolder(FormatImageDate(QStringLiteral("YYYY-MM-DD"), date));
}

// Each call starts from Value, not from the stored destination, so a repeated call does not nest
// the folder twice. Ticking or renaming the folder afterwards has no effect until the next call.
void TImageProcessProperties::SetDestination(const QString& Value) {
    if (!FNewFolder->Active()) return TCustomProperties::SetDestination(Value);
    // The folder's name is one level below Value, whatever was typed for it.
    TCustomProperties::SetDestination(common::IncludeTrailingSlash(Value) +
                                      common::SafeFileNameComponent(FNewFolder->Folder()));
}

} // namespace app
