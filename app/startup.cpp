#include "app/startup.h"

#include "Common/messagebus.h"
#include "app/application.h"
#include "app/browse/frfoldertree.h"
#include "app/browse/frimagebrowse.h"
#include "app/cmdline.h"
#include "app/filestore/imagefilestore.h"
#include "app/fmmain.h"
#include "app/framework/cmforms.h"
#include "app/framework/cmlayouts.h"
#include "app/framework/filenotify.h"
#include "app/framework/shelltreenotify.h"
#include "app/imageplugins.h"
#include "app/listview/viewstylecolors.h"
#include "app/project/dmimageproject.h"
#include "app/project/foundationunits.h"
#include "app/project/viewercommandkeys.h"
#include "app/sessionend.h"
#include "app/thumbnails/folderthumbnail.h"
#include "app/thumbnails/thumbnailtask.h"
#include "app/viewer/decodeaside.h"
#include "app/viewer/fmimageview.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/previews/previewdialog.h"
#include "imaging/processing/iebeep.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/crashreport.h"
#include "platform/ui/gettext.h"
#include "platform/ui/singleinstance.h"
#include "platform/ui/style.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

QPointer<QWidget> gMainForm;

// The folder part of a file's path, with "/" at the end. An absolute argument keeps its text: Qt
// would clean "lnk/.." away, and through a link to a folder elsewhere that is another folder.
QString FolderOf(const QString& FileName) {
    if (FileName.startsWith(u'/')) return FileName.left(FileName.lastIndexOf(u'/') + 1);
    return QFileInfo(FileName).absolutePath() + u'/';
}

// Whether the path names anything, and whether that is a file (a link is followed to its target).
bool Exists(const QString& Path, bool* IsFile = nullptr) {
    struct stat st {};
    const bool exists = !Path.isEmpty() && ::stat(platform::EncodeFileName(Path).constData(), &st) == 0;
    if (IsFile) *IsFile = exists && !S_ISDIR(st.st_mode);
    return exists;
}

bool IsExistingFile(const QString& Path) {
    bool isFile = false;
    return Exists(Path, &isFile) && isFile;
}

// Tells the user, once the main window is up, that the start argument is not opened, and logs it.
void ReportArgument(const QString& Problem) {
    qWarning("%s", qUtf8Printable(Problem));
    QMetaObject::invokeMethod(
        qApp,
        [Problem] {
            OpenMessageBox(QMessageBox::Warning, QStringLiteral("StartArgumentProblem"), Problem, ApplicationMainForm());
        },
        Qt::QueuedConnection);
}

// Makes a window of the project's class; the folder window when the project names none.
QWidget* CreateForm(const TFormClass& FormClass) {
    QWidget* form = FormClass ? static_cast<QWidget*>(FormClass(nullptr)) : new TImageMainForm();
    SetApplicationMainForm(form);
    return form;
}

} // namespace

void InitUnits(const QStringList& Arguments, const QString& ExecutablePath) {
    InitFoundationUnits(Arguments, ExecutablePath);
    InitThumbnails();
    FileStoreClass = &TImageFileStore::Make;
    FolderThumbnailClass = &TImageFolderThumbnail::Make;
    RegisterImagePlugins(ExecutablePath);
    imaging::IESetBeep(&QApplication::beep);
    imaging::previews::IEInstallPreviewDialog();
    common::MessageBus();
    ViewStyleColors = GetStyleFillColor();
    TImageBrowseFrame::Register();
    InterfaceManager().RegisterInterfaces();
}

bool FinalizeUnits(bool WaitForDecodes) {
    if (!FinalizeThumbnails(WaitForDecodes)) return false;
    // The viewer's decodes a quit left to end alone.
    if (WaitForDecodes) WaitForDecodesAside();
    else if (DecodesAsideRunning() > 0) return false;
    ReleaseImagePlugins();
    return true;
}

QWidget* ApplicationMainForm() {
    return gMainForm;
}

void SetApplicationMainForm(QWidget* Form) {
    gMainForm = Form;
}

QString StartArgumentProblem(const QString& Argument) {
    const QString quoted = u'"' + Argument + u'"';
    if (!Exists(Argument))
        return platform::GetText(QStringLiteral("%1 cannot be opened: there is no such file or folder.")).arg(quoted);
    return {};
}

bool ProcessViewerCommandLine(const QStringList& Arguments) {
    if (Arguments.isEmpty())
        return false;
    const QString argument = Arguments.first();
    const QString problem = StartArgumentProblem(argument);
    if (!problem.isEmpty()) {
        // The argument names nothing to show: the tree comes back to the folder it showed last
        // (and keeps it stored), or opens the pictures folder, as after a start without one.
        SetStartArguments({});
    }
    TProjectData* project = ProjectData();
    if (IsExistingFile(argument)) {
        if (TViewerCommandKeys* keys = ViewerCommandKeys())
            keys->ViewFile = argument;
        const QString folder = FolderOf(argument);
        project->Load(folder);
        if (project->FFileView) {
            CreateForm(project->FFileView);
            common::MessageBus().Send(TFileNotify::Create(argument, QString()));
        } else {
            CreateForm(project->FFolderView);
            common::MessageBus().Send(TShellTreePathDelay{folder});
        }
        if (!problem.isEmpty())
            ReportArgument(problem);
        return true;
    }
    CreateForm(project->FFolderView);
    common::MessageBus().Send(TShellTreePathDelay{argument});
    // Told once the window has shown its folder: a message in front of it while it loads would
    // hold back its pictures.
    if (!problem.isEmpty())
        ReportArgument(problem);
    return true;
}

void CmdLineReceived(const QStringList& CmdLine) {
    if (CmdLine.isEmpty())
        return;
    const QString argument = CmdLine.first();
    if (const QString problem = StartArgumentProblem(argument); !problem.isEmpty())
        ReportArgument(problem);
    if (IsExistingFile(argument)) {
        const QString folder = FolderOf(argument);
        // A viewer as the main window has no tree that would load the folder for it.
        if (TProjectData* project = ProjectData(); project && !TShellTreeFrame::AnyExists())
            project->Load(folder);
        common::MessageBus().Send(TShellTreePath{folder});
        common::MessageBus().Send(TFileNotify::Create(argument, QString()));
        return;
    }
    common::MessageBus().Send(TShellTreePathDelay{argument});
}

int RunProgram(int Argc, char** Argv) {
    // The sign-in window's embedded browser needs shared GL contexts, set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TApplication application(Argc, Argv);
    CloseWindowsOnTerminate();
    const QStringList arguments = CommandLineArguments(Argc, Argv);
    InitUnits(application.arguments(), QCoreApplication::applicationFilePath());

    if (!platform::TrySetStyle(QStringLiteral("Carbon")))
        qWarning("The style \"Carbon\" could not be set");

    // Before any folder, settings file or database is touched.
    platform::TAppInstances instances(ApplicationId());
    switch (instances.Check(arguments)) {
    case platform::TAppInstances::TCheck::HandedOver:
        FinalizeUnits();
        return 0;
    case platform::TAppInstances::TCheck::NotAnswering:
        // It keeps the settings and the thumbnail cache: a second window cannot start beside it.
        qWarning("Single instance: %s", qPrintable(instances.ErrorString()));
        QMessageBox::warning(nullptr, ApplicationTitle(),
                             platform::GetText(QStringLiteral("%1 is already running, but it does not answer. Wait "
                                                              "until it has ended, or end it, then start %1 again."))
                                 .arg(ApplicationTitle()));
        FinalizeUnits();
        return 1;
    case platform::TAppInstances::TCheck::Failed:
        qWarning("Single instance: %s", qPrintable(instances.ErrorString()));
        break;
    case platform::TAppInstances::TCheck::First:
        break;
    }
    instances.OnCmdLineReceived = CmdLineReceived;
    SetStartArguments(arguments);

    std::unique_ptr<TImageProjectData> project;
    try {
        project = std::make_unique<TImageProjectData>();
    } catch (const std::exception& E) {
        QMessageBox::critical(nullptr, ApplicationTitle(), QString::fromUtf8(E.what()));
        FinalizeUnits();
        return 1;
    }
    project->FFolderView = [](QWidget* Owner) { return new TImageMainForm(Owner); };
    project->FFileView = [](QWidget* Owner) { return new TImageViewForm(Owner); };
    platform::TCrashReporter::Install(project->DataPath());

    if (!ProcessViewerCommandLine(arguments))
        SetApplicationMainForm(new TMainForm());
    ApplicationMainForm()->show();
    const imaging::TIEDecodeStopScope quitting(TerminateAsked);
    const int result = application.exec();
    // The windows go before the project they use.
    delete ApplicationMainForm();
    if (!FinalizeUnits(/*WaitForDecodes=*/false)) {
        // A worker still inside a decode (a thumbnail worker, or a viewer decode the quit left to end
        // alone) would find the library's tables, the plug-ins and the cache connection freed under
        // it: with the settings written, end here as a kill would, which the cache is made to survive.
        project->DesktopIni().Flush();
        std::fflush(nullptr);
        ::_exit(result);
    }
    project.reset();  // every thumbnail run has ended before the cache connection goes
    return result;
}

} // namespace app
