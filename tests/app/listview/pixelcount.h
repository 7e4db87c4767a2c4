#pragma once
// Counting what a picture of the list shows: pixels near a colour, each channel within Tolerance
// (anti-aliased edges blend, so exact hits are few), inside Area (the whole picture when null).
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace apptest {

inline int CountNear(const QImage& Image, QRgb Colour, int Tolerance, QRect Area = {}) {
    Area = Area.isNull() ? Image.rect() : (Area & Image.rect());
    int n = 0;
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        for (int x = Area.left(); x <= Area.right(); ++x) {
            const QRgb p = Image.pixel(x, y);
            n += std::abs(qRed(p) - qRed(Colour)) <= Tolerance && std::abs(qGreen(p) - qGreen(Colour)) <= Tolerance &&
                 std::abs(qBlue(p) - qBlue(Colour)) <= Tolerance;
        }
    return n;
}

} // namespace apptest
