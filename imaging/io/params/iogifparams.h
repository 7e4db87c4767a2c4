#pragma once
// The GIF options and results of a parameter record: the frame's place, timing, transparency and
// disposal, the logical screen, and the LZW coders used for the frames.
//
// The frame index and count are shared with other groups and the comment lines are an object of the
// record; both live in the record.
#include "imaging/container/iebase.h"
#include "imaging/container/iesettings.h"

#include <cstdint>
#include <string>

namespace imaging {

enum class TIEGIFAction : uint8_t { ioGIF_None = 0, ioGIF_DontRemove = 1, ioGIF_DrawBackground = 2, ioGIF_RestorePrev = 3 };

struct TIOGIFParams {
    std::string GIF_Version = "GIF89a";
    int32_t GIF_XPos = 0, GIF_YPos = 0;  // frame position on the logical screen
    int32_t GIF_DelayTime = 0;           // hundredths of a second
    bool GIF_FlagTranspColor = false;
    TRGB GIF_TranspColor;
    bool GIF_Interlaced = false;
    int32_t GIF_WinWidth = 0, GIF_WinHeight = 0;  // logical screen
    TRGB GIF_Background;
    int32_t GIF_Ratio = 0;  // pixel aspect byte
    TIEGIFAction GIF_Action = TIEGIFAction::ioGIF_DrawBackground;
    bool GIF_RAWLoad = false;  // load the frame alone, at its own size, instead of composing it
    // The coders installed in the library settings at the time of the reset.
    TGIFLZWDecompFunc GIF_LZWDecompFunc = GlobalSettingsInstance()->DefGIF_LZWDECOMPFUNC;
    TGIFLZWCompFunc GIF_LZWCompFunc = GlobalSettingsInstance()->DefGIF_LZWCOMPFUNC;

    friend bool operator==(const TIOGIFParams&, const TIOGIFParams&) = default;
};

} // namespace imaging
