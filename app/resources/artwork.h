#pragma once
// The program's own pictures, drawn by its code on first use and kept for the process: the folder
// frame and the empty folder of the folder thumbnails, the check marks, the viewer's overlay
// buttons, the chain of the copy dialog, the drag cursor and the language flags. Each is found by
// its resource name; ArtworkPng gives the same picture as PNG bytes for readers that decode files.
#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

namespace app {

// The frame drawn over a folder collage, and where the collage shows through it.
constexpr int FolderMaskWidth = 877, FolderMaskHeight = 709;
constexpr QRect FolderMaskWindow{16, 50, 843, 643};
constexpr int FolderEmptyWidth = 303, FolderEmptyHeight = 224;

// The picture of that name (ARGB32, premultiplied not); a null image for a name the program has
// no picture of. Main thread or any thread: the pictures are drawn once under a lock.
QImage Artwork(const QString& Name);
// The picture as a PNG file's bytes; empty for an unknown name.
QByteArray ArtworkPng(const QString& Name);
// Every name Artwork knows, language flags excluded.
QStringList ArtworkNames();

// The flag of a user-interface language (16 x 11): a badge that carries the language code, so
// that every installed translation has one.
QImage LanguageFlag(const QString& Code);

// The point of the drag cursor "CAT_DRAG_COPY" that is the mouse position.
constexpr QPoint DragCopyHotSpot{1, 1};

} // namespace app
