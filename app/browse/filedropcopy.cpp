#include "app/browse/filedropcopy.h"

#include "app/application.h"
#include "platform/ui/gettext.h"
#include "platform/ui/shellops.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>

#include <atomic>

namespace app {

namespace {

class TFileDropRun : public QObject {
public:
    TFileDropRun(TFileDropOp Op, const QStringList& Files, const QString& Folder, QWidget* Parent)
        : fOp(Op), fFiles(Files), fFolder(Folder), fParent(Parent) {}

    void Start() {
        const QString label = fOp == TFileDropOp::Copy ? QStringLiteral("Copying files") : QStringLiteral("Moving files");
        fProgress = new QProgressDialog(platform::GetText(label), platform::GetText(QStringLiteral("Cancel")), 0,
                                        int(fFiles.size()), fParent);
        fProgress->setWindowTitle(ApplicationTitle());
        fProgress->setAutoClose(false);
        fProgress->setAutoReset(false);
        fProgress->setValue(0);  // shown by Qt only once the run has taken a few seconds
        QObject::connect(fProgress, &QProgressDialog::canceled, this, [this] { fCancel = true; });
        // The program does not end under a running copy: it is stopped, also in the middle of a
        // file (the part written is removed).
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            fCancel = true;
            while (!fThread->wait(20))
                QCoreApplication::processEvents();
        });
        fThread = QThread::create([this] { Work(); });
        QObject::connect(fThread, &QThread::finished, this, [this] { Finish(); });
        fThread->start();
    }

private:
    // The worker thread.
    void Work() {
        const platform::TConfirmReplace confirm = [this](const QString&, const QString& Target) { return AskReplace(Target); };
        const platform::TShellCancel cancel = [this] { return fCancel.load(); };
        for (int i = 0; i < fFiles.size() && !fCancel; ++i) {
            // The list names a folder with a "/" at its end.
            const QString name = QFileInfo(QDir::cleanPath(fFiles[i])).fileName();
            QMetaObject::invokeMethod(this, [this, i, name] { Progress(i, name); }, Qt::QueuedConnection);
            fDeclined = false;
            const platform::TShellResult one = fOp == TFileDropOp::Copy ? platform::ShellCopy({fFiles[i]}, fFolder, confirm, cancel)
                                                                        : platform::ShellMove({fFiles[i]}, fFolder, confirm, cancel);
            fResult.Errors << one.Errors;  // also what was skipped inside a folder
            fResult.Entries += one.Entries;
            if ((fDeclined || one.Cancelled) && one.Errors.isEmpty())
                continue;  // the user kept the file there or stopped the run: nothing failed
            fResult.Done << one.Done;
            fResult.Failed << one.Failed;
        }
    }

    // Asked on the worker thread; the user is asked on the window's thread.
    bool AskReplace(const QString& Target) {
        bool replace = false;
        QMetaObject::invokeMethod(
            this,
            [&] {
                if (fCancel)
                    return;
                const QString question = platform::GetText(QStringLiteral("This folder already contains \"%1\". Replace it?"))
                                             .arg(QFileInfo(Target).fileName());
                replace = QMessageBox::question(fProgress, platform::GetText(QStringLiteral("Confirm replace")), question,
                                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
            },
            Qt::BlockingQueuedConnection);
        fDeclined = !replace;
        return replace;
    }

    void Progress(int Done, const QString& Name) {
        if (!fProgress)
            return;
        fProgress->setLabelText(platform::GetText(fOp == TFileDropOp::Copy ? QStringLiteral("Copying \"%1\"")
                                                                           : QStringLiteral("Moving \"%1\""))
                                    .arg(Name));
        fProgress->setValue(Done);
    }

    void Finish() {
        fThread->wait();
        delete fThread;
        fThread = nullptr;
        delete fProgress;
        if (!fResult.Ok()) {
            // Counted by the entries the run came to: a folder's files each count.
            const auto failed = fResult.Errors.size();
            const QString what =
                fOp == TFileDropOp::Copy
                    ? platform::NGetText(QStringLiteral("%1 file of %2 could not be copied."),
                                         QStringLiteral("%1 files of %2 could not be copied."), uint64_t(failed))
                    : platform::NGetText(QStringLiteral("%1 file of %2 could not be moved."),
                                         QStringLiteral("%1 files of %2 could not be moved."), uint64_t(failed));
            QString text = what.arg(failed).arg(fResult.Entries);
            // Each file that failed or was skipped, on a line of its own, its long names shortened; a
            // long list is cut.
            constexpr qsizetype kShownLines = 20;
            for (qsizetype i = 0; i < fResult.Errors.size() && i <= kShownLines; ++i)
                text += u'\n' + (i < kShownLines ? platform::ShortenLongRuns(fResult.Errors[i]) : QStringLiteral("..."));
            qWarning("%s", qUtf8Printable(text));
            OpenMessageBox(QMessageBox::Warning, QStringLiteral("FileDropFailed"), text, fParent);
        }
        deleteLater();
    }

    const TFileDropOp fOp;
    const QStringList fFiles;
    const QString fFolder;
    QPointer<QWidget> fParent;
    QPointer<QProgressDialog> fProgress;
    QThread* fThread = nullptr;
    std::atomic<bool> fCancel{false};
    bool fDeclined = false;  // the worker's: the user answered "No" for the current file
    platform::TShellResult fResult;  // the worker's until it has ended
};

} // namespace

QObject* StartFileDropOperation(TFileDropOp Op, const QStringList& Files, const QString& Folder, QWidget* Parent) {
    auto* run = new TFileDropRun(Op, Files, Folder, Parent);
    run->Start();
    return run;
}

} // namespace app
