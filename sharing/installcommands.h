#pragma once
// Gives the browse page its "Internet" commands: every service this library can reach, and
// e-mail. The program calls it once at start, before its main window is made.

namespace sharing {

void InstallSharingCommands();

} // namespace sharing
