// Frame insertion and removal and the header rewrite of GIF files. Each builds the new file in memory
// from the block map; the file forms then replace the file in one atomic step.
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/gifblocks.h"
#include "imaging/codecs/gif/gifencode.h"
#include "imaging/codecs/gif/gifframe.h"
#include "imaging/codecs/gif/gifshown.h"
#include "imaging/container/ieprogresspart.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/streams.h"

#include <algorithm>

namespace imaging {

namespace {

using TBytes = std::vector<uint8_t>;

int64_t HeaderEnd(const TGIFMap& Map) {
    return Map.GlobalTable >= 0 ? Map.GlobalTable + 3 * int64_t{Map.GlobalCount} : kGIFHeaderSize;
}

// The header as version 89a, the screen widened to Width x Height, and the global colour table.
void PutHeader(TBytes& Out, TGIFData Data, const TGIFMap& Map, int32_t Width = 0, int32_t Height = 0) {
    Out.insert(Out.end(), Data.begin(), Data.begin() + HeaderEnd(Map));
    Out[3] = '8', Out[4] = '9', Out[5] = 'a';
    const int32_t w = std::clamp(std::max(Width, Map.ScreenWidth), 0, 65535);
    const int32_t h = std::clamp(std::max(Height, Map.ScreenHeight), 0, 65535);
    Out[6] = static_cast<uint8_t>(w), Out[7] = static_cast<uint8_t>(w >> 8);
    Out[8] = static_cast<uint8_t>(h), Out[9] = static_cast<uint8_t>(h >> 8);
}

void PutRange(TBytes& Out, TGIFData Data, int64_t From, int64_t To) {
    if (To > From) Out.insert(Out.end(), Data.begin() + From, Data.begin() + To);
}

// The blocks after the header up to the walk's end, and a trailer when the file lacked one.
void PutRestAndTrailer(TBytes& Out, TGIFData Data, const TGIFMap& Map, int64_t From) {
    PutRange(Out, Data, From, Map.End);
    if (!Map.Complete) Out.push_back(kGIFTrailer);
}

// Puts Content at Start of the stream and cuts the stream there.
void Rewrite(platform::TStream& Stream, int64_t Start, const TBytes& Content, bool& Aborting) {
    Stream.Seek(Start, platform::TSeekOrigin::soBeginning);
    IEWriteChecked(Stream, Aborting, Content.data(), static_cast<int64_t>(Content.size()));
    if (!Aborting) Stream.SetSize(Start + static_cast<int64_t>(Content.size()));
}

platform::TMemoryStream ReadFile(const std::string& FileName) {
    platform::TFileStream file(FileName, platform::TFileMode::fmOpenRead);
    platform::TMemoryStream memory;
    memory.LoadFromStream(file);
    memory.SetPosition(0);
    return memory;
}

// Writes a temporary file beside FileName and renames it over it; raises when that fails.
void ReplaceFile(const std::string& FileName, const TBytes& Content) {
    platform::TAtomicFileStream file(FileName);
    file.WriteBuffer(Content.data(), static_cast<int64_t>(Content.size()));
    file.Commit();
}

// The new frame: graphic control extension, image descriptor with a local colour table (unless the
// frame takes the global one), LZW data (its coding reported through Progress, when given).
bool PutFrame(TBytes& Out, const TGIFEncodedFrame& Frame, const TIOParamsVals& IOParams, TProgressRec* Progress = nullptr) {
    GIFPutGraphicControl(Out, IOParams, Frame.TransparentIndex);
    Out.push_back(kGIFImage);
    GIFPutWord(Out, IOParams.GIF_XPos);
    GIFPutWord(Out, IOParams.GIF_YPos);
    GIFPutWord(Out, Frame.Width);
    GIFPutWord(Out, Frame.Height);
    const uint8_t interlaced = IOParams.GIF_Interlaced ? 0x40 : 0;
    if (!Frame.LocalTable) {
        Out.push_back(interlaced);
        return GIFPutImageData(Out, Frame, IOParams, Progress);
    }
    Out.push_back(static_cast<uint8_t>(0x80 | interlaced | (Frame.Depth - 1)));
    GIFPutTable(Out, Frame.Palette);
    return GIFPutImageData(Out, Frame, IOParams, Progress);
}

// The global table of the GIF at the stream's start, and which entries its frames show (those of
// its first frame, as far as it is decoded: all when it cannot be); none when it has none. The
// screen the first frame leaves, when it is decoded.
// A vast first frame takes a while to decode and draw again: that is the first fifth of Progress's
// reports (the append's), and a stop asked meanwhile ends it with the abort flag set.
void ReadTables(platform::TStream& Stream, const TIOParamsVals& IOParams, TGIFTablesInUse& Tables, TProgressRec& Progress) {
    Stream.Seek(0, platform::TSeekOrigin::soBeginning);
    const TGIFBytes bytes = GIFReadRest(Stream);
    const TGIFData data = bytes.View();
    TGIFMap map;
    Tables.Read = true;
    if (!MapGIF(data.data(), static_cast<int64_t>(data.size()), map) || map.GlobalTable < 0) return;
    Tables.Global = GIFReadTable(data.data(), static_cast<int64_t>(data.size()), map.GlobalTable, map.GlobalCount);
    Tables.Taken.assign(Tables.Global.size(), true);
    std::vector<uint8_t> indexes;
    TIOParamsVals params;
    params.GIF_LZWDecompFunc = IOParams.GIF_LZWDecompFunc;
    TProgressRec decoding = IEProgressPart(Progress, 0, 10);
    if (map.Frames.empty() || !GIFDecodeFrame(data, map.Frames[0], params, indexes, &decoding)) return;
    const TGIFFrame& first = map.Frames[0];
    const TGIFGraphicControl& control = first.Values;
    const int32_t transparent = control.Transparent() ? control.TransparentIndex : -1;
    const std::vector<TRGB> palette =
        first.LocalTable >= 0
            ? GIFReadTable(data.data(), static_cast<int64_t>(data.size()), first.LocalTable, GIFTableEntries(first.Packed))
            : Tables.Global;
    TProgressRec drawing = IEProgressPart(Progress, 10, 20);
    GIFDrawShown(Tables.Shown, indexes, first.Left, first.Top, first.Width, first.Height, palette, transparent,
                 control.Disposal(), &drawing);
    if (first.LocalTable >= 0) return;
    Tables.Taken.assign(Tables.Global.size(), false);
    for (const uint8_t i : indexes)
        if (i < Tables.Taken.size() && i != transparent) Tables.Taken[i] = true;
}

// A frame encoded by Encode(frame) written over the trailer of the GIF in Stream; its LZW codes are
// the last 30 % of Progress's reports.
template <typename TEncode>
bool AppendFrame(platform::TStream& Stream, TIOParamsVals& IOParams, TProgressRec& Progress, TEncode Encode) {
    const int64_t trailer = Stream.GetSize() - 1;
    uint8_t last = 0;
    TGIFEncodedFrame frame;
    TBytes out;
    bool aborting = Progress.IsAborting() || trailer < kGIFHeaderSize;
    if (!aborting) {
        Stream.Seek(trailer, platform::TSeekOrigin::soBeginning);
        TProgressRec coding = IEProgressPart(Progress, 70, 100);
        aborting = Stream.Read(&last, 1) != 1 || last != kGIFTrailer || !Encode(frame) ||
                   !PutFrame(out, frame, IOParams, &coding);
    }
    if (!aborting) {
        out.push_back(kGIFTrailer);
        Stream.Seek(trailer, platform::TSeekOrigin::soBeginning);
        IEWriteChecked(Stream, aborting, out.data(), static_cast<int64_t>(out.size()));
    }
    if (aborting) Progress.SetAborting();
    return !aborting;
}

// Where frame Index goes: right after frame Index - 1; the first frame in front of the graphic
// control extension of the file's first frame (or of that frame itself when it has none); beyond
// the last frame in front of the trailer.
int64_t InsertPosition(const TGIFMap& Map, int32_t Index) {
    if (Index >= static_cast<int32_t>(Map.Frames.size())) return Map.Complete ? Map.End - 1 : Map.End;
    const TGIFFrame& frame = Map.Frames[static_cast<size_t>(Index)];
    if (Index > 0) return Map.Frames[static_cast<size_t>(Index) - 1].End;
    return frame.Control >= 0 ? frame.Control : frame.Start;
}

// Everything from `From` with frame Index and its graphic control extension left out.
void PutWithout(TBytes& Out, TGIFData Data, const TGIFMap& Map, int64_t From, int32_t Index) {
    if (Index < 0 || Index >= static_cast<int32_t>(Map.Frames.size())) return PutRestAndTrailer(Out, Data, Map, From);
    const TGIFFrame& frame = Map.Frames[static_cast<size_t>(Index)];
    int64_t at = From;
    if (frame.Control >= 0) {
        const int64_t controlEnd =
            GIFSkipSubBlocks(Data.data(), static_cast<int64_t>(Data.size()), frame.Control + 2);
        PutRange(Out, Data, at, frame.Control);
        at = controlEnd < 0 ? frame.Start : std::min(controlEnd, frame.Start);
    }
    PutRange(Out, Data, at, frame.Start);
    PutRestAndTrailer(Out, Data, Map, frame.End);
}

// The file's bytes as rebuilt by Edit(data, map, out); false when it is not a GIF.
template <typename TEdit>
bool EditStream(platform::TStream& Stream, bool Save, bool& Aborting, TEdit Edit) {
    const int64_t start = Stream.GetPosition();
    const TGIFBytes bytes = GIFReadRest(Stream);
    const TGIFData data = bytes.View();
    Stream.Seek(start, platform::TSeekOrigin::soBeginning);
    TGIFMap map;
    if (!MapGIF(data.data(), static_cast<int64_t>(data.size()), map)) return false;
    TBytes out;
    if (!Edit(data, map, out)) return true;
    if (Save) Rewrite(Stream, start, out, Aborting);
    return true;
}

} // namespace

int32_t InsertGIFImage(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    Progress.Report(0);
    if (Progress.IsAborting()) return 0;
    const int32_t index = IOParams.GIF_ImageIndex();
    int32_t count = 0;
    bool aborting = false;
    const bool gif = EditStream(Stream, true, aborting, [&](TGIFData Data, const TGIFMap& Map, TBytes& Out) {
        TGIFEncodedFrame frame;
        TProgressRec encoding = IEProgressPart(Progress, 0, 30), coding = IEProgressPart(Progress, 70, 100);
        if (index < 0 || Bitmap == nullptr || !GIFEncodeBitmap(*Bitmap, IOParams, true, frame, &encoding)) {
            aborting = true;
            return false;
        }
        Progress.Report(30);
        const int64_t at = InsertPosition(Map, index);
        PutHeader(Out, Data, Map);
        PutRange(Out, Data, HeaderEnd(Map), at);
        Progress.Report(70);
        if (!PutFrame(Out, frame, IOParams, &coding)) {
            aborting = true;
            return false;
        }
        PutRestAndTrailer(Out, Data, Map, at);
        count = static_cast<int32_t>(Map.Frames.size()) + 1;
        return true;
    });
    // A stream that holds no GIF is a failed insertion too.
    if (!gif || aborting) {
        Progress.SetAborting();
        return 0;
    }
    Progress.Report(100);
    return count;
}

int32_t InsertGIFImageToFile(const std::string& FileName, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                             TProgressRec& Progress) {
    platform::TMemoryStream memory = ReadFile(FileName);
    const int32_t count = InsertGIFImage(memory, Bitmap, IOParams, Progress);
    if (!Progress.IsAborting()) ReplaceFile(FileName, memory.Data());
    return count;
}

bool AppendGIFImage(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    TProgressRec encoding = IEProgressPart(Progress, 0, 70);
    return AppendFrame(Stream, IOParams, Progress,
                       [&](TGIFEncodedFrame& Frame) { return GIFEncodeBitmap(Bitmap, IOParams, true, Frame, &encoding); });
}

bool AppendGIFImage(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    TGIFTablesInUse& Tables) {
    if (!Tables.Read) ReadTables(Stream, IOParams, Tables, Progress);
    std::vector<int32_t> added;
    // After the tables (the first fifth): the encoding, then the frame measured against the screen.
    TProgressRec encoding = IEProgressPart(Progress, 20, 50), shown = IEProgressPart(Progress, 50, 70);
    if (!AppendFrame(Stream, IOParams, Progress, [&](TGIFEncodedFrame& Frame) {
            return GIFEncodeAnimationFrame(Bitmap, IOParams, Tables, Frame, added, &encoding) &&
                   GIFKeepWhatShows(Frame, IOParams, Tables.Shown, &shown);
        }))
        return false;
    // The global table's entries the frame gave colours to, in the file's table.
    const int64_t table = kGIFHeaderSize;
    bool aborting = false;
    for (const int32_t k : added) {
        const TRGB c = Tables.Global[static_cast<size_t>(k)];
        const uint8_t entry[3] = {c.r, c.g, c.b};
        Stream.Seek(table + 3 * int64_t{k}, platform::TSeekOrigin::soBeginning);
        IEWriteChecked(Stream, aborting, entry, 3);
    }
    if (aborting) Progress.SetAborting();
    return !aborting;
}

int32_t DeleteGIFImage(platform::TStream& Stream, int32_t Index) {
    int32_t kept = 0;
    bool aborting = false;
    EditStream(Stream, Index >= 0, aborting, [&](TGIFData Data, const TGIFMap& Map, TBytes& Out) {
        const int32_t count = static_cast<int32_t>(Map.Frames.size());
        kept = Index >= 0 && Index < count ? count - 1 : count;
        if (Index < 0) return false;
        PutHeader(Out, Data, Map);
        PutWithout(Out, Data, Map, HeaderEnd(Map), Index);
        return true;
    });
    return aborting ? 0 : kept;
}

int32_t DeleteGIFImage(const std::string& FileName, int32_t Index, bool Save) {
    platform::TMemoryStream memory = ReadFile(FileName);
    const int32_t kept = DeleteGIFImage(memory, Save ? Index : -1);
    memory.SetPosition(0);
    if (Save && Index >= 0 && IsGIF(memory)) ReplaceFile(FileName, memory.Data());
    return kept;
}

void UpdateGIFHeader(platform::TStream& Stream, uint16_t LoopCount, int32_t Width, int32_t Height) {
    bool aborting = false;
    EditStream(Stream, true, aborting, [&](TGIFData Data, const TGIFMap& Map, TBytes& Out) {
        PutHeader(Out, Data, Map, Width, Height);
        int64_t at = HeaderEnd(Map);
        // A looping block right after the table is replaced.
        const int64_t size = static_cast<int64_t>(Data.size());
        if (at + 14 <= size && Data[at] == kGIFExtension && Data[at + 1] == kGIFApplication && Data[at + 2] == 11 &&
            std::equal(Data.begin() + at + 3, Data.begin() + at + 14, "NETSCAPE2.0")) {
            const int64_t end = GIFSkipSubBlocks(Data.data(), size, at + 2);
            at = end < 0 ? size : end;
        }
        Out.insert(Out.end(), {0x21, 0xFF, 0x0B});
        const char* id = "NETSCAPE2.0";
        Out.insert(Out.end(), id, id + 11);
        Out.insert(Out.end(), {0x03, 0x01});
        GIFPutWord(Out, LoopCount);
        Out.push_back(0);
        PutRange(Out, Data, at, size);
        return true;
    });
}

void UpdateGIFScreen(platform::TStream& Stream, int32_t Width, int32_t Height) {
    bool aborting = false;
    EditStream(Stream, true, aborting, [&](TGIFData Data, const TGIFMap& Map, TBytes& Out) {
        PutHeader(Out, Data, Map, Width, Height);
        PutRange(Out, Data, HeaderEnd(Map), static_cast<int64_t>(Data.size()));
        return true;
    });
}

void UpdateGIFHeader(const std::string& FileName, uint16_t LoopCount, int32_t Width, int32_t Height) {
    platform::TMemoryStream memory = ReadFile(FileName);
    if (!IsGIF(memory)) return;
    UpdateGIFHeader(memory, LoopCount, Width, Height);
    ReplaceFile(FileName, memory.Data());
}

} // namespace imaging
