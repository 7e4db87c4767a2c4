#pragma once
// The exposure texts of a photo, one rule for every place that shows them (thumbnail captions, the
// file list's columns, the viewer's information): aperture "f/2.8", exposure time "1/250" below a
// second and the seconds themselves from one second on ("1", "2.5": the reciprocal would read "1/1"
// or "1/0"), ISO speed "ISO 200". Numbers use the decimal point of the user's settings.
#include <QString>

namespace app {

// Shortest decimal form of Value with the user's decimal point.
QString LocalNumber(double Value);

// "1/" + the integer nearest to 1 / Seconds (halves to even) below a second, else the seconds;
// empty for 0 or less.
QString ExposureFraction(double Seconds);

// ExposureFraction + " sec" (empty for 0 or less).
QString ExposureTimeText(double Seconds);

// "f/2.8, 1/250 sec, ISO 200": the pieces whose value is above 0 (ISO: not empty), joined by ", ".
QString ExposureLine(double FNumber, double Seconds, const QString& ISO);

} // namespace app
