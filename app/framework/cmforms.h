#pragma once
// The bases of the program's windows.
//
// TCommonForm: a top-level window (a QMainWindow, so a window may carry menus and tool bars) that
// subscribes to the bus and arms timers through TCommonClient, gives its glow buttons the
// project's shared appearance before it is first shown (once every derived constructor has made
// its buttons), drops its subscriptions and timers when destroyed, shows itself on WM_SHOWFORM,
// and can run modally with a modal result as a dialog does.
//
// TViewForm: the base of the viewer windows: frameless and maximised, freed when closed, with the
// list of files checked while viewing; a TFileNotify replaces that list and shows the file.
//
// TCommonDialog: a dialog with an OK and a Cancel button in a bottom panel; Escape cancels.
#include "app/framework/cmcheckedfiles.h"
#include "app/framework/cmclient.h"
#include "app/framework/filenotify.h"

#include <QCursor>
#include <QMainWindow>
#include <QString>

class QEventLoop;
class QFrame;
class QPushButton;

namespace app {

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TCommonForm : public QMainWindow, public TCommonClient {
public:
    explicit TCommonForm(QWidget* Owner = nullptr);
    ~TCommonForm() override;

    // Shows the window modal to the application and returns once it is closed or given a modal
    // result. The result is mrCancel when the window was closed without one. The window may free
    // itself on closing; the call never touches it after that.
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    // A result other than mrNone closes a modal window.
    void SetModalResult(int Value);

protected:
    // Gives the glow buttons of this window the project's shared appearance (nothing without a
    // project data module). Runs by itself before the first show; a window that adds buttons later
    // calls it again.
    void ApplyButtonAppearance();
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    // Ends a running ShowModal with the current modal result.
    void EndModal();

    QEventLoop* FModalLoop = nullptr;

private:
    int FModalResult = mrNone;
    int* FModalOutcome = nullptr;  // where a running ShowModal collects the result
    bool FAppearanceApplied = false;
};

// The cursor shown while files are dragged to be copied.
QCursor DragCopyCursor();

class TViewForm : public TCommonForm {
public:
    explicit TViewForm(QWidget* Owner = nullptr);

    virtual void ViewFile(const QString& FileName) = 0;
    virtual QString CurrentFile() const = 0;

    TCheckedFiles& CheckedFiles() { return FCheckedFiles; }

protected:
    // The checked files become the message's, then the message's file is shown.
    void HandleFileNotify(common::TMessageBus2* Sender, TFileNotify& Msg);

    TCheckedFiles FCheckedFiles;
};

class TCommonDialog : public TCommonForm {
public:
    explicit TCommonDialog(QWidget* Owner = nullptr);

    // Where a derived dialog puts its controls: the area above the button panel.
    QWidget* ClientArea() const { return FClientArea; }

    QFrame* pnControl = nullptr;  // bottom panel, 41 pixels high
    QFrame* pnBtns = nullptr;     // right-aligned in it, 191 pixels wide
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    // Escape closes the dialog as Cancel; Return or Enter not taken by a control presses OK.
    void keyPressEvent(QKeyEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    QWidget* FClientArea = nullptr;
    bool FCentred = false;
};

} // namespace app
