// Rounded corners, radial stretch and morphing frames of the processing component.
#include <algorithm>
#include <cstdio>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iemorph.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "imaging/processing/ieradialstretch.h"
#include "imaging/processing/ieroundimage.h"

namespace imaging {

void TRovodErProc::RoundImage(int32_t RoundWidth, int32_t RoundHeight) {
    // The longest text, with two numbers of 11 characters, takes 35 characters and the closing
    // zero, so it fits.
    char caption[48];
    std::snprintf(caption, sizeof caption, "RoundImage %d, %d", RoundWidth, RoundHeight);
    // The empty format set places no limit on the pixel format.
    IERunWholeFrame(*this, {}, caption, [&](TIEBitmap* b) { IERoundImage(b, RoundWidth, RoundHeight); });
}

void TRovodErProc::RadialStretch(double ARed, double BRed, double CRed, double DRed, double AGreen, double BGreen,
                                 double CGreen, double DGreen, double ABlue, double BBlue, double CBlue, double DBlue) {
    // Only 24-bit images are accepted, since the stretch has a separate set of four coefficients
    // for each colour channel.
    IERunWholeFrame(*this, {TIEPixelFormat::ie24RGB}, "RadialStretch", [&](TIEBitmap* b) {
        IERadialStretch(b, {ARed, BRed, CRed, DRed}, {AGreen, BGreen, CGreen, DGreen}, {ABlue, BBlue, CBlue, DBlue},
                        OnProgress, this);
    });
}

void TRovodErProc::MorphSequence(std::span<const TIEMorphLine> SourceLines, std::span<const TIEMorphLine> TargetLines,
                                 int32_t Steps, std::vector<std::unique_ptr<TIEBitmap>>& Frames) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* bitmap = nullptr;
    TIEMask* mask = nullptr;
    // The analysis frame is used because the result goes into Frames and not into the image. When
    // it does not open, Frames is left as the caller passed it and no finish notification is sent.
    if (!BeginImageAnalysis({TIEPixelFormat::ie24RGB}, x1, y1, x2, y2, bitmap, mask)) return;
    // Lines are paired by index, so surplus ones in the longer list are ignored: 5 source and 3
    // target lines give 3 pairs.
    IEMorphSequence(bitmap, SourceLines, TargetLines, int32_t(std::min(SourceLines.size(), TargetLines.size())), Steps,
                    Frames);
    EndImageAnalysis(bitmap);
    NotifyFinishWork();
}

} // namespace imaging
