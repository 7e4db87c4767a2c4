#pragma once
// Ending the program from outside: when the session ends or someone asks the process to stop
// (SIGTERM, SIGHUP, SIGINT), the windows are closed as if the user closed them, so the main window
// saves its placement and settings before the program ends.
namespace app {

// Call once, on the main thread, with the application object running.
void CloseWindowsOnTerminate();

// Whether a request to stop has arrived and the windows have not been closed for it yet. The main
// thread's decodes read under a stop bound to it (RunProgram), so that one the main thread is in
// (a picture opened without delay, a copy being scaled) ends and the windows can close at once.
bool TerminateAsked();

} // namespace app
