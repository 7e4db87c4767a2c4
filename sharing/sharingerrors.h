#pragma once
// What the sharing dialogs tell the user when a service could not be reached or refused: in the
// user's language, the cause first (no network, a certificate not accepted, the service's refusal),
// the technical detail only where no cause is known. While the program's own key at the service
// is not entered in the settings, every such text ends with where to enter it: sign-ins cannot
// work without it.
#include <QString>

#include <exception>

namespace sharing {

// The text for a failure E raised while talking to Service ("Flickr", "Twitter", ...).
QString ServiceFailureText(const QString& Service, const std::exception& E);
// Text (a sign-in that did not succeed) with the note on the application key when it is missing.
QString WithAppKeyNote(const QString& Service, const QString& Text);
// Whether "Services\<Service>\App" holds a key the user entered.
bool AppKeyEntered(const QString& Service);

} // namespace sharing
