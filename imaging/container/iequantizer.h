#pragma once
// TIEQuantizer: the palette of at most 256 colours for an image, and the palette index of any colour.
// Every reduction of a true-colour image to palette indexes goes through it: the pixel-format
// conversion to ie8p, the colour-depth conversions and the writers of palette-based files.
//
// The palette comes from, in this order of preference:
//   - an ie24RGB image with no more distinct colours than asked for: those colours exactly, in the
//     order of their first appearance (BuildExactPalette);
//   - another ie24RGB image: first the colours that cover areas of it, exactly (ieareacolours.h),
//     then, for its other pixels (a sample of at most kMostRestPixels of them), the median-cut quantizer (iemediancut.h) or the neural-net
//     quantizer (ieneuquant.h), chosen by the settings' ColorReductionAlgorithm (-1: median cut
//     below 128 colours, the neural net from 128 on, and median cut at any size for a palette whose
//     user diffuses the error; 0: neural net; 1: median cut), or for a grey image a ramp of the
//     greys that are left, Trunc(256 / n x i);
//   - an ie8p image: its own palette;
//   - another grey image: a ramp of NCol greys, Trunc(256 / NCol x i).
//
// Usual use: build it on the source with a 256-entry colour map, copy the map into the destination
// palette, ask GetRGBIndex for every pixel, free it. The source must outlive the quantizer and stay
// unchanged (the ie8p and grey rules read it again).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;
class TIEMedianCut;
class TIENeuQuant;

// What a palette is made for: the quantizer's own answers (GetRGBIndex), or a caller that gives
// each pixel the nearest entry and passes the error on (iepalettemap.h). Such a mix of entries
// keeps its tone when the entries spread over the colours as median cut spreads them; the neural
// net's entries, drawn in towards the colours it met most, leave the mix too little room.
enum class TIEPaletteUse { Lookup, Diffusion };

// The share (in percent) of a palette file's writing that the making of its palette is reported as,
// before the rows (IEProgressPart): a pass or three over the picture, against a look-up a pixel.
constexpr int32_t kPaletteShare = 10;

class TIEQuantizer {
public:
    // The largest palette any quantizer builds.
    static constexpr int32_t MaxColors = 256;
    // The most pixels the median cut or the neural net learns from: evenly spread over a larger
    // picture, they give the palette its colours as well (and a copy of the picture would cost as
    // much memory again).
    static constexpr int64_t kMostRestPixels = int64_t{1} << 22;

    // Builds the palette into ColorMap[0 .. NCol - 1]; entries the palette does not fill keep their
    // values. The source is ie24RGB, ie8p or a grey image: ieCMYK and ieCIELab images are refused
    // (their bytes are not the colours GetRGBIndex is asked about, and a grey ramp indexed by such a
    // "red" byte is meaningless), and so are colour ie32RGB and ie48RGB images (no palette would be
    // built for them). Callers convert such images to ie24RGB first.
    // Raises EIEException when NCol is outside 1..256, when ColorMap holds fewer than NCol entries,
    // when the image has no pixels, or for the images above.
    // Shown (an 8-bit image of the source's size, or nil): the palette of an ie24RGB source is made
    // for the pixels where it is 255 alone (those the written file shows). Use: what the palette is
    // for (the automatic choice of quantizer follows it).
    // Progress (or nil): the making of the palette reported from 0 to 100 as its passes over the
    // source's rows go (a picture of hundreds of megapixels takes most of a second); once its abort
    // flag is set, the making ends at the next row and every colour is given index 0.
    TIEQuantizer(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t NCol, TIEBitmap* Shown = nullptr,
                 TIEPaletteUse Use = TIEPaletteUse::Lookup, TProgressRec* Progress = nullptr);
    ~TIEQuantizer();
    TIEQuantizer(const TIEQuantizer&) = delete;
    TIEQuantizer& operator=(const TIEQuantizer&) = delete;

    // The palette index for a colour, by the first rule that applies:
    //   exact palette: the position of the colour in it, -1 when it is not there;
    //   kept colours: the position of the colour among them; any other colour the entry the rules
    //     below give among the entries after them (for a grey image, or with no entries left, the
    //     nearest of that and the kept colours);
    //   ie8p source: the first palette entry equal to the colour, the palette length when none is;
    //   grey source: Trunc(red x NCol / 256);
    //   a quantizer ran: its answer;
    //   otherwise 0.
    // Only reads: several threads may ask at once.
    int32_t GetRGBIndex(TRGB cl) const;
    int32_t RGBIndex(TRGB cl) const { return GetRGBIndex(cl); }

    // The source is grey (ie8p: every palette entry; ie24RGB, ie32RGB, ie48RGB: every pixel has equal
    // red, green and blue; ie1g, ie8g, ie16g and ie32f always).
    bool GrayScale() const { return fGrayScale; }
    // The quantizer that made the palette: 0 the neural net, 1 median cut (0 also when none ran).
    int32_t Method() const { return fMethod; }
    // True when an exact palette was found.
    bool HasExactPalette() const { return !fSQ.empty(); }
    // The colours that cover areas of the source, kept exactly at the start of the palette.
    int32_t KeptColours() const { return static_cast<int32_t>(fKept.size()); }

private:
    int32_t RestIndex(TRGB cl) const;  // the index within the entries after the kept colours

    int32_t fMethod = 0;
    std::unique_ptr<TIEMedianCut> fMedianCut;
    std::unique_ptr<TIENeuQuant> fNeuQuant;
    bool fGrayScale = false;
    std::vector<TRGB> fSQ;               // the exact palette
    std::vector<std::pair<int32_t, int32_t>> fSQIndex;  // (packed colour, position in fSQ), sorted
    std::vector<TRGB> fKept;             // the colours of areas, first in the palette
    std::vector<std::pair<int32_t, int32_t>> fKeptIndex;  // as fSQIndex, of fKept
    int32_t fRest = 0;                   // the entries after them, which the ramp or a quantizer made
    std::vector<TRGB> fRestColours;      // those entries
    int32_t fNCol = 0;
    TIEBitmap* fSrcBmp = nullptr;        // not owned
};

// The distinct colours of an ie24RGB image in the order of their first appearance (rows from the
// top, each from the left), copied into ColorMap[0 .. k - 1], when there are at most NCol of them.
// Empty when there are more, or for another pixel format (ColorMap is then left as it was).
// Shown as for TIEQuantizer: the colours of the pixels that show.
// Raises EIEException when ColorMap holds fewer than NCol entries. GoOn (when set) is asked after each
// row with the part of the picture gone over (0 to 1): false ends the search, with an empty result.
std::vector<TRGB> BuildExactPalette(TIEBitmap* SrcBitmap, int32_t NCol, std::span<TRGB> ColorMap,
                                    TIEBitmap* Shown = nullptr, const std::function<bool(double Done)>& GoOn = nullptr);

} // namespace imaging
