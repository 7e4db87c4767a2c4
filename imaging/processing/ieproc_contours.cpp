// Object separation of the processing component: an analysis, nothing is written back.
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieseparateobjects.h"

namespace imaging {

namespace {

// Finds the separate objects in an image and returns their rectangles. Both public overloads end
// here and differ only in the background they pass: a default one, or one with its flag set and a
// colour range. The separation has to run between BeginImageAnalysis and EndImageAnalysis, because
// the bitmap comes from the first and is handed back to the second.
std::optional<std::vector<TRect>> RunSeparation(TRovodErProc& proc, int32_t Quality, bool MergeCommonAreas,
                                                const TIEObjectBackground& background) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* bitmap = nullptr;
    TIEMask* mask = nullptr;
    // An empty optional means that the analysis could not start, which a caller can tell apart
    // from a list without rectangles. The box and the mask are filled in but not used.
    if (!proc.BeginImageAnalysis({}, x1, y1, x2, y2, bitmap, mask)) return std::nullopt;
    auto rects = IESeparateObjects(bitmap, Quality, MergeCommonAreas, background);
    proc.EndImageAnalysis(bitmap);
    proc.NotifyFinishWork();
    return rects;
}

} // namespace

std::optional<std::vector<TRect>> TRovodErProc::SeparateObjects(int32_t Quality, bool MergeCommonAreas) {
    return RunSeparation(*this, Quality, MergeCommonAreas, TIEObjectBackground{});
}

std::optional<std::vector<TRect>> TRovodErProc::SeparateObjects(int32_t Quality, bool MergeCommonAreas,
                                                                TRGB BackgroundColorBegin, TRGB BackgroundColorEnd) {
    return RunSeparation(*this, Quality, MergeCommonAreas,
                         TIEObjectBackground{true, BackgroundColorBegin, BackgroundColorEnd});
}

} // namespace imaging
