/*
 * Sharing commands are installed before the program runs, whose result becomes the exit code.
 */
#include "app/startup.h"
#include "sharing/installcommands.h"

int main(int argc, char** argv) {
    sharing::InstallSharingCommands();
    return app::RunProgram(argc, argv);
}
