/*
 * Fills the shared command table with this library's functions for e-mail and the four photo
 * services, so that the browse page can call them through pointers instead of depending on the
 * dialogs.
 */
#include "sharing/installcommands.h"

#include "app/browse/sharingcommands.h"
#include "sharing/email/emailsettingsdlg.h"
#include "sharing/facebook/facebookdlg.h"
#include "sharing/flickr/flickrdlg.h"
#include "sharing/picasa/picasadlg.h"
#include "sharing/twitter/twitterapi.h"

namespace sharing {

void InstallSharingCommands() {
    app::TSharingCommands& commands = app::SharingCommands();
    commands.SendEMail = &SendEMail;
    commands.PostToFacebook = &PostToFacebook;
    commands.PostToTwitter = &PostToTwitter;
    commands.PostToPicasa = &PostToPicasa;
    commands.PostToFlickr = &PostToFlickr;
}

} // namespace sharing
