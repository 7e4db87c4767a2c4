#include "app/copyresize/taskprogress.h"

#include "Common/messagebus.h"
#include "app/application.h"
#include "app/copyresize/filetasks.h"
#include "app/framework/tasknotify.h"
#include "platform/ui/gettext.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

namespace app {

namespace {

// Follows the task's messages on the bus.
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
        fDialog->setValue(0);
        fDialog->show();
        common::MessageBus().Subscribe<TTaskProgressInit>(this, &TTaskProgressView::Init);
        common::MessageBus().Subscribe<TTaskProgressFile>(this, &TTaskProgressView::File);
    }
    ~TTaskProgressView() {
        common::MessageBus().Unsubscribe(this);
        delete fDialog;
    }
    QProgressDialog* Dialog() const { return fDialog; }

private:
    void Init(common::TMessageBus2*, const TTaskProgressInit& Msg) {
        if (fDialog) fDialog->setRange(0, Msg.Value);
    }
    void File(common::TMessageBus2*, const TTaskProgressFile& Msg) {
        if (!fDialog) return;
        fDialog->setLabelText(platform::GetText(QStringLiteral("Copying \"%1\"")).arg(QFileInfo(Msg.Value).fileName()));
        fDialog->setValue(fDone++);
    }

    QPointer<QProgressDialog> fDialog;
    int fDone = 0;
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
        ShowWarning(QStringLiteral("FileTaskFailed"),
                    platform::NGetText(QStringLiteral("%1 file of %2 could not be processed:"),
                                       QStringLiteral("%1 files of %2 could not be processed:"), uint64_t(failures.size()))
                            .arg(failures.size())
                            .arg(Task->Files().size()) +
                        u'\n' + failures.join(u'\n'));
    }
    return completed;
}

} // namespace app
