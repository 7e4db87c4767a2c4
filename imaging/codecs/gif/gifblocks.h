#pragma once
// Inside the GIF codec: the block structure of a GIF file held in memory. One walk finds the header,
// the colour tables, every frame with its graphic control values, the comments and the looping block;
// the reader, the frame composition and the editing routines all work from that map, so no part of
// the file is parsed twice. Every length is checked against the bytes that are there.
#include "imaging/codecs/streambytes.h"
#include "imaging/container/iebase.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

inline constexpr uint8_t kGIFExtension = 0x21, kGIFImage = 0x2C, kGIFTrailer = 0x3B;
inline constexpr uint8_t kGIFGraphicControl = 0xF9, kGIFComment = 0xFE, kGIFApplication = 0xFF;
inline constexpr int64_t kGIFHeaderSize = 13;

struct TGIFGraphicControl {
    uint8_t Packed = 0;  // bit 0 transparent colour flag, bits 2-4 disposal
    uint16_t Delay = 0;  // hundredths of a second
    uint8_t TransparentIndex = 0;

    bool Transparent() const { return (Packed & 1) != 0; }
    int32_t Disposal() const { return (Packed >> 2) & 7; }
};

struct TGIFFrame {
    int64_t Start = 0;     // the 0x2C byte
    int64_t Control = -1;  // the graphic control extension that belongs to the frame, -1 when none
    int64_t DataStart = 0; // the minimum code size byte
    int64_t End = 0;       // after the data's zero-length block (or the end of the file)
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    uint8_t Packed = 0;    // bit 7 local table, bit 6 interlaced, bits 0-2 table size
    int64_t LocalTable = -1;
    TGIFGraphicControl Values;

    bool Interlaced() const { return (Packed & 0x40) != 0; }
};

// A block from its introducer byte to after its zero-length block; End -1 when its sub-blocks run past
// the data, Start -1 when there is none.
struct TGIFBlockSpan {
    int64_t Start = -1, End = -1;
};

struct TGIFMap {
    std::string Version;  // the first 6 bytes
    int32_t ScreenWidth = 0, ScreenHeight = 0;
    uint8_t Packed = 0, BackgroundIndex = 0, Aspect = 0;
    int64_t GlobalTable = -1;  // offset, -1 when none
    int32_t GlobalCount = 0;   // entries
    std::vector<TGIFFrame> Frames;
    std::vector<std::string> Comments;  // one per comment extension with text, sub-blocks joined
    int32_t LoopCount = -1;             // of the first looping application block, -1 when none
    // The first application extensions holding the XMP packet ("XMP DataXMP") and the colour
    // profile ("ICCRGBG1012").
    TGIFBlockSpan Xmp, Profile;
    int64_t End = 0;                    // after the trailer, or where the walk stopped
    bool Complete = false;              // a trailer ended the walk (not the end of the data)
};

// Entries of a colour table with size field n (bits 0-2 of a packed byte).
inline int32_t GIFTableEntries(uint8_t Packed) { return 1 << ((Packed & 7) + 1); }

// Maps the GIF held in Data[0 .. Size). False when it does not begin with "GIF" or is shorter than
// the header and its global colour table.
bool MapGIF(const uint8_t* Data, int64_t Size, TGIFMap& Map);

// The colour table at Offset of Count entries as blue-green-red entries; entries past the data are black.
std::vector<TRGB> GIFReadTable(const uint8_t* Data, int64_t Size, int64_t Offset, int32_t Count);

// The bytes of a GIF file in memory.
using TGIFData = std::span<const uint8_t>;

// The stream's bytes from its position to its end (the whole file for a file stream), read in one
// piece.
using TGIFBytes = TStreamBytes;
TGIFBytes GIFReadRest(platform::TStream& Stream);

// The end of the sub-blocks starting at Pos (after the zero-length block), or -1 when they run past Size.
int64_t GIFSkipSubBlocks(const uint8_t* Data, int64_t Size, int64_t Pos);

} // namespace imaging
