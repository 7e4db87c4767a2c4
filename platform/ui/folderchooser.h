#pragma once
// The program's folder chooser. Its list never reads a file: icons and types come from what a
// name is (folder, file, drive) and its extension only. Qt's own file model, and the desktop's
// dialogs, look into files without a telling extension to pick an icon, and a special file in a
// listed folder then holds the program for good (typing "/proc" as root reaches /proc/kmsg, whose
// read waits for the kernel's next message; a FIFO or a slow mount does the same). So the chooser
// is always Qt's widget dialog, never the desktop's.
#include <QString>

class QFileDialog;
class QWidget;

namespace platform {

// A folder chooser over StartFolder, not yet shown; the caller owns it.
QFileDialog* NewFolderChooser(QWidget* Parent, const QString& Caption, const QString& StartFolder);

// Asks for a folder modally: the folder chosen, or empty when the user cancelled (or the dialog was
// closed from outside, as when the program is asked to end).
QString ChooseFolder(QWidget* Parent, const QString& Caption, const QString& StartFolder);

} // namespace platform
