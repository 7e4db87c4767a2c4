/*
 * Opens the warning over the dialog's parent, not over the dialog, then ends the dialog with
 * Cancel.
 */
#include "sharing/dialogmessage.h"

#include "app/application.h"
#include "app/framework/cmforms.h"

namespace sharing {

void CancelWithMessage(app::TCommonDialog& Dialog, const QString& ObjectName, const QString& Text) {
    app::OpenMessageBox(QMessageBox::Warning, ObjectName, Text, Dialog.parentWidget());
    Dialog.SetModalResult(app::mrCancel);
}

} // namespace sharing
