#pragma once
// Copying or moving files dropped on a folder, as the desktop's file manager does it: on a worker
// thread so the window stays live, with a progress window once the run takes a while (it can be
// cancelled, also in the middle of a large file), the usual question before a file is replaced,
// and a message naming what failed or was skipped once the run has ended (logged too).
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

namespace app {

enum class TFileDropOp { Copy, Move };

// Starts the run and returns at once. The result is the run's object, which deletes itself once
// the run has ended and its outcome has been shown; Parent (may be nullptr) owns the windows.
QObject* StartFileDropOperation(TFileDropOp Op, const QStringList& Files, const QString& Folder, QWidget* Parent);

} // namespace app
