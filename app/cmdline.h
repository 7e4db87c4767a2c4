#pragma once
// The arguments the program was started with (without the program's name), as the start-up
// recorded them. Pages that restore their last state ask whether an argument decides instead.
#include <QStringList>

namespace app {

void SetStartArguments(const QStringList& Arguments);
const QStringList& StartArguments();
bool StartedWithArguments();

// A command-line argument as the program goes on with it: a path that names a file or folder
// becomes absolute (against the folder the process was started in) and clean, so that it is the
// name the folder's listing gives ("pics/./a.jpg" -> "/home/u/pics/a.jpg"), also in a running
// instance started elsewhere. Anything else stays as the user typed it. The name's bytes are kept
// (platform/rtl/filenamecodec.h).
QString StartArgumentPath(const QString& Argument);
// The program's arguments (without its name) with their own bytes, each through StartArgumentPath.
QStringList CommandLineArguments(int Argc, const char* const* Argv);

} // namespace app
