// Colorize and the channel operations of the processing component, each in the operation frame
// around one routine of iecolorize.h.
#include <cstdio>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iecolorize.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "platform/rtl/numformat.h"

namespace imaging {

namespace {

std::string Caption4(const char* format, int32_t a, int32_t b, int32_t c, int32_t d) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

const TIEPixelFormatSet kRGB{TIEPixelFormat::ie24RGB, TIEPixelFormat::ie48RGB};

} // namespace

void TRovodErProc::Colorize(int32_t hue, int32_t saturation, double luminosity) {
    // Fixed with two decimals, as the other captions with a real number.
    const std::string caption = "Colorize " + std::to_string(hue) + ", " + std::to_string(saturation) + ", " +
                                platform::FormatFixed(luminosity, 2);
    IERunProcFrame(*this, {TIEPixelFormat::ie8p, TIEPixelFormat::ie24RGB}, caption,
            [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                IEColorizeRect(b, x1, y1, x2, y2, hue, saturation, luminosity, OnProgress, this);
            });
}

void TRovodErProc::MapGrayToColor(std::span<const TRGB> Map) {
    IERunProcFrame(*this, {TIEPixelFormat::ie24RGB}, "MapGrayToColor",
            [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) { IEMapGrayToColorRect(b, x1, y1, x2, y2, Map); });
}

void TRovodErProc::ShiftChannel(int32_t offsetX, int32_t offsetY, int32_t channel, int32_t fillValue) {
    IERunProcFrame(*this, kRGB, Caption4("ShiftChannel %d, %d, %d, %d", offsetX, offsetY, channel, fillValue),
            [&](TIEBitmap* b, int32_t, int32_t, int32_t, int32_t) {
                IEShiftChannel(b, offsetX, offsetY, channel, fillValue, OnProgress, this);
            });
}

void TRovodErProc::DisposeChannels(const std::string& newDispo) {
    IERunProcFrame(*this, kRGB, "DisposeChannels " + newDispo,
            [&](TIEBitmap* b, int32_t, int32_t, int32_t, int32_t) { IEDisposeChannels(b, newDispo, OnProgress, this); });
}

} // namespace imaging
