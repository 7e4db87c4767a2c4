#pragma once
// The browse page's "Internet" commands. Sending and posting live in the sharing library, which is
// built on the program's library, so the page cannot call them directly: the program fills these
// entries before the main window is made, and a command whose entry is empty has no button.
#include <QString>
#include <QStringList>

#include <functional>

namespace app {

struct TSharingCommands {
    // Each takes the marked files (`SelectedFiles`) and runs its dialog modally.
    std::function<void(const QStringList& Files)> SendEMail;
    std::function<void(const QStringList& Files)> PostToFacebook;
    std::function<void(const QStringList& Files)> PostToFlickr;
    std::function<void(const QStringList& Files)> PostToPicasa;
    // One photo: the list's focused item.
    std::function<void(const QString& File)> PostToTwitter;
};

// The entries of this process; empty until the program (or a test) fills them.
TSharingCommands& SharingCommands();

} // namespace app
