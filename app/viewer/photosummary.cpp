#include "app/viewer/photosummary.h"

#include "app/thumbnails/exposuretext.h"
#include "app/thumbnails/imagehelpers.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/gettext.h"

#include <QDate>
#include <QLocale>

#include <exception>

namespace app {

namespace {

// The date taken of the first photo with Exif data; 0 when it has none that reads, or no photo has
// Exif data.
platform::TDateTime FirstExifDate(const QStringList& Photos) {
    for (const QString& photo : Photos) {
        imaging::TRovodErIO io;
        io.Params().SetJPEG_GetExifThumbnail(false);
        try {
            io.ParamsFromFile(platform::EncodeFileNameStd(photo));
        } catch (const std::exception&) {
            continue;  // a photo that cannot be read has no Exif data
        }
        if (io.Params().EXIF_HasEXIFData)
            return ExifStrToDateTime(QString::fromStdString(io.Params().EXIF_DateTimeOriginal));
    }
    return 0;
}

} // namespace

QString GenerateSubject(const QStringList& Photos) {
    const platform::TDateTime taken = FirstExifDate(Photos);
    QDate date = QDate::currentDate();
    if (taken != 0) {
        const platform::DateParts parts = platform::DecodeDate(taken);
        date = QDate(parts.year, parts.month, parts.day);
    }
    const QString word = platform::GetText(Photos.size() == 1 ? QStringLiteral("Photo") : QStringLiteral("Photos"));
    return word + QStringLiteral(" - ") + QLocale().toString(date, QLocale::LongFormat);
}

QString ParamsInfo(const imaging::TIOParamsVals& Params) {
    if (!Params.EXIF_HasEXIFData) return {};
    const int32_t iso = Params.EXIF_ISOSpeedRatings[0];
    return ExposureLine(Params.EXIF_FNumber(), Params.EXIF_ExposureTime(), iso > 0 ? QString::number(iso) : QString());
}

} // namespace app
