#pragma once
// The viewer's film strip: a borderless window along the bottom edge of the screen with the
// thumbnails of every file of the folder being shown; clicking one (or Enter while the strip is the
// active window) hands its file name to the viewer. The strip is one process-wide window, made on
// first use, hidden when it loses activation and kept until the viewer frame frees it.
//
// Its context menu carries a "View" submenu listing the viewer's own commands, so the strip offers
// what the viewer's menu offers.
#include "app/framework/cmforms.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;

namespace app {

class TThumbnailFrame;

class TSelectPreviewDialog : public TCommonForm {
public:
    static constexpr int PreviewHeight = 128;  // client height, full screen width
    static constexpr int ThumbnailSize = 96;

    // Placed at the bottom of the primary screen and opened on the project's file list.
    explicit TSelectPreviewDialog(QWidget* Owner = nullptr);
    ~TSelectPreviewDialog() override;

    // Reports the strip's focused item as chosen; nothing when no item is focused.
    void SelectCurrentImage();
    // The "View" submenu lists these actions (the caller keeps them).
    void LinkViewItems(const QList<QAction*>& ViewItems);
    // Shows the files of the project's file list again when they are not the ones shown.
    void Refresh();

    // Called with the full path of the chosen file.
    std::function<void(const QString& FileName)> FOnSelectImage;

    TThumbnailFrame* ThumbnailFrame = nullptr;
    QMenu* pmView = nullptr;
    QMenu* miView = nullptr;  // "View"

protected:
    bool event(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    QStringList FFiles;  // the full paths shown
};

// Makes the strip when it does not exist (with OnSelectImage as receiver and ViewItems in its "View"
// submenu), then shows it.
void ShowSelectPreview(const QList<QAction*>& ViewItems, std::function<void(const QString& FileName)> OnSelectImage);
// Hides the strip when it exists.
void HideSelectPreview();
bool SelectPreviewExists();
// The strip exists and is the active window.
bool SelectPreviewActive();
// Focuses the file's thumbnail in the strip, when the strip exists.
void FocusSelectPreview(const QString& FileName);
// Frees the strip (the viewer frame does it when it goes).
void FreeSelectPreview();
// SelectCurrentImage of the strip, when it exists.
void SelectPreviewSelectCurrentImage();

} // namespace app
