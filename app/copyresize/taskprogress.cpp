#include "app/copyresize/taskprogress.h"

#include "Common/messagebus.h"
#include "app/application.h"
#include "app/copyresize/filetasks.h"
#include "app/framework/tasknotify.h"
#include "platform/ui/gettext.h"
#include "platform/ui/shellops.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

#include <algorithm>

namespace app {

namespace {

// Follows the task's messages on the bus. The bar goes through the run in kRunProgressSteps: the
// files done, and the part of the file in hand its pictures tell (RunProgressStep).
class TTaskProgressView {
public:
    explicit TTaskProgressView(QWidget* Parent)
        : fDialog(new QProgressDialog(Parent)) {
        fDialog->setObjectName(QStringLiteral("FileTaskProgress"));
        fDialog->setWindowTitle(ApplicationTitle());
        fDialog->setWindowModality(Qt::ApplicationModal);
        fDialog->setLabelText(platform::GetText(QStringLiteral("Copying images")));
        fDialog->setCancelButtonText(platform::GetText(QStringLiteral("Cancel")));
        fDialog->setAutoClose(false);
        fDialog->setAutoReset(false);
        // Shown at once: while the run goes on, the event loop runs, and a modal dialog is what
        // keeps clicks from starting another run or closing the window under this one.
        fDialog->setMinimumDuration(0);
        fDialog->setRange(0, kRunProgressSteps);
        fDialog->setValue(0);
        fDialog->show();
        common::MessageBus().Subscribe<TTaskProgressInit>(this, &TTaskProgressView::Init);
        common::MessageBus().Subscribe<TTaskProgressFile>(this, &TTaskProgressView::File);
        common::MessageBus().Subscribe<TTaskProgressPicture>(this, &TTaskProgressView::Picture);
    }
    ~TTaskProgressView() {
        common::MessageBus().Unsubscribe(this);
        delete fDialog;
    }
    QProgressDialog* Dialog() const { return fDialog; }

private:
    void Init(common::TMessageBus2*, const TTaskProgressInit& Msg) { fFiles = Msg.Value; }
    void File(common::TMessageBus2*, const TTaskProgressFile& Msg) {
        fName = QFileInfo(Msg.Value).fileName();
        ++fFileIndex;
        Show(platform::GetText(QStringLiteral("Copying \"%1\"")).arg(fName), 0, 1);
    }
    // Within a file of several pictures, the label counts them beside the file's name.
    void Picture(common::TMessageBus2*, const TTaskProgressPicture& Msg) {
        const QString label = Msg.Total > 1 ? platform::GetText(QStringLiteral("Copying \"%1\", picture %2 of %3"))
                                                  .arg(fName)
                                                  .arg(std::min(int(Msg.Done) + 1, Msg.Total))
                                                  .arg(Msg.Total)
                                            : platform::GetText(QStringLiteral("Copying \"%1\"")).arg(fName);
        Show(label, Msg.Done, Msg.Total);
    }
    // A modal dialog's setValue lets events through, among them the task's next messages: a label
    // and value asked for meanwhile are shown together once the ones in hand are, never from within
    // them, so that the window never names a picture its bar has not reached.
    void Show(const QString& Label, double Done, int Total) {
        if (!fDialog) return;
        fWantedLabel = Label;
        fWanted = RunProgressStep(fFileIndex, fFiles, Done, Total);
        if (fShowing) return;
        fShowing = true;
        for (int shown = -1; fDialog && (shown != fWanted || fDialog->labelText() != fWantedLabel);) {
            if (fDialog->labelText() != fWantedLabel) fDialog->setLabelText(fWantedLabel);
            fDialog->setValue(shown = fWanted);
        }
        fShowing = false;
    }

    QPointer<QProgressDialog> fDialog;
    int fFiles = 0;
    int fFileIndex = -1;  // of the file in hand
    QString fName;
    QString fWantedLabel;
    int fWanted = 0;
    bool fShowing = false;
};

void ShowWarning(const QString& ObjectName, const QString& Text) {
    qWarning("%s", qUtf8Printable(Text));
    OpenMessageBox(QMessageBox::Warning, ObjectName, Text);
}

} // namespace

bool RunFileTaskWithProgress(const std::shared_ptr<TCustomTask>& Task) {
    TTaskProgressView progress(QApplication::activeWindow());
    QEventLoop loop;
    bool ended = false, completed = false;
    QString error;
    std::unique_ptr<TFileTaskRun> run = StartFileTask(Task, [&](bool Completed, const QString& Error) {
        ended = true;
        completed = Completed;
        error = Error;
        loop.quit();
    });
    QObject::connect(progress.Dialog(), &QProgressDialog::canceled, progress.Dialog(), [&] { run->Stop(); });
    if (!ended) loop.exec();
    QObject::disconnect(progress.Dialog(), &QProgressDialog::canceled, nullptr, nullptr);
    run.reset();

    const QStringList& failures = Task->Failures();
    if (!error.isEmpty()) {
        ShowWarning(QStringLiteral("FileTaskFailed"), platform::GetText(QStringLiteral("The run stopped: %1")).arg(error));
    } else if (!failures.isEmpty()) {
        QString text = platform::NGetText(QStringLiteral("%1 file of %2 could not be processed:"),
                                          QStringLiteral("%1 files of %2 could not be processed:"), uint64_t(failures.size()))
                           .arg(failures.size())
                           .arg(Task->Files().size());
        // Each failure on a line of its own, its long names shortened, so that the box fits the
        // screen; a long list is cut, and says how many it leaves out.
        constexpr qsizetype kShownLines = 20;
        for (qsizetype i = 0; i < failures.size() && i < kShownLines; ++i)
            text += u'\n' + platform::ShortenLongRuns(failures[i]);
        if (const qsizetype more = failures.size() - kShownLines; more > 0)
            text += u'\n' + platform::NGetText(QStringLiteral("... and %1 more file"),
                                               QStringLiteral("... and %1 more files"), uint64_t(more))
                                 .arg(more);
        ShowWarning(QStringLiteral("FileTaskFailed"), text);
    }
    return completed;
}

} // namespace app
