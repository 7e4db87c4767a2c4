#pragma once
// Short texts about photos: the dated subject line the sharing dialogs start from ("Photos - " and
// the date taken) and the exposure line of the viewer's information ("f/2.8, 1/250 sec, ISO 200").
#include <QString>
#include <QStringList>

namespace imaging {
class TIOParamsVals;
}

namespace app {

// "Photo" (one photo) or "Photos", " - ", then in the user's long date format the original date of
// the first photo that has Exif data (later photos are not read); today when that photo's date is
// missing or not valid, or when no photo has Exif data.
QString GenerateSubject(const QStringList& Photos);

// Aperture, exposure time and ISO speed of a photo's parameters, the pieces that are present;
// empty without Exif data.
QString ParamsInfo(const imaging::TIOParamsVals& Params);

} // namespace app
