// Colour adjustments of the processing component: each runs the operation frame around one of the
// rectangle routines of iecoloradjust.h.
#include <cstdio>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieaverage.h"
#include "imaging/processing/iecoloradjust.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "platform/rtl/numformat.h"

namespace imaging {

namespace {

// The formats accepted by the operations below, except Negative, which passes an empty set.
const TIEPixelFormatSet k24Bit{TIEPixelFormat::ie24RGB};

// The format must hold exactly three %d. The longest caption here, IntensityRGBAll with three
// 11-character numbers, takes 53 characters, so 96 is enough; snprintf would cut a longer one
// short.
std::string Caption3(const char* format, int32_t a, int32_t b, int32_t c) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

} // namespace

// The frame supplies the bitmap and rectangle, and the lambda only adds the amounts. It captures
// them by reference, so it has to run before this method returns, as in the other operations here.
void TRovodErProc::HSLvar(int32_t oHue, int32_t oSat, int32_t oLum) {
    IERunProcFrame(*this, k24Bit, Caption3("HSLvar %d, %d, %d", oHue, oSat, oLum), [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        IEHSLvarRect(b, x1, y1, x2, y2, oHue, oSat, oLum, OnProgress, this);
    });
}

void TRovodErProc::HSVvar(int32_t oHue, int32_t oSat, int32_t oVal) {
    IERunProcFrame(*this, k24Bit, Caption3("HSVvar %d, %d, %d", oHue, oSat, oVal), [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        IEHSVvarRect(b, x1, y1, x2, y2, oHue, oSat, oVal, OnProgress, this);
    });
}

// The caption shows vv with two decimals, while the tables are built from the full value.
void TRovodErProc::Contrast(double vv) {
    IERunProcFrame(*this, k24Bit, "Contrast " + platform::FormatFixed(vv, 2), [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        // The means are those of the whole image, also when only a selection changes.
        int32_t r = 0, g = 0, bl = 0;
        // Reads the attached image and not b, which may be a work copy of the selection; means
        // taken from b would make the same vv act differently from one selection to the next.
        IEAverageRGB(GetAttachedIEBitmap(), r, g, bl);
        IEApplyChannelTables(b, x1, y1, x2, y2, IEContrastTables(vv, r, g, bl), OnProgress, this);
    });
}

// Shares IEApplyChannelTables with Contrast, Threshold2 and IntensityRGBAll; the four differ in
// the tables they build, so a change to that routine reaches them all.
void TRovodErProc::Threshold(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal) {
    IERunProcFrame(*this, k24Bit, "Threshold", [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        IEApplyChannelTables(b, x1, y1, x2, y2, IEThresholdTables(DownLimit, UpLimit, DownVal, UpVal), OnProgress, this);
    });
}

void TRovodErProc::Threshold2(int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue) {
    IERunProcFrame(*this, k24Bit, "Threshold2", [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        IEApplyChannelTables(b, x1, y1, x2, y2, IEThreshold2Tables(LoThreshold, HiThreshold, Red, Green, Blue),
                             OnProgress, this);
    });
}

void TRovodErProc::IntensityRGBAll(int32_t r, int32_t g, int32_t b) {
    // The bitmap is called bmp here because b is already the blue amount; a lambda parameter named
    // b would hide it from IEIntensityTables.
    IERunProcFrame(*this, k24Bit, Caption3("IntensityRGBAll %d, %d, %d", r, g, b), [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        IEApplyChannelTables(bmp, x1, y1, x2, y2, IEIntensityTables(r, g, b), OnProgress, this);
    });
}

// The empty format set lets palette images through to the lambda, which a 24-bit set would not
// list.
void TRovodErProc::Negative() {
    IERunProcFrame(*this, {}, "Negative", [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        // A palette image changes its palette, so a selection work copy would change nothing: the
        // attached image's palette is inverted.
        if (b->GetPixelFormat() == TIEPixelFormat::ie8p) b = GetAttachedIEBitmap();
        // Replacing b changes only the lambda's own copy of the pointer, so the frame still
        // finishes with the bitmap it passed in. The rectangle stays the frame's in both cases.
        IENegativeRect(b, x1, y1, x2, y2, OnProgress, this);
    });
}

void TRovodErProc::ConvertToGray() {
    IERunProcFrame(*this, k24Bit, "ConvertToGray", [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        IEConvertToGrayRect(b, x1, y1, x2, y2, OnProgress, this);
    });
}

// DBitmap is only borrowed and must stay alive for the whole call. The caption needs at most 17
// characters, six of text and eleven of number, so 32 is enough.
void TRovodErProc::MergeIEBitmap(TIEBitmap* DBitmap, int32_t pcf) {
    char caption[32];
    std::snprintf(caption, sizeof caption, "Merge %d", pcf);
    IERunProcFrame(*this, k24Bit, caption, [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        IEMergeRect(b, x1, y1, x2, y2, DBitmap, pcf, OnProgress, this);
    });
}

void TRovodErProc::Merge(platform::TBitmap* DBitmap, int32_t pcf) {
    // The wrapper lives on the stack around DBitmap, which is enough because MergeIEBitmap has
    // finished with it before this method returns.
    TIEBitmap wrapper;
    wrapper.EncapsulateTBitmap(DBitmap, true);
    MergeIEBitmap(&wrapper, pcf);
    NotifyFinishWork();
}

void TRovodErProc::CastColorRange(TRGB BeginColor, TRGB EndColor, TRGB CastColor) {
    IERunProcFrame(*this, k24Bit, "CastColorRange", [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        IECastColorRangeRect(b, x1, y1, x2, y2, BeginColor, EndColor, CastColor, OnProgress, this);
    });
}

int32_t TRovodErProc::MatchHSVRange(int32_t HueBegin, int32_t HueEnd, int32_t SatBegin, int32_t SatEnd, int32_t ValBegin,
                                    int32_t ValEnd, bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched,
                                    TRGB NonMatchColor) {
    // Stays 0 when the frame does not run the work, so a result of 0 means either no match or no
    // run.
    int32_t count = 0;
    IERunProcFrame(*this, k24Bit, "MatchHSVRange", [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        count = IEMatchHSVRangeRect(b, x1, y1, x2, y2, HueBegin, HueEnd, SatBegin, SatEnd, ValBegin, ValEnd,
                                    ColorizeMatched, MatchColor, ColorizeNonMatched, NonMatchColor, OnProgress, this);
    });
    return count;
}

// Light, lamp, pcf and colour go to the routine unchanged; no range is checked here.
void TRovodErProc::BumpMapping(int32_t LightX, int32_t LightY, int32_t LampX, int32_t LampY, int32_t pcf, TRGB Color) {
    IERunProcFrame(*this, k24Bit, "BumpMapping", [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        IEBumpMapRect(b, x1, y1, x2, y2, LightX, LightY, LampX, LampY, pcf, Color, OnProgress, this);
    });
}

} // namespace imaging
