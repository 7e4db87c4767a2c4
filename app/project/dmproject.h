#pragma once
// The project data module: the program's one non-visual hub. It owns the per-user data folder,
// the settings store on "desktop.xml", the file list of the folder being shown, the file options
// and extension filters, the timer service, the shared glow-button appearance and the connection to
// the thumbnail cache "xThumbnails.sqb", and names the window classes for the folder window and the
// viewer. One module exists at a time; while it lives it is the process-wide module that every
// window reaches through ProjectData(), and its timer service is Timers().
//
// The data folder is $XDG_DATA_HOME (QStandardPaths::GenericDataLocation) + "/Brindleworks/" +
// the application identifier (QCoreApplication::applicationName()), mode 0700.
//
// A damaged "desktop.xml" or "xThumbnails.sqb" never stops the module from being made: the
// settings store keeps a damaged file aside on its first flush, and a cache database found damaged
// (at start or later) is renamed aside and made anew (see thumbnailcache.h).
// Other failures (the folder cannot be made, the database is locked by another process) raise.
#include "Common/filefilter.h"
#include "Common/filelist.h"
#include "Common/timers.h"
#include "Common/xmlini.h"
#include "app/framework/glowbutton.h"
#include "app/project/thumbnailcache.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace app {

class TCommonForm;
class TViewerCommandKeys;

// The thumbnail engine reaches the cache table and the filter through this.
class IImageTable {
public:
    virtual ~IImageTable() = default;
    // The current table name: "images" + the thumbnail height; empty before the first CreateTable.
    virtual QString GetImageTable() const = 0;
    // Makes "images" + ThumbSize current and creates that table and its unique index when missing.
    virtual void CreateTable(int ThumbSize) = 0;
    virtual const common::TFileFilter& FileFilter() const = 0;
};

// How folders are enumerated into the project's file list.
struct TFileOptions {
    explicit TFileOptions(const QString& Extensions) : FFilter(Extensions) {}
    common::TFileFilter FFilter;
    bool ShowFolders = true;  // the browse page toggles it
};

// Makes a window of a given class, owned by Owner.
using TFormClass = std::function<TCommonForm*(QWidget* Owner)>;

class TProjectData : public IImageTable {
public:
    // Runs the whole creation: the data folder, "desktop.xml", the file list, options and filter
    // built from Extensions (";"-separated), the timer service (on Clock; none: the main thread's
    // event loop), the command keys, the clipboard format, the button appearance and the thumbnail
    // cache. ThumbnailRatio is the width-to-height ratio of thumbnail cells.
    TProjectData(const QString& Extensions, double ThumbnailRatio,
                 std::shared_ptr<common::TTimerClock> Clock = nullptr);
    ~TProjectData() override;
    TProjectData(const TProjectData&) = delete;
    TProjectData& operator=(const TProjectData&) = delete;

    // The ";"-separated list of the extensions the program shows.
    const QString& FileExtensions() const { return FExtensions; }

    // Clears the file list and enumerates the folder into it with the options' filter; its
    // sub-folders (ending with "/") too when ShowFolders. Used for a folder chosen in the tree.
    void LoadItem(const QString& Folder);
    // The same for a folder path (a trailing "/" is added), always without sub-folders, in the
    // order of FolderFiles.
    void Load(const QString& Folder);
    // The files of a folder path with the options' filter, without sub-folders, in the order of the
    // names ignoring letter case: no browse page orders such a list (a viewer started with a file goes
    // through it as it stands), and a directory's own order means nothing. The list is not touched.
    QStringList FolderFiles(const QString& Folder) const;

    // Gives the glow buttons that belong to Owner the shared appearance.
    void SetButtonAppearance(QWidget& Owner) const;

    QString GetImageTable() const override { return FImageTable; }
    void CreateTable(int ThumbSize) override;
    const common::TFileFilter& FileFilter() const override { return FFileFilter; }

    const QString& DataPath() const { return FDataPath; }  // with a trailing "/"
    common::IXMLIni& DesktopIni() const { return *FDesktopIni; }
    const common::IXMLIniPtr& DesktopIniPtr() const { return FDesktopIni; }
    common::TFileList& Files() { return FFiles; }
    TFileOptions& FileOptions() { return FFileOptions; }
    common::ITimers& Timers() { return *FTimers; }
    const TGlowButtonAppearance& ButtonAppearance() const { return FButtonAppearance; }
    double ThumbnailRatio() const { return FThumbnailRatio; }
    // The name under which the program's own data goes to the clipboard.
    const QString& ClipboardFormat() const { return FClipboardFormat; }
    TThumbnailCache& ThumbnailDatabase() const { return *FThumbnailDatabase; }

    // The viewer window class and the folder window class; the program's start-up fills them.
    TFormClass FFileView;
    TFormClass FFolderView;

private:
    QString FExtensions;
    double FThumbnailRatio;
    QString FDataPath;
    common::IXMLIniPtr FDesktopIni;
    TFileOptions FFileOptions;
    common::TFileList FFiles;
    common::TFileFilter FFileFilter;
    std::unique_ptr<common::TTimers> FTimers;
    QString FClipboardFormat;
    TGlowButtonAppearance FButtonAppearance;
    std::unique_ptr<TThumbnailCache> FThumbnailDatabase;
    QString FImageTable;
};

// The process-wide module; nullptr when none exists.
TProjectData* ProjectData();
// The module's timer service; nullptr when no module exists.
common::ITimers* Timers();
// The module's thumbnail cache connection; nullptr when no module exists.
TThumbnailCache* ThumbnailDatabase();
// The program's command keys (made and freed by the module); nullptr when no module exists.
TViewerCommandKeys* ViewerCommandKeys();

// The per-user data folder for an application identifier, with a trailing "/"; not created.
QString DataFolderFor(const QString& ApplicationId);

} // namespace app
