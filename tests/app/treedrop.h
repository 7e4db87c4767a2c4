#pragma once
// Drops local files on a folder of a folder tree frame, as the desktop hands a drop to the window.
#include "app/browse/filetree.h"
#include "app/browse/frfoldertree.h"
#include "Common/messagebus.h"
#include "app/framework/shelltreenotify.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace apptest {

// Shows the frame, browses it to Folder and drops the files on Folder's row; returns whether the
// drop was taken. Action receives the drop action the source is told.
inline bool DropOnTree(app::TShellTreeFrame& Frame, const QStringList& Files, const QString& Folder,
                       Qt::DropAction* Action = nullptr) {
    Frame.show();
    common::MessageBus().Send(app::TShellTreePath{Folder});
    app::TFileTree* tree = Frame.View;
    const QPoint at = tree->visualRect(tree->IndexOf(Folder)).center();
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : Files)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    // The application hands a drop to the widget that accepted the drag's entry.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    if (Action)
        *Action = drop.dropAction();
    return drop.isAccepted();
}

} // namespace apptest
