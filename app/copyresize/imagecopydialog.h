#pragma once
// The "Copy images" dialog: the resize, rename and new-folder options of one copy run on three
// pages, with the new name of the run's first file shown as the name template is edited; and
// ProcessImages, the one way the program starts such a run.
#include "app/copyresize/filetasks.h"
#include "app/framework/cmforms.h"

#include "platform/rtl/datetime.h"
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace app {

class TElidedLabel;
class TImageProcessProperties;
class TRenameSliceFrame;

// The page shown first, and the section of the options made active first.
enum class TImageActivePage { iapResize = 0, iapRename = 1, iapNewFolder = 2 };

// Asks for the options of a run over Files (the first file is the example) into Destination, then
// runs it in the background behind a progress dialog and returns at its end; Placement says whether
// a file not written as a scaled copy is copied or moved. True once a run took place, so files may
// have changed (files it could not place, or an error that stopped it, are shown to the user);
// False when the dialog was cancelled or Files is empty. A run that would replace original photos by
// their scaled copies asks first ("ReplaceOriginalsConfirm"); Cancel there does nothing either. The
// dialog's title says what the run does: "Copy images", or "Rename" or "Resize" where they are.
// OnTargets, when set, gets the name each file of Files is to be placed under (same order) just
// before the run starts.
bool ProcessImages(TImageActivePage Page, const QStringList& Files, const QString& Destination,
                   TFilePlacement Placement,
                   const std::function<void(const QStringList& Targets)>& OnTargets = nullptr);

// Runs the dialog over Properties; True when the user pressed OK (Properties then hold the choices).
// Title replaces "Copy images" for a run that does not copy.
bool ShowImageCopyDialog(TImageProcessProperties& Properties, TImageActivePage Page, const QString& Title = QString());

class TImageCopyDialog : public TCommonDialog {
public:
    explicit TImageCopyDialog(QWidget* Owner = nullptr);

    // Shows the options on Page modally; on OK writes the controls back into AProperties, which
    // must outlive the call. True when the user pressed OK.
    bool Open(TImageProcessProperties& AProperties, TImageActivePage Page);

    QTabWidget* pg = nullptr;
    QCheckBox* cbResize = nullptr;
    QSpinBox* edWidth = nullptr;
    QSpinBox* edHeight = nullptr;
    QCheckBox* cbConstrain = nullptr;
    QLabel* imgConstrain = nullptr;
    QCheckBox* cbRename = nullptr;
    TRenameSliceFrame* rs[4] = {};
    // Names of any length, shortened in the middle to the dialog's width (never wider than the screen).
    TElidedLabel* lblExt = nullptr;
    TElidedLabel* lblRenameFile = nullptr;
    TElidedLabel* lblOriginalFile = nullptr;
    QCheckBox* cbNewFolder = nullptr;
    QLineEdit* edNewFolder = nullptr;

private:
    QWidget* MakeResizePage();
    QWidget* MakeRenamePage();
    QWidget* MakeNewFolderPage();
    // Width or height typed: with the proportions kept, the other side follows the original's.
    void SizeChanged(bool WidthChanged);
    void ShowExample();

    TImageProcessProperties* FProperties = nullptr;
    QString FExampleFile;
    platform::TDateTime FExampleDate = 0;
    bool FSizeUpdating = false;
};

} // namespace app
