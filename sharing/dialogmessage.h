#pragma once
// Message boxes of the sharing dialogs do not wait: the dialog goes on, or closes, while the box
// is shown. A box that belongs to a dialog goes with it, so a dialog that closes after a failure
// leaves its message to its owner.
#include <QString>

namespace app {
class TCommonDialog;
}

namespace sharing {

// Closes Dialog with Cancel and tells Text in a box of the dialog's owner (a window of its own
// when the dialog has none), which stays until the user has read it.
void CancelWithMessage(app::TCommonDialog& Dialog, const QString& ObjectName, const QString& Text);

} // namespace sharing
