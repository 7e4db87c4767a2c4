/*
 * Words the message about photos that preparation had to skip: a heading, then one line per photo
 * with its reason.
 */
#include "sharing/leftoutphotos.h"

#include "app/costlypicture.h"
#include "app/viewer/preparedphotos.h"
#include "platform/ui/gettext.h"

#include <QDir>

namespace sharing {

QString LeftOutPhotosText(const app::TPreparedPhotos& Prepared) {
    // Empty text tells the caller that there is nothing to report.
    if (Prepared.LeftOut().empty()) return {};
    QString text = platform::GetText(QStringLiteral("These photos were left out:"));
    for (const app::TPreparedPhotos::TLeftOut& photo : Prepared.LeftOut()) text += QLatin1Char('\n') + LeftOutPhotoLine(photo);
    return text;
}

QString LeftOutPhotoLine(const app::TPreparedPhotos::TLeftOut& Photo) {
    const QString path = QDir::toNativeSeparators(Photo.Photo);
    switch (Photo.Reason) {
        case app::TPreparedPhotos::TLeftOutReason::Unreadable:
            return platform::GetText(QStringLiteral("%1 could not be read.")).arg(path);
        case app::TPreparedPhotos::TLeftOutReason::TooCostly:
            // The reason is appended after arg has run, so a percent sign in it is not taken for a
            // placeholder.
            return platform::GetText(QStringLiteral("%1 was not opened.")).arg(path) + u' ' + app::CostlyPictureReason();
        // Leaves the switch for the final return, which also answers for a value without a case.
        case app::TPreparedPhotos::TLeftOutReason::NotWritten: break;
    }
    return platform::GetText(QStringLiteral("%1: no copy could be written to the temporary folder.")).arg(path);
}

} // namespace sharing
