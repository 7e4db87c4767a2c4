#include "imaging/codecs/gif/gifframe.h"
#include "imaging/codecs/gif/giflzw.h"

#include "imaging/container/iedecodestop.h"
#include "imaging/container/iememstream.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/params/ioparams.h"

#include <algorithm>
#include <new>

namespace imaging {

namespace {

// The most pixels LZW data of Bytes bytes can produce: the k-th code's string is at most k + 1
// long (each table entry is one longer than an earlier one) and never above 4096. Declared frame
// sizes beyond that are refused before anything is allocated for them.
int64_t MostPixels(int64_t Bytes, int32_t MinCodeSize) {
    const int64_t codes = Bytes * 8 / (MinCodeSize + 1) + 1;
    if (codes <= 4096) return codes * (codes + 3) / 2;
    return 4096 * (4096 + 3) / 2 + (codes - 4096) * 4096;
}

} // namespace

bool TGIFPalette::BlackWhite() const {
    return Bits == 1 && Count == 2 && Colors[0] == TRGB{0, 0, 0} && Colors[1] == TRGB{255, 255, 255};
}

void GIFSetFileParams(TGIFData Data, const TGIFMap& Map, TIOParamsVals& IOParams, bool Comments) {
    IOParams.GIF_Version = Map.Version;
    IOParams.GIF_WinWidth = Map.ScreenWidth;
    IOParams.GIF_WinHeight = Map.ScreenHeight;
    IOParams.GIF_Ratio = Map.Aspect;
    IOParams.SetDpiX(GlobalSettingsInstance()->DefaultDPIX);
    IOParams.SetDpiY(GlobalSettingsInstance()->DefaultDPIY);
    IOParams.SetDpiUnstated();  // a GIF file has no resolution
    IOParams.SamplesPerPixel = 1;
    if (Map.GlobalTable >= 0 && Map.BackgroundIndex < Map.GlobalCount) {
        const std::vector<TRGB> table = GIFReadTable(Data.data(), static_cast<int64_t>(Data.size()), Map.GlobalTable,
                                                     Map.GlobalCount);
        IOParams.GIF_Background = table[Map.BackgroundIndex];
    }
    if (Comments) IOParams.GIF_Comments.insert(IOParams.GIF_Comments.end(), Map.Comments.begin(), Map.Comments.end());
    IOParams.SetImageCount(static_cast<int32_t>(Map.Frames.size()));
}

TGIFPalette GIFSetFrameParams(TGIFData Data, const TGIFMap& Map, const TGIFFrame& Frame,
                              TIOParamsVals& IOParams) {
    TGIFPalette palette;
    const bool local = Frame.LocalTable >= 0;
    const uint8_t packed = local ? Frame.Packed : Map.Packed;
    palette.Bits = (packed & 7) + 1;
    const int64_t offset = local ? Frame.LocalTable : Map.GlobalTable;
    palette.Count = offset >= 0 ? GIFTableEntries(packed) : 0;
    const std::vector<TRGB> table =
        GIFReadTable(Data.data(), static_cast<int64_t>(Data.size()), offset, palette.Count);
    std::copy(table.begin(), table.end(), palette.Colors.begin());

    const TGIFGraphicControl& gc = Frame.Values;
    // An index past the table is black, like every pixel that names one.
    IOParams.GIF_TranspColor = palette.Colors[gc.TransparentIndex];
    IOParams.GIF_XPos = Frame.Left;
    IOParams.GIF_YPos = Frame.Top;
    IOParams.Width = IOParams.OriginalWidth = Frame.Width;
    IOParams.Height = IOParams.OriginalHeight = Frame.Height;
    IOParams.GIF_DelayTime = gc.Delay;
    IOParams.GIF_FlagTranspColor = gc.Transparent();
    IOParams.GIF_Interlaced = Frame.Interlaced();
    // Disposal values past "restore previous" are undefined; they keep the frame like "none".
    IOParams.GIF_Action = gc.Disposal() <= 3 ? static_cast<TIEGIFAction>(gc.Disposal()) : TIEGIFAction::ioGIF_None;
    IOParams.SetColorMap(table);
    IOParams.BitsPerSample = palette.Bits;
    return palette;
}

bool GIFDecodeFrame(TGIFData Data, const TGIFFrame& Frame, TIOParamsVals& IOParams,
                    std::vector<uint8_t>& Indexes, TProgressRec* Progress) {
    const int64_t size = static_cast<int64_t>(Data.size());
    if (IOParams.GIF_LZWDecompFunc == nullptr || Frame.DataStart >= size) return false;
    const int64_t pixels = static_cast<int64_t>(Frame.Width) * Frame.Height;
    const int32_t minCodeSize = std::clamp<int32_t>(Data[static_cast<size_t>(Frame.DataStart)], 2, 9);
    if (pixels > MostPixels(Frame.End - Frame.DataStart, minCodeSize)) return false;
    // Zeros first, for pixels the data does not reach: a vast frame's take a while, and are made in
    // steps that report (the first half of the decode's reports: they cost about what the decode
    // costs) and ask the stop.
    constexpr int64_t kZeroStep = int64_t{1} << 24;
    const auto report = [&](int64_t Done, int32_t From, int32_t To) {
        Progress->Report(From + static_cast<int32_t>(Done * (To - From) / pixels));
    };
    try {
        Indexes.clear();
        Indexes.reserve(static_cast<size_t>(pixels));
        for (int64_t done = 0; done < pixels;) {
            done = std::min(pixels, done + kZeroStep);
            Indexes.resize(static_cast<size_t>(done));
            if (Progress != nullptr && done < pixels) {
                report(done, 0, 50);
                if (IEAbortingOrStopAsked(*Progress)) return false;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    TIEMemStream stream(Data.data(), size);
    stream.Seek(Frame.DataStart, platform::TSeekOrigin::soBeginning);
    // Another decoder hook is called as it is: it has no way to tell how far it has come.
    if (Progress != nullptr && IOParams.GIF_LZWDecompFunc == static_cast<TGIFLZWDecompFunc>(GIFLZWDecompress))
        GIFLZWDecompress(stream, Frame.Height, Frame.Width, Frame.Interlaced(), Indexes.data(), [&](int64_t Decoded) {
            report(Decoded, 50, 100);
            return IEAbortingOrStopAsked(*Progress);
        });
    else
        IOParams.GIF_LZWDecompFunc(stream, Frame.Height, Frame.Width, Frame.Interlaced(), Indexes.data());
    return stream.GetPosition() != Frame.DataStart;
}

} // namespace imaging
