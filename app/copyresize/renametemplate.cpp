/*
 * Turns a name template into the file name of a copy. RenamedFileName calls FillRenameTemplate,
 * which walks the macros that common::TTemplate finds, gives the known ones a value from the file
 * name, the date or the place in the run, and returns the filled text; the file's suffix is added
 * last. The date is passed in, and ImageDate can supply it. Nothing is kept between calls.
 */
#include "app/copyresize/renametemplate.h"

#include "Common/fileutils.h"
#include "Common/texttemplate.h"
#include "app/thumbnails/imagehelpers.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/numformat.h"

#include <QFileInfo>

#include <algorithm>

namespace app {

namespace {

// Width is a minimum: 7 at width 2 gives "07", but 2024 at width 3 stays "2024", since
// rightJustified does not cut here.
QString Padded(int Value, int Width) { return QString::number(Value).rightJustified(Width, QLatin1Char('0')); }

// "start,length" of the name macro, start counted from 1.
QString NamePart(const QString& Name, const QString& Format) {
    if (Format.trimmed().isEmpty()) return Name;
    const QStringList parts = Format.split(QLatin1Char(','));
    const int start = std::max(1, platform::StrToIntDef(parts[0].trimmed().toStdString(), 1));
    const int length = parts.size() > 1 ? platform::StrToIntDef(parts[1].trimmed().toStdString(), -1) : -1;
    // A missing, unreadable or negative length takes the rest of the name. "5,4" on "Holiday2024"
    // becomes mid(4, 4), "day2"; a start past the end gives an empty part.
    return Name.mid(start - 1, length < 0 ? -1 : length);
}

QString Counter(const QString& Format, int FileIndex) {
    // Held in 64 bits so that a start near the int limit does not overflow in the sum below. An
    // empty or unreadable format counts from 0, so the first file gets 1.
    const int64_t start = platform::StrToIntDef(Format.trimmed().toStdString(), 0);
    return QString::number(start + FileIndex + 1);
}

} // namespace

QString FormatImageDate(const QString& Format, platform::TDateTime Date) {
    const QString format = Format.isEmpty() ? QStringLiteral("YYYY-MM-DD-hh-mm") : Format;
    const platform::DateParts d = platform::DecodeDate(Date);
    const platform::TimeParts t = platform::DecodeTime(Date);
    QString result;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        const int width = int(run);
        // Letter case matters for M (month) and m (minute) alone.
        switch (c.unicode()) {
        case 'Y': case 'y':
            // For 2024, "Y" and "YY" give "24", "YYY" and "YYYY" give "2024".
            result += run <= 2 ? Padded(d.year % 100, 2) : Padded(d.year, width);
            break;
        case 'M': result += Padded(d.month, width); break;
        case 'D': case 'd': result += Padded(d.day, width); break;
        case 'h': case 'H': result += Padded(t.hour, width); break;
        case 'm': result += Padded(t.minute, width); break;
        case 's': case 'S': result += Padded(t.second, width); break;
        default: result += QString(run, c);
        }
        i += run;
    }
    return result;
}

QString FillRenameTemplate(const QString& Template, const QString& FileName, platform::TDateTime Date, int FileIndex) {
    common::TTemplate filled(Template, common::TTemplateOptionsType::toFileName, QStringLiteral("[]:"));
    const QString name = QFileInfo(FileName).completeBaseName();
    for (common::TMacro& macro : filled) {
        if (macro.IsName(QStringLiteral("name")) || macro.IsName(QStringLiteral("original name")))
            macro.Value = NamePart(name, macro.Format);
        else if (macro.IsName(QStringLiteral("date")))
            macro.Value = FormatImageDate(macro.Format, Date);
        else if (macro.IsName(QStringLiteral("counter")))
            macro.Value = Counter(macro.Format, FileIndex);
    }
    return filled.Value();
}

QString RenamedFileName(const QString& Template, const QString& FileName, platform::TDateTime Date, int FileIndex) {
    const QFileInfo info(FileName);
    const QString filled = FillRenameTemplate(Template, FileName, Date, FileIndex);
    // Without this return, an empty fill would leave only the dot and the suffix.
    if (filled.isEmpty()) return info.fileName();
    // suffix() is the text after the last dot and completeBaseName() all before it, so "a.b.jpg"
    // splits into "a.b" and "jpg" with nothing lost or doubled.
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? filled : filled + QLatin1Char('.') + suffix;
}

platform::TDateTime ImageDate(const QString& FileName) {
    imaging::TIEBitmap bitmap;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    io->ParamsFromFile(platform::EncodeFileNameStd(FileName));
    const imaging::TIOParamsVals& p = io->Params();
    // Zero marks "no date": an unrecognised file, one without Exif data or a date that converts to
    // 0 falls back to the file's date.
    platform::TDateTime date = 0;
    if (p.FileType != 0 && p.EXIF_HasEXIFData) date = ExifStrToDateTime(QString::fromStdString(p.EXIF_DateTime));
    return date != 0 ? date : common::GetFileDate(FileName);
}

} // namespace app
