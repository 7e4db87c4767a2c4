// Windows of the framework: modal runs and their results, the dialog's keys, the show message,
// and the glow-button appearance a window gives to its own buttons only.
#include "app/framework/cmforms.h"
#include "app/framework/cmframes.h"
#include "app/framework/glowbutton.h"
#include "app/framework/windowmessages.h"

#include "common/qtprinters.h"
#include "guiapp.h"
#include "projectfolder.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

using apptest::TProjectFolder;

// Delivers the press directly, before returning. Qt offers a key press that the target ignores to
// its parents in turn, which is how a key typed in an edit can reach the dialog around it.
void SendKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
}

// Runs Step from the modal loop once the window is on screen.
int RunModal(app::TCommonForm& form, std::function<void()> step) {
    // A zero timer fires only when an event loop runs, and here that is the loop inside ShowModal.
    // With the form as context the step is dropped if the form is destroyed first.
    QTimer::singleShot(0, &form, std::move(step));
    return form.ShowModal();
}

TEST(CommonDialog, ButtonsAndKeysEndTheModalRunWithTheirResult) {
    struct Case {
        const char* name;
        std::function<void(app::TCommonDialog&, QLineEdit&)> act;
        int expected;
    };
    // Closing the window without choosing a button must give the same result as Cancel, so a
    // caller has to test only for mrOk.
    const Case cases[] = {
        {"OK button", [](app::TCommonDialog& d, QLineEdit&) { d.btnOK->click(); }, app::mrOk},
        {"Cancel button", [](app::TCommonDialog& d, QLineEdit&) { d.btnCancel->click(); }, app::mrCancel},
        {"Escape in an edit", [](app::TCommonDialog&, QLineEdit& e) { SendKey(&e, Qt::Key_Escape); }, app::mrCancel},
        {"Return in an edit", [](app::TCommonDialog&, QLineEdit& e) { SendKey(&e, Qt::Key_Return); }, app::mrOk},
        {"closed by the user", [](app::TCommonDialog& d, QLineEdit&) { d.close(); }, app::mrCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case keeps the result of one run from leaking into the next.
        app::TCommonDialog dialog;
        // The client area owns the edit and its layout, so both go when the dialog leaves scope.
        auto* edit = new QLineEdit(dialog.ClientArea());
        (new QVBoxLayout(dialog.ClientArea()))->addWidget(edit);
        // Capturing by reference works because the step runs before RunModal returns, while the
        // dialog and the edit still exist.
        EXPECT_EQ(RunModal(dialog, [&] { c.act(dialog, *edit); }), c.expected);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(CommonDialog, HasItsButtonPanel) {
    app::TCommonDialog dialog;
    EXPECT_EQ(dialog.btnOK->text(), QStringLiteral("&Ok"));
    EXPECT_TRUE(dialog.btnOK->isDefault());
    EXPECT_EQ(dialog.btnCancel->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(dialog.pnControl->height(), 41);
    EXPECT_EQ(dialog.pnBtns->width(), 191);
}

// A window that frees itself when closed still ends its modal run cleanly.
TEST(CommonForm, AModalWindowThatFreesItselfOnClosing) {
    QPointer<app::TCommonForm> form = new app::TCommonForm;
    form->setAttribute(Qt::WA_DeleteOnClose);
    const int result = RunModal(*form, [&] {
        form->SetModalResult(app::mrOk);
    });
    // The result must survive although the form is about to be freed or is already gone when the
    // modal run ends.
    EXPECT_EQ(result, app::mrOk);
    EXPECT_TRUE(apptest::WaitFor([&] { return form.isNull(); }));

    form = new app::TCommonForm;
    // Here the form is destroyed inside its own modal loop without a result being set. The run
    // must still end, and it counts as cancelled.
    EXPECT_EQ(RunModal(*form, [&] { delete form.data(); }), app::mrCancel);
}

TEST(CommonForm, TheShowMessageShowsTheWindow) {
    app::TCommonForm form;
    app::PostWindowMessage(&form, app::WM_SHOWFORM);
    EXPECT_FALSE(form.isVisible());  // posted, not run yet
    EXPECT_TRUE(apptest::WaitFor([&] { return form.isVisible(); }));

    app::TWindowMessage msg(app::WM_SHOWFORM);
    form.hide();
    // Sent rather than posted, so the message is handled before this call returns and the
    // handler's answer can be read from msg.Result.
    QCoreApplication::sendEvent(&form, &msg);
    EXPECT_EQ(msg.Result, 1);
    EXPECT_TRUE(form.isVisible());
}

TEST(WindowMessage, CarriesItsNumberAndParameter) {
    // A plain QObject is enough to receive these messages; no window is needed.
    struct TReceiver : QObject {
        bool event(QEvent* e) override {
            // From gives null for any other kind of event, which then goes on to the base class.
            if (app::TWindowMessage* m = app::TWindowMessage::From(e)) {
                got.push_back({m->Msg(), m->WParam()});
                return true;
            }
            return QObject::event(e);
        }
        std::vector<std::pair<int, int>> got;
    } receiver;
    app::PostWindowMessage(&receiver, app::WM_TREEDROPCOPY, 2);
    app::PostWindowMessage(&receiver, app::WM_RENAMECHOSEN, 7);
    EXPECT_TRUE(apptest::WaitFor([&] { return receiver.got.size() == 2; }));
    // Posted messages arrive in the order they were posted. The literal values pin the message
    // numbers, so a renumbered constant fails here.
    EXPECT_EQ(receiver.got, (std::vector<std::pair<int, int>>{{0x4D4, 2}, {0x476, 7}}));
}

// Before its first show a window gives its own tool buttons the shared appearance; buttons of a
// frame or another window inside it are theirs to style.
TEST_F(TProjectFolder, AWindowStylesItsOwnButtonsButNotThoseOfItsFramesOrChildWindows) {
    Project();
    app::TCommonForm form;
    // The button sits one level down in a plain widget, so styling only the direct children of the
    // window would miss it.
    auto* own = new QToolButton(new QWidget(&form));
    auto* frame = new app::TCommonFrame(&form);
    // The same nesting as above, but below a frame: the search has to stop at the frame and not go
    // on into its widgets.
    auto* framed = new QToolButton(new QWidget(frame));
    auto* child = new app::TCommonForm(&form);
    auto* childs = new QToolButton(child);
    // Creating the button styles nothing; the sheet is set when the window is shown.
    EXPECT_TRUE(own->styleSheet().isEmpty());
    form.show();
    const QString sheet = app::TGlowButtonAppearance::Default().StyleSheet();
    EXPECT_EQ(own->styleSheet(), sheet);
    EXPECT_TRUE(framed->styleSheet().isEmpty());
    EXPECT_TRUE(childs->styleSheet().isEmpty());
    EXPECT_TRUE(sheet.contains(QStringLiteral("rgb(37,94,119)")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("rgb(166,202,240)")));
}

} // namespace
