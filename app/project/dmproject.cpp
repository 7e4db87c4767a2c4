/*
 * Builds and tears down the process-wide project module and lists folders for it. The constructor
 * publishes itself in gProjectData, prepares the private data folder, then opens the settings and
 * the thumbnail cache inside it. The free functions at the end read that pointer and give nullptr
 * while it is unset. Both ways of loading a folder clear the shared file list first; Load takes
 * its names from FolderFiles, which collects and sorts them in a list of its own.
 */
#include "app/project/dmproject.h"

#include "Common/cmdkeys.h"
#include "Common/fileenum.h"
#include "Common/fileutils.h"
#include "Common/sqlitedb.h"
#include "app/project/thumbnailcache.h"
#include "app/project/viewercommandkeys.h"
#include "platform/rtl/exception.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QWidget>

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

TProjectData* gProjectData = nullptr;

constexpr char kVendorFolder[] = "Brindleworks";

// Makes the folder with every missing parent; the program's own folders are for this user only.
// A folder that belongs to someone else (possible when the data folder falls back to the shared
// temporary folder) is refused rather than written into.
void MakePrivateFolder(const QString& Folder) {
    const std::string path = QFile::encodeName(Folder).toStdString();
    // mkpath also succeeds when the folder already exists, so owner and mode are checked
    // separately below.
    if (!QDir().mkpath(Folder)) throw platform::Exception("Cannot create the data folder \"" + path + "\"");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw platform::Exception("The data folder \"" + path + "\" is not a folder of this user");
    // The mask takes in the set-id and sticky bits too, so a folder with mode 0755 or 01700 is
    // brought back to exactly 0700.
    if ((st.st_mode & 07777) != S_IRWXU && ::chmod(path.c_str(), S_IRWXU) != 0)
        throw platform::Exception("Cannot protect the data folder \"" + path + "\": " +
                                  platform::SystemErrorMessage(errno));
}

} // namespace

QString DataFolderFor(const QString& ApplicationId) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = common::GetTempFolder();
    // cleanPath drops a trailing slash and the next call puts one back, so the base
    // "/home/u/.local/share" and application "view" give
    // "/home/u/.local/share/Brindleworks/view/".
    return common::IncludeTrailingSlash(QDir::cleanPath(base)) + QLatin1String(kVendorFolder) + QLatin1Char('/') +
           ApplicationId + QLatin1Char('/');
}

// FFileOptions and FFileFilter each build a filter from the same extensions: folder listing uses
// the first, FileFilter() returns the second.
TProjectData::TProjectData(const QString& Extensions, double ThumbnailRatio,
                           std::shared_ptr<common::TTimerClock> Clock)
    : FExtensions(Extensions), FThumbnailRatio(ThumbnailRatio), FFileOptions(Extensions), FFileFilter(Extensions) {
    const QString appId = QCoreApplication::applicationName();
    gProjectData = this;
    try {
        FDataPath = DataFolderFor(appId);
        // Cuts the identifier and its slash off the end: for "view" five characters go, leaving
        // the path up to "Brindleworks/". The parent is secured first, then the folder in it.
        const QString vendor = FDataPath.left(FDataPath.size() - appId.size() - 1);
        MakePrivateFolder(vendor);
        MakePrivateFolder(FDataPath);

        // A missing file gives an empty store; a damaged one is kept aside on the first flush.
        FDesktopIni = std::make_shared<common::TXMLIni>(FDataPath + QStringLiteral("desktop.xml"));
        FTimers = std::make_unique<common::TTimers>(std::move(Clock));
        common::CommandKeys = std::make_unique<TViewerCommandKeys>();
        // The program's own data on the clipboard travels under a name made of its identifier.
        FClipboardFormat = QStringLiteral("application/x-") + appId.toLower();
        FButtonAppearance = TGlowButtonAppearance::Default();
        FThumbnailDatabase = OpenThumbnailCache(FDataPath + QStringLiteral("xThumbnails.sqb"));
    } catch (...) {
        // A constructor that throws never reaches the destructor, so the two globals are undone
        // here; members already built are destroyed by the language.
        gProjectData = nullptr;
        common::CommandKeys.reset();
        throw;
    }
}

TProjectData::~TProjectData() {
    // Only the module that is currently published clears the globals, so an older one going away
    // leaves a newer one's pointer and keys in place.
    if (gProjectData == this) {
        gProjectData = nullptr;
        common::CommandKeys.reset();
    }
    FTimers.reset();
    FFiles.Clear();
    FThumbnailDatabase.reset();
}

void TProjectData::LoadItem(const QString& Folder) {
    FFiles.Clear();
    // The flag decides whether sub-folders are listed as well; 0 asks for files only.
    auto client = std::make_shared<common::TFileListEnum>(FFiles, FFileOptions.ShowFolders ? common::feoFolders : 0);
    common::CreateFileEnum(client, &FFileOptions.FFilter)->EnumFiles(Folder);
}

void TProjectData::Load(const QString& Folder) {
    FFiles.Clear();
    for (const QString& name : FolderFiles(Folder)) FFiles.Add(name);
}

QStringList TProjectData::FolderFiles(const QString& Folder) const {
    common::TFileList found;
    auto client = std::make_shared<common::TFileListEnum>(found, 0);
    common::CreateFileEnum(client, &FFileOptions.FFilter)->EnumFiles(common::IncludeTrailingSlash(Folder));
    QStringList names;
    names.reserve(found.Count());
    for (int i = 0; i < found.Count(); ++i) names << found.GetPath(i);
    std::stable_sort(names.begin(), names.end(), [](const QString& A, const QString& B) {
        const int order = A.compare(B, Qt::CaseInsensitive);
        // Names that differ only in case fall back to an exact comparison, so "A.jpg" always comes
        // before "a.jpg" whatever order the directory gave.
        return order != 0 ? order < 0 : A < B;
    });
    return names;
}

void TProjectData::SetButtonAppearance(QWidget& Owner) const { FButtonAppearance.ApplyToOwned(Owner); }

void TProjectData::CreateTable(int ThumbSize) {
    // Must match the name the cache builds from the same number: 120 gives "images120" in both
    // places.
    FImageTable = QStringLiteral("images%1").arg(ThumbSize);
    FThumbnailDatabase->CreateImageTable(ThumbSize);
}

TProjectData* ProjectData() { return gProjectData; }

common::ITimers* Timers() { return gProjectData ? &gProjectData->Timers() : nullptr; }

TThumbnailCache* ThumbnailDatabase() { return gProjectData ? &gProjectData->ThumbnailDatabase() : nullptr; }

TViewerCommandKeys* ViewerCommandKeys() {
    // CommandKeys is held through its base type, so the cast gives nullptr if it holds another
    // kind of key holder.
    return gProjectData ? dynamic_cast<TViewerCommandKeys*>(common::CommandKeys.get()) : nullptr;
}

} // namespace app
