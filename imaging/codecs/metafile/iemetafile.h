#pragma once
// Windows metafiles (WMF, drawn by libwmf in a child process) and enhanced metafiles (EMF, played
// by our own record player), turned into pixels at a requested size.
#include "imaging/container/iebase.h"
#include "platform/graphics/color.h"

#include <cstdint>
#include <string>
#include <vector>

class QImage;

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// The colour an import draws on a second time to find what the drawing covers (red 3, green 2,
// blue 1): every pixel of that exact colour becomes transparent.
inline constexpr platform::TColor kIEMetafileAlphaKey = 0x010203;
// Larger metafiles are not read (a metafile of pictures rarely passes a few megabytes).
inline constexpr int64_t kIEMaxMetafileBytes = int64_t(64) << 20;

class TIEMetafile {
public:
    // The whole rest of the stream. False, the metafile empty, when it is neither kind, larger than
    // kIEMaxMetafileBytes, or its picture has no size.
    bool LoadFromStream(platform::TStream& Stream);
    // Raises the file stream's open error for a file that cannot be opened.
    bool LoadFromFile(const std::string& FileName);

    bool IsEmpty() const { return fData.empty(); }
    bool IsEnhanced() const { return fEnhanced; }
    // The size the picture is drawn at: at first its own, in pixels at the screen resolution.
    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    void SetSize(int32_t Width, int32_t Height) { fWidth = Width, fHeight = Height; }

    // Draws the picture stretched to GetWidth() x GetHeight() from the top-left of Canvas (an RGB32
    // image at least that large); what the drawing does not cover keeps its pixels. False when the
    // picture could not be drawn.
    bool Draw(QImage& Canvas) const;

private:
    std::vector<uint8_t> fData;
    bool fEnhanced = false;
    int32_t fWidth = 0, fHeight = 0;
};

// The size rule of imports and merges: both positive: that size; one negative: the other side
// gives it, keeping the aspect ratio (integer division); both negative: the metafile's own size.
// Returns false (nothing changed) when the result has a zero side.
bool IEMetafileSizeFor(TIEMetafile& Meta, int32_t Width, int32_t Height);
// Scales the metafile's size down so that neither side passes Limit (integer arithmetic).
void IEMetafileLimitSize(TIEMetafile& Meta, int32_t Limit);

// Draws Meta at its size onto a new Background-filled 24-bit picture in Target (alpha dropped);
// with WithAlpha Target gets an alpha channel that is 0 exactly where the pixel stayed the key
// colour (kIEMetafileAlphaKey) in a second drawing. Params describe the picture (file type 9 or 10,
// 8 bits x 3, size, default resolution, no palette, no file name). False when drawing failed.
bool IERenderMetafile(const TIEMetafile& Meta, bool WithAlpha, platform::TColor Background, TIEBitmap& Target,
                      TIOParamsVals& Params);
// What a parameter-only read of the metafile gives (as IERenderMetafile, without drawing).
void IEMetafileParams(const TIEMetafile& Meta, TIOParamsVals& Params);

// Put the WMF and EMF rows (read with the metafile's own size and transparency, content tests)
// into the codec table.
void IERegisterMetafileCodecs();

} // namespace imaging
