#include "app/copyresize/filetasks.h"

#include "Common/messagebus.h"
#include "app/copyresize/copyprogress.h"
#include "app/copyresize/processproperties.h"
#include "app/copyresize/scaledcopy.h"
#include "imaging/container/iedecodestop.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/tasks/task.h"
#include "platform/ui/gettext.h"
#include "platform/ui/shellops.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

#include <sys/stat.h>

namespace app {

TCustomTask::TCustomTask(const QStringList& Files, TCustomProperties& Prop) : FFiles(Files), FProperties(Prop) {}

void TCustomTask::Notify(const TFileTaskMessage& Message) const {
    if (FNotify) return FNotify(Message);
    std::visit([](const auto& m) { common::MessageBus().Send(m); }, Message);
}

int RunProgressStep(int FileIndex, int Files, double Done, int Total) {
    if (Files <= 0) return 0;
    const double file = Total > 0 ? std::clamp(Done / Total, 0.0, 1.0) : 0.0;
    return int(std::clamp((std::clamp(FileIndex, 0, Files) + file) / Files, 0.0, 1.0) * kRunProgressSteps);
}

void TCustomTask::ReportPictures(double Done, int Total) {
    const int step = RunProgressStep(FFileIndex, int(FFiles.size()), Done, Total);
    if (step == FStepReported) return;
    FStepReported = step;
    Notify(TTaskProgressPicture{Done, Total});
}

bool TCustomTask::Execute() {
    Notify(TTaskProgressInit{int(FFiles.size())});
    for (FFileIndex = 0; FFileIndex < FFiles.size(); ++FFileIndex) {
        if (FStop) return false;
        Notify(TTaskProgressFile{FFiles[FFileIndex]});
        FStepReported = RunProgressStep(FFileIndex, int(FFiles.size()), 0, 1);
        if (ProcessFile(FFiles[FFileIndex]) == StepStop) return false;
    }
    return !FStop;  // a stop asked during the last file gave it up
}

TImageProcessTask::TImageProcessTask(const QStringList& Files, TImageProcessProperties& Prop, TFilePlacement Placement)
    : TCustomTask(Files, Prop), FPlacement(Placement) {}

TImageProcessProperties& TImageProcessTask::Options() const { return static_cast<TImageProcessProperties&>(FProperties); }

namespace {

bool SameFile(const QString& A, const QString& B) {
    struct stat a {}, b {};
    return ::stat(platform::EncodeFileName(B).constData(), &b) == 0 &&
           ::stat(platform::EncodeFileName(A).constData(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsFolder(const QByteArray& Path) {
    struct stat st {};
    return ::stat(Path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the folder Path (the bytes of its name) and every missing folder above it; true when it is
// a folder now. Only folders that are missing are made: a name that is no UTF-8 is the folder of
// those bytes, never a look-alike beside it.
bool MakeFolders(const QByteArray& Path) {
    if (IsFolder(Path)) return true;
    const qsizetype slash = Path.lastIndexOf('/');
    if (slash > 0 && !MakeFolders(Path.left(slash))) return false;
    return ::mkdir(Path.constData(), 0777) == 0 || (errno == EEXIST && IsFolder(Path));
}

} // namespace

QString ImageProcessTarget(const TImageProcessProperties& Options, const QString& FileName, int FileIndex) {
    const QString name = Options.Rename().Active() ? Options.Rename().GetFileName(FileName, FileIndex)
                                                   : QFileInfo(FileName).fileName();
    return Options.Destination() + name;
}

int CountReplacedOriginals(const QStringList& Files, const TImageProcessProperties& Options, TFilePlacement Placement) {
    // The copy commands never write over the picture itself, and nothing is scaled without a resize.
    if (Placement == TFilePlacement::Copy || !Options.Resize().Active()) return 0;
    int count = 0;
    for (int i = 0; i < Files.size(); ++i)
        if (SameFile(Files[i], ImageProcessTarget(Options, Files[i], i)) && NeedsScaling(Files[i], Options.Resize().Size()))
            ++count;
    return count;
}

uint8_t TImageProcessTask::ProcessFile(const QString& FileName) {
    TImageProcessProperties& options = Options();
    QString target = ImageProcessTarget(options, FileName, FFileIndex);
    uint8_t result = StepDone;
    const QString folder = QFileInfo(target).absolutePath();  // text only: the name's bytes go to the system
    if (const QByteArray bytes = platform::EncodeFileName(folder); !IsFolder(bytes)) {
        // This file cannot be placed; the others may be (the run names it in its warning).
        if (!MakeFolders(bytes)) {
            Fail(FileName, platform::GetText(QStringLiteral("The folder \"%1\" cannot be made")).arg(folder));
            Notify(TShellTreeRefresh{});
            return StepDone;
        }
        result = 1;
    }
    // The copy commands leave the picture itself alone: scaling it in place is the rename and resize
    // commands'.
    const bool itself = SameFile(FileName, target);
    if (itself && FPlacement == TFilePlacement::Copy) {
        Fail(FileName, platform::GetText(QStringLiteral("The source and the destination are the same")));
    } else {
        TScaledCopyResult scaled = TScaledCopyResult::NotNeeded;
        // A picture that cannot be scaled (unreadable, or its copy cannot be written or hold its
        // metadata) fails alone: nothing is placed for it, its target is left as it was, and the run
        // goes on with the next file.
        // A stop (the copy window's Cancel) reaches the copy's reads, its loop over pictures and its
        // scaling: the copy is given up, nothing is written, and that is no failure of the file. The
        // copy reports its pictures as it goes, so that the run's bar moves through a long file.
        bool failed = false;
        try {
            const imaging::TIEDecodeStopScope stop([this] { return Stopped(); });
            const TCopyProgressScope progress([this](double Done, int32_t Total) { ReportPictures(Done, Total); });
            if (options.Resize().Active()) scaled = WriteScaledCopy(FileName, options.Resize().Size(), target);
        } catch (const std::bad_alloc&) {
            failed = true;
            Fail(FileName, platform::GetText(QStringLiteral("Not enough memory to scale the picture")));
        } catch (const std::exception& e) {
            failed = true;
            if (!Stopped()) Fail(FileName, QString::fromUtf8(e.what()));
        }
        if (failed) {
            // named in the run's failures already
        } else if (scaled == TScaledCopyResult::TargetTaken) {
            Fail(FileName, platform::GetText(QStringLiteral("A file of that name exists at the destination")));
        } else if (scaled == TScaledCopyResult::NotReadWhole) {
            Fail(FileName, platform::GetText(QStringLiteral("The picture could not be read whole: left as it is")));
        } else if (scaled == TScaledCopyResult::WrittenFromPart) {
            Fail(FileName, platform::GetText(QStringLiteral("The picture could not be read whole: its copy holds what could be read")));
        } else if (scaled == TScaledCopyResult::WriteProtected) {
            Fail(FileName, platform::GetText(QStringLiteral("The picture is write-protected: left as it is")));
        } else if (scaled == TScaledCopyResult::NotNeeded && !itself) {
            QString error;
            const platform::TShellCancel stop = [this] { return Stopped(); };
            const bool placed = FPlacement == TFilePlacement::Move ? platform::ShellMoveFileTo(FileName, target, error, stop)
                                                                   : platform::ShellCopyFileTo(FileName, target, error, stop);
            if (!placed && !Stopped()) Fail(FileName, error);  // a stopped copy is no failure
        }
    }
    Notify(TShellTreeRefresh{});
    return result;
}

namespace {

enum : int { msgTaskMessage = 1, msgTaskResult = 2 };

class TBackgroundRun : public TFileTaskRun {
public:
    TBackgroundRun(std::shared_ptr<TCustomTask> Task, std::function<void(bool, const QString&)> OnDone)
        : fTask(std::move(Task)) {
        auto completed = std::make_shared<bool>(false);
        std::shared_ptr<TCustomTask> task = fTask;
        fControl = platform::CreateTask(
                       [task](platform::IOmniTask& worker) {
                           task->SetNotify([&worker](const TFileTaskMessage& m) {
                               worker.Send(msgTaskMessage, std::make_unique<TFileTaskMessage>(m));
                           });
                           const bool done = task->Execute();
                           worker.Send(msgTaskResult, std::make_unique<bool>(done));
                       },
                       QStringLiteral("FileTask"))
                       ->OnMessage([completed](const platform::IOmniTaskControlPtr&, platform::TOmniMessage& m) {
                           if (auto message = m.Object<TFileTaskMessage>())
                               std::visit([](const auto& v) { common::MessageBus().Send(v); }, *message);
                           else if (auto done = m.Object<bool>())
                               *completed = *done;
                       })
                       ->OnTerminated([completed, OnDone](const platform::IOmniTaskControlPtr& t) {
                           if (OnDone) OnDone(*completed && t->FatalException().isEmpty(), t->FatalException());
                       })
                       ->Run();
    }
    // The task works on its caller's options: the run ends before they can go.
    ~TBackgroundRun() override {
        fTask->Stop();
        fControl->Terminate(platform::INFINITE);
    }
    bool Finished() const override { return fControl->Finished(); }
    bool WaitFor(unsigned MaxWait_ms) override { return fControl->WaitFor(MaxWait_ms); }
    void Stop() override { fTask->Stop(); }

private:
    std::shared_ptr<TCustomTask> fTask;
    platform::IOmniTaskControlPtr fControl;
};

} // namespace

std::unique_ptr<TFileTaskRun> StartFileTask(std::shared_ptr<TCustomTask> Task,
                                            std::function<void(bool Completed, const QString& Error)> OnDone) {
    return std::make_unique<TBackgroundRun>(std::move(Task), std::move(OnDone));
}

} // namespace app
