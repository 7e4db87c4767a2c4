/*
 * Turns exposure values into display text. ExposureLine joins the pieces that the other functions
 * format, and a piece that comes back empty is left out together with its separator.
 */
#include "app/thumbnails/exposuretext.h"

#include "platform/rtl/arith.h"
#include "platform/rtl/numformat.h"

#include <QLocale>

namespace app {

QString LocalNumber(double Value) {
    QString text = QString::fromStdString(platform::FloatToStr(Value));
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QString ExposureFraction(double Seconds) {
    // Written as a negation so that NaN, too, counts as no value. A time of 0.004 goes on to the
    // last line and becomes 1/250.
    if (!(Seconds > 0)) return {};
    if (Seconds >= 1) return LocalNumber(Seconds);
    return QStringLiteral("1/%1").arg(platform::RoundHalfEven(1.0L / Seconds));
}

QString ExposureTimeText(double Seconds) {
    const QString fraction = ExposureFraction(Seconds);
    return fraction.isEmpty() ? fraction : fraction + QStringLiteral(" sec");
}

QString ExposureLine(double FNumber, double Seconds, const QString& ISO) {
    QString line;
    auto append = [&](const QString& piece) {
        if (piece.isEmpty()) return;
        if (!line.isEmpty()) line += QStringLiteral(", ");
        line += piece;
    };
    if (FNumber > 0) append(QStringLiteral("f/") + LocalNumber(FNumber));
    append(ExposureTimeText(Seconds));
    if (!ISO.isEmpty()) append(QStringLiteral("ISO ") + ISO);
    return line;
}

} // namespace app
