#pragma once
// How the program comes up: the process-wide set-up before any window, the single-instance check,
// the project data module, the choice between the folder window and the viewer by the first
// command-line argument, and what the running program does with the argument of a later start.
#include <QString>
#include <QStringList>

class QWidget;

namespace app {

// Runs the whole program; the result is the process's exit code.
int RunProgram(int Argc, char** Argv);

// The process-wide set-up before any window, in this order: the foundation's start values, the
// thumbnail engine (image library, format registry, task manager), the page registered as the
// layout "Browse", and the (empty) interface registration. FinalizeUnits ends every thumbnail run
// and the image library: after the windows, before the project data module and its cache go; false
// while a worker or a viewer decode left by the quit is still inside a decode (the plug-ins then stay
// loaded). WaitForDecodes waits for both.
void InitUnits(const QStringList& Arguments, const QString& ExecutablePath);
bool FinalizeUnits(bool WaitForDecodes = true);

// Looks at the first argument only. Without one: false (the caller makes TMainForm). Otherwise it
// makes the main window itself and returns true: for an existing file the project loads the file's
// folder, and the viewer opens on the file (while the program has no viewer window class, the
// folder window opens on the file's folder); for anything else the folder window opens and is sent
// TShellTreePathDelay with the argument. An argument that names nothing is reported to the user and
// the log, and decides nothing: the folder tree comes back to the folder it showed last, which stays
// stored. A name that is not UTF-8 carries its bytes (platform/rtl/filenamecodec.h).
bool ProcessViewerCommandLine(const QStringList& Arguments);

// Why a start argument cannot be opened, in words for the user; empty when it names an existing
// file or folder.
QString StartArgumentProblem(const QString& Argument);

// The argument of a later start, in the running program: an existing file shows its folder in the
// tree and opens the viewer on it; anything else navigates the tree to it 100 ms later (a path
// that names nothing is reported to the user and the log, and the tree stays); no argument does
// nothing more (the window has come to the front).
void CmdLineReceived(const QStringList& CmdLine);

// The window whose closing ends the program: the one the start-up made. Nullptr before.
QWidget* ApplicationMainForm();
void SetApplicationMainForm(QWidget* Form);

} // namespace app
