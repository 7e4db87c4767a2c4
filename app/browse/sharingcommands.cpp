/*
 * Keeps one table, made on the first call, that callers share by reference.
 */
#include "app/browse/sharingcommands.h"

namespace app {

TSharingCommands& SharingCommands() {
    static TSharingCommands commands;
    return commands;
}

} // namespace app
