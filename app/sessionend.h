#pragma once
// Ending the program from outside: when the session ends or someone asks the process to stop
// (SIGTERM, SIGHUP, SIGINT), the windows are closed as if the user closed them, so the main window
// saves its placement and settings before the program ends.
namespace app {

// Call once, on the main thread, with the application object running.
void CloseWindowsOnTerminate();

} // namespace app
