// The chores the form and frame bases share: bus subscriptions and named timers keyed to the
// object, dropped when it goes, and the list of checked files that tells the browse page.
#include "app/framework/cmcheckedfiles.h"
#include "app/framework/cmforms.h"
#include "app/framework/cmframes.h"
#include "app/framework/filenotify.h"
#include "app/framework/shelltreenotify.h"

#include "common/qtprinters.h"
#include "guiapp.h"
#include "projectfolder.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <vector>

namespace {

using apptest::TProjectFolder;

// A second base ahead of the framework's puts its chores at an offset inside the object.
struct TPadding {
    virtual ~TPadding() = default;
    // With a vtable and 64 bytes in front, the TCommonFrame part has a different address from the
    // whole object. A handler called without adjusting the pointer would then work on the wrong
    // memory.
    char pad[64] = {};
};

// Writes each handler call as text into the caller's vector, so a test can still read the log
// after the frame has been deleted.
class TProbeFrame : public TPadding, public app::TCommonFrame {
public:
    TProbeFrame(std::vector<QString>& log) : FLog(log) {
        // The four handlers differ in how they take the message: by value, not at all, by mutable
        // reference and by const reference. Each shape has to compile and be delivered.
        Subscribe<app::TShellTreePath>(&TProbeFrame::RequestPath);
        Subscribe<app::TShellTreeRefresh>(&TProbeFrame::RequestRefresh);
        Subscribe<app::TFileNotify>(&TProbeFrame::RequestFile);
        Subscribe<app::TSelectFileNotify>(&TProbeFrame::RequestSelect);
    }
    // Arming again under the same name with toReset starts the wait anew instead of adding a
    // second timer.
    void Arm(const QString& name, int ms) { AddTimer(ms, &TProbeFrame::Fired, name, common::toReset); }

    void RequestPath(common::TMessageBus2*, app::TShellTreePath msg) { FLog.push_back("path " + msg.Value); }
    void RequestRefresh(common::TMessageBus2*) { FLog.push_back("refresh"); }
    void RequestFile(common::TMessageBus2*, app::TFileNotify& msg) {
        FLog.push_back("file " + msg.ViewFile);
        // Writing through the reference is how a handler answers: the sender finds the new
        // ViewFile in its own message.
        msg.ViewFile = QStringLiteral("/shown/last.jpg");
    }
    void RequestSelect(common::TMessageBus2*, const app::TSelectFileNotify& msg) {
        // Indexed by the numeric value of FMode, so the order must follow the enum: 0 select, 1
        // unselect, 2 invert.
        static const char* const modes[] = {"select", "unselect", "invert"};
        FLog.push_back(QString::fromLatin1(modes[int(msg.FMode)]) + ' ' + msg.FFileName);
    }
    // The number is raised after use, so the first firing logs "timer 0" and a second would show
    // as "timer 1".
    void Fired(void*) { FLog.push_back("timer " + QString::number(FFired++)); }

private:
    // Held by reference, so the vector must be declared before the frame and outlive it.
    std::vector<QString>& FLog;
    int FFired = 0;
};

TEST_F(TProjectFolder, HandlersOfEveryShapeReceiveUntilTheFrameIsGone) {
    Project();
    std::vector<QString> log;
    auto* frame = new TProbeFrame(log);
    common::TMessageBus2& bus = common::MessageBus();
    bus.Send(app::TShellTreePath{QStringLiteral("/a")});
    bus.Send<app::TShellTreeRefresh>();
    app::TFileNotify file = app::TFileNotify::Create(QStringLiteral("/a/1.jpg"), QString());
    // DoSend gets a named object rather than a temporary, because the handler's answer is read
    // from it on the next line.
    bus.DoSend(file);
    EXPECT_EQ(file.ViewFile, QStringLiteral("/shown/last.jpg"));
    EXPECT_EQ(log, (std::vector<QString>{"path /a", "refresh", "file /a/1.jpg"}));

    delete frame;
    log.clear();
    bus.Send(app::TShellTreePath{QStringLiteral("/b")});
    bus.Send<app::TShellTreeRefresh>();
    EXPECT_TRUE(log.empty());
}

TEST_F(TProjectFolder, NamedTimersRestartAndNeverFireAfterTheFrameIsGone) {
    Project();
    std::vector<QString> log;
    auto* frame = new TProbeFrame(log);
    frame->Arm(QStringLiteral("Debounce"), 100);
    clock_->Advance(60);
    frame->Arm(QStringLiteral("Debounce"), 100);  // restarted, not doubled
    // The clock now stands at 120, past the first deadline of 100, but the restart at 60 moved it
    // to 160.
    clock_->Advance(60);
    EXPECT_TRUE(log.empty());
    // At 170 the restarted timer has run out once; a leftover first timer would have added another
    // entry.
    clock_->Advance(50);
    EXPECT_EQ(log, (std::vector<QString>{"timer 0"}));

    frame->Arm(QStringLiteral("Debounce"), 100);
    // The timer is still armed here. If it outlived the frame, the next advance would call a
    // method on a freed object.
    delete frame;
    clock_->Advance(500);
    EXPECT_EQ(log, (std::vector<QString>{"timer 0"}));
}

TEST(CheckedFiles, AddingRemovingAndInvertingTellTheBrowsePage) {
    std::vector<QString> log;
    TProbeFrame listener(log);
    app::TCheckedFiles checked;
    checked.Add(QStringLiteral("/p/b.jpg"));
    checked.Add(QStringLiteral("/p/a.jpg"));
    checked.Add(QStringLiteral("/p/b.jpg"));  // present: kept once, told again
    checked.Add(QStringLiteral("/p/A.jpg"));  // another file on this system
    // Removing a file that is not in the list sends nothing, so no line for it appears in the
    // expected log.
    checked.Remove(QStringLiteral("/p/missing.jpg"));
    // Invert reports what it did, not that it was asked: a listed file goes out as "unselect", an
    // unlisted one as "select".
    checked.Invert(QStringLiteral("/p/a.jpg"));
    checked.Invert(QStringLiteral("/p/c.jpg"));
    EXPECT_EQ(log, (std::vector<QString>{"select /p/b.jpg", "select /p/a.jpg", "select /p/b.jpg", "select /p/A.jpg",
                                         "unselect /p/a.jpg", "select /p/c.jpg"}));
    EXPECT_EQ(checked.Items(), (QStringList{"/p/A.jpg", "/p/b.jpg", "/p/c.jpg"}));
}

TEST(CheckedFiles, TextFromAMessageIsSortedWithoutDuplicatesAndTellsNobody) {
    std::vector<QString> log;
    TProbeFrame listener(log);
    app::TCheckedFiles checked;
    // The text mixes CRLF and bare LF, and holds an empty line and a repeated name, all of which
    // must disappear.
    checked.SetText(QStringLiteral("/z.jpg\r\n/a.jpg\r\n\r\n/z.jpg\n/m.jpg"));
    EXPECT_EQ(checked.Items(), (QStringList{"/a.jpg", "/m.jpg", "/z.jpg"}));
    // Written text uses CRLF after every name, the last one included.
    EXPECT_EQ(checked.Text(), QStringLiteral("/a.jpg\r\n/m.jpg\r\n/z.jpg\r\n"));
    EXPECT_TRUE(log.empty());
}

// Records the files it is told to show; the current file is the last of them, or a null string
// before the first.
class TProbeViewForm : public app::TViewForm {
public:
    void ViewFile(const QString& FileName) override { FShown.push_back(FileName); }
    QString CurrentFile() const override { return FShown.empty() ? QString() : FShown.back(); }
    std::vector<QString> FShown;
};

TEST(ViewForm, AFileMessageReplacesTheCheckedFilesThenShowsTheFile) {
    // The form frees itself on closing, so there is no delete here; the QPointer turns null when
    // it has gone.
    QPointer<TProbeViewForm> form = new TProbeViewForm;
    form->CheckedFiles().Add(QStringLiteral("/old.jpg"));
    common::MessageBus().Send(
        app::TFileNotify::Create(QStringLiteral("/p/2.jpg"), QStringLiteral("/p/1.jpg\r\n/p/3.jpg\r\n")));
    EXPECT_EQ(form->FShown, (std::vector<QString>{"/p/2.jpg"}));
    // The list in the message replaces the old one, so /old.jpg is gone, and the shown file
    // /p/2.jpg is not added to it.
    EXPECT_EQ(form->CheckedFiles().Items(), (QStringList{"/p/1.jpg", "/p/3.jpg"}));
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);

    // Closing frees the form, and it hears nothing more.
    form->show();
    form->close();
    // The form is freed from the event loop, not inside close(), hence the wait.
    EXPECT_TRUE(apptest::WaitFor([&] { return form.isNull(); }));
    // A subscription left behind would make this call reach a freed form.
    common::MessageBus().Send(app::TFileNotify::Create(QStringLiteral("/p/9.jpg"), QString()));
}

} // namespace
