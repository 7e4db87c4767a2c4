#include "sharing/installcommands.h"

#include "app/browse/sharingcommands.h"
#include "sharing/email/emailsettingsdlg.h"
#include "sharing/facebook/facebookdlg.h"
#include "sharing/twitter/twitterapi.h"

namespace sharing {

void InstallSharingCommands() {
    // Each service's entry point joins here as it becomes available; an entry left empty keeps
    // its button hidden.
    [[maybe_unused]] app::TSharingCommands& commands = app::SharingCommands();
    commands.SendEMail = &SendEMail;
    commands.PostToFacebook = &PostToFacebook;
    commands.PostToTwitter = &PostToTwitter;
}

} // namespace sharing
