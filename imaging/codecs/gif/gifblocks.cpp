/*
 * Turns the bytes of a GIF held in memory into a map of offsets and header values, decoding no
 * pixels. The walk goes block by block from the header, the sub-block skipper giving the place
 * where each extension or frame ends. Graphic control values wait until the next image descriptor
 * takes them. The map holds offsets into the bytes it was made from, so they mean something only
 * with those same bytes; version and comments are copied.
 */
#include "imaging/codecs/gif/gifblocks.h"

#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace imaging {

namespace {

// Low byte first: 0x40 0x01 gives 320. The caller checks that both bytes are there.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

} // namespace

// With a length of 3 at Pos 10 and a zero at 14, the result is 15. A length that leads to or past
// Size ends the loop and gives -1.
int64_t GIFSkipSubBlocks(const uint8_t* Data, int64_t Size, int64_t Pos) {
    while (Pos < Size) {
        // Each length names the next one's place: a chain of loads the processor cannot run ahead
        // of on its own. Sub-blocks are mostly full, so the lengths a few blocks on are fetched now.
        __builtin_prefetch(Data + Pos + 8 * 256);
        const uint8_t len = Data[Pos++];
        if (len == 0) return Pos;
        Pos += len;
    }
    return -1;
}

std::vector<TRGB> GIFReadTable(const uint8_t* Data, int64_t Size, int64_t Offset, int32_t Count) {
    std::vector<TRGB> table(static_cast<size_t>(std::max(Count, 0)));
    for (int32_t i = 0; i < Count; ++i) {
        const int64_t at = Offset + 3 * static_cast<int64_t>(i);
        // An entry cut by the end of the data is left black too, and the offset -1 of an absent
        // table reads nothing.
        if (Offset < 0 || at + 3 > Size) break;
        table[static_cast<size_t>(i)] = TRGB{Data[at + 2], Data[at + 1], Data[at]};
    }
    return table;
}

TGIFBytes GIFReadRest(platform::TStream& Stream) {
    return IEReadStreamBytes(Stream, Stream.GetSize() - Stream.GetPosition());
}

bool MapGIF(const uint8_t* Data, int64_t Size, TGIFMap& Map) {
    Map = TGIFMap{};
    if (Size < kGIFHeaderSize || std::memcmp(Data, "GIF", 3) != 0) return false;
    Map.Version.assign(reinterpret_cast<const char*>(Data), 6);
    Map.ScreenWidth = Word(Data + 6);
    Map.ScreenHeight = Word(Data + 8);
    Map.Packed = Data[10];
    Map.BackgroundIndex = Data[11];
    Map.Aspect = Data[12];
    int64_t pos = kGIFHeaderSize;
    if ((Map.Packed & 0x80) != 0) {
        Map.GlobalTable = pos;
        Map.GlobalCount = GIFTableEntries(Map.Packed);
        // With size field 7 the table has 256 entries, 768 bytes, and the blocks start at 781.
        pos += 3 * static_cast<int64_t>(Map.GlobalCount);
        if (pos > Size) return false;
    }

    int64_t pendingControl = -1;
    TGIFGraphicControl pendingValues;
    // Stands for each way out of the walk that meets no trailer.
    Map.End = Size;
    while (pos < Size) {
        const uint8_t introducer = Data[pos++];
        if (introducer == kGIFTrailer) {
            Map.Complete = true;
            Map.End = pos;
            break;
        }
        if (introducer == kGIFExtension) {
            const int64_t start = pos - 1;
            if (pos >= Size) break;
            const uint8_t label = Data[pos++];
            const int64_t end = GIFSkipSubBlocks(Data, Size, pos);
            // An extension that runs past the data is still read as far as its bytes go, before
            // the walk ends.
            const int64_t limit = end < 0 ? Size : end;
            if (label == kGIFGraphicControl) {
                pendingControl = start;
                // A control too short to read must not keep the values of one before it.
                pendingValues = {};
                if (pos + 5 <= limit && Data[pos] >= 4) {
                    pendingValues.Packed = Data[pos + 1];
                    pendingValues.Delay = Word(Data + pos + 2);
                    pendingValues.TransparentIndex = Data[pos + 4];
                }
            } else if (label == kGIFComment) {
                std::string text;
                for (int64_t p = pos; p < limit && Data[p] != 0;) {
                    // A length of 200 with 50 bytes left appends 50; the step below then passes
                    // limit and ends the loop.
                    const int64_t n = std::min<int64_t>(Data[p], limit - p - 1);
                    text.append(reinterpret_cast<const char*>(Data + p + 1), static_cast<size_t>(n));
                    p += 1 + Data[p];
                }
                if (!text.empty()) Map.Comments.push_back(std::move(text));
            } else if (label == kGIFApplication && pos + 12 <= limit && Data[pos] == 11) {
                const std::string_view id(reinterpret_cast<const char*>(Data + pos + 1), 11);
                if (id == "NETSCAPE2.0") {
                    if (Map.LoopCount < 0 && pos + 12 + 4 <= limit && Data[pos + 12] >= 3 && Data[pos + 13] == 1)
                        Map.LoopCount = Word(Data + pos + 14);
                } else if (id == "XMP DataXMP" && Map.Xmp.Start < 0) {
                    Map.Xmp = {start, end};
                } else if (id == "ICCRGBG1012" && Map.Profile.Start < 0) {
                    Map.Profile = {start, end};
                }
            }
            if (end < 0) break;
            pos = end;
            continue;
        }
        if (introducer != kGIFImage) continue;  // stray bytes are passed over

        TGIFFrame frame;
        frame.Start = pos - 1;
        if (pos + 9 > Size) break;
        frame.Left = Word(Data + pos);
        frame.Top = Word(Data + pos + 2);
        frame.Width = Word(Data + pos + 4);
        frame.Height = Word(Data + pos + 6);
        frame.Packed = Data[pos + 8];
        pos += 9;
        if ((frame.Packed & 0x80) != 0) {
            frame.LocalTable = pos;
            pos += 3 * static_cast<int64_t>(GIFTableEntries(frame.Packed));
            if (pos > Size) break;
        }
        frame.DataStart = pos;
        frame.Control = pendingControl;
        frame.Values = pendingValues;
        // A control serves one frame; without this the next frame would inherit its delay and
        // transparency.
        pendingControl = -1;
        pendingValues = {};
        // Sub-blocks start after the minimum code size byte. A frame whose data is cut short or
        // absent is still listed, ending at Size.
        const int64_t end = pos < Size ? GIFSkipSubBlocks(Data, Size, pos + 1) : -1;
        frame.End = end < 0 ? Size : end;
        Map.Frames.push_back(frame);
        if (end < 0) break;
        pos = end;
    }
    return true;
}

} // namespace imaging
