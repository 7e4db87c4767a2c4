/*
 * Returns the explanation as one message: the three adjacent literals join into a single string
 * before GetText looks up its translation.
 */
#include "app/costlypicture.h"

#include "platform/ui/gettext.h"

namespace app {

QString CostlyPictureReason() {
    return platform::GetText(QStringLiteral(
        "It would take far more work to decode than a file of its size warrants: the file may be damaged, or made "
        "to hold up the programs that read it. You may open or convert it in another program, which may take a "
        "long while."));
}

} // namespace app
