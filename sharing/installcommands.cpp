#include "sharing/installcommands.h"

#include "app/browse/sharingcommands.h"
#include "sharing/flickr/flickrdlg.h"
#include "sharing/picasa/picasadlg.h"

namespace sharing {

void InstallSharingCommands() {
    // Each service's entry point joins here as it becomes available; an entry left empty keeps
    // its button hidden.
    [[maybe_unused]] app::TSharingCommands& commands = app::SharingCommands();
    commands.PostToPicasa = PostToPicasa;
    commands.PostToFlickr = PostToFlickr;
}

} // namespace sharing
