#pragma once
// The effect-preview dialog: the picture before and after side by side over one page per
// operation. Each page runs the processing component's own operation on a 24-bit working copy of
// the picture, so the result shown is exactly what OK hands back.
#include <QDialog>

#include <memory>
#include <vector>

#include "imaging/processing/iepreviews.h"

class QCheckBox;
class QPushButton;
class QTabWidget;

namespace imaging::previews {

class TPreviewPage;
class TPreviewView;

class TPreviewDialog : public QDialog {
public:
    explicit TPreviewDialog(const TIEPreviewSetup& Setup, QWidget* Parent = nullptr);
    ~TPreviewDialog() override;

    // Shows the dialog modally and fills Outcome.
    void Run(TIEPreviewOutcome& Outcome);

    int PageCount() const;
    TPreviewPage* Page(int Index) const;
    void ShowPage(int Index);
    // The result of the current page's values, worked out now when a change is still pending
    // (with the lock off: as Preview would show it).
    TIEBitmap& Result();
    TIEBitmap& Source() const { return *fSource; }
    TPreviewView* SourceView() const { return fSourceView; }
    TPreviewView* ResultView() const { return fResultView; }
    QCheckBox* LockPreview() const { return fLock; }
    QPushButton* PreviewButton() const { return fPreview; }
    QPushButton* ResetButton() const { return fReset; }
    QPushButton* OkButton() const { return fOk; }
    QPushButton* CancelButton() const { return fCancel; }

private:
    void Changed();
    void Recompute();
    void ResetPages();

    const TIEPreviewSetup& fSetup;
    std::unique_ptr<TIEBitmap> fSource;  // 24-bit working copy
    std::unique_ptr<TIEBitmap> fResult;
    std::string fCaption;
    bool fStale = true;
    bool fQueued = false;
    std::vector<TPreviewPage*> fPages;
    QTabWidget* fTabs;
    TPreviewView *fSourceView, *fResultView;
    QCheckBox* fLock;
    QPushButton *fPreview, *fReset, *fOk, *fCancel;
};

// Installs the dialog into the processing component (TRovodErProc::DoPreviews); a program calls
// it once at start-up, after its QApplication exists.
void IEInstallPreviewDialog();

} // namespace imaging::previews
