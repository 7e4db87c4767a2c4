/*
 * Turns a desktop icon into a bitmap by way of an icon file held in memory. IEIconToStream lays
 * the whole file out in a vector and writes it in one call; IEIconToBitmap rewinds that stream,
 * lets ReadICOStream decode it and copies the resulting mask into the alpha channel. The byte
 * layout written here therefore has to be one that reader accepts.
 */
#include "imaging/codecs/ico/iconhandles.h"

#include "imaging/codecs/ico/ieico.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iemask.h"
#include "imaging/io/params/ioparams.h"
#include "platform/graphics/icon.h"
#include "platform/rtl/streams.h"

#include <cstring>
#include <vector>

namespace imaging {

namespace {

void PutWord(std::vector<uint8_t>& Out, uint32_t Value) {
    Out.push_back(static_cast<uint8_t>(Value));
    Out.push_back(static_cast<uint8_t>(Value >> 8));
}

// Low word first, so 0x00010020 goes out as 20 00 01 00.
void PutDWord(std::vector<uint8_t>& Out, uint32_t Value) {
    PutWord(Out, Value & 0xFFFF);
    PutWord(Out, Value >> 16);
}

} // namespace

void IEIconToStream(platform::TStream& Stream, const platform::TIcon& Icon) {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> bgra;
    if (!Icon.Pixels(w, h, bgra) || w <= 0 || h <= 0) return;
    const uint32_t rowLen = static_cast<uint32_t>(w) * 4;
    // Transparency rows are padded to 32 bits: 48 pixels need 6 bytes but take 8. Colour rows are
    // multiples of 4 already.
    const uint32_t andLen = static_cast<uint32_t>(IERowLength(w, 1, 32));
    const uint32_t colourBytes = rowLen * static_cast<uint32_t>(h), andBytes = andLen * static_cast<uint32_t>(h);
    std::vector<uint8_t> file;
    file.reserve(22 + 40 + colourBytes + andBytes);
    PutWord(file, 0);
    PutWord(file, 1);
    PutWord(file, 1);
    // The directory entry: sizes as bytes (256 is 0), colour count = planes x bit count (as written
    // by the system's own icon export), the data right after the directory.
    file.push_back(static_cast<uint8_t>(w));
    file.push_back(static_cast<uint8_t>(h));
    file.push_back(32);
    file.push_back(0);
    PutWord(file, 1);
    PutWord(file, 32);
    // The entry's size leaves out the 22 bytes before it: 16 x 16 gives 40 + 1024 + 64 = 1128.
    PutDWord(file, 40 + colourBytes + andBytes);
    PutDWord(file, 22);
    // The bitmap header (height doubled: colour rows and transparency rows), then both, bottom-up.
    PutDWord(file, 40);
    PutDWord(file, static_cast<uint32_t>(w));
    PutDWord(file, static_cast<uint32_t>(h) * 2);
    PutWord(file, 1);
    PutWord(file, 32);
    PutDWord(file, 0);
    PutDWord(file, colourBytes);
    for (int i = 0; i < 4; ++i) PutDWord(file, 0);
    for (int32_t y = h - 1; y >= 0; --y) {
        const uint8_t* row = bgra.data() + static_cast<size_t>(y) * rowLen;
        file.insert(file.end(), row, row + rowLen);
    }
    for (int32_t y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> bits(andLen, 0);
        const uint8_t* row = bgra.data() + static_cast<size_t>(y) * rowLen;
        // Only alpha 0 sets a bit, leftmost pixel highest: x = 10 sets 0x20 in byte 1. Partial
        // alpha lives in the colour rows alone.
        for (int32_t x = 0; x < w; ++x)
            if (row[4 * x + 3] == 0) bits[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
        file.insert(file.end(), bits.begin(), bits.end());
    }
    Stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
}

void IEIconToBitmap(const platform::TIcon& Icon, TIEBitmap& Bitmap, bool Check256) {
    platform::TMemoryStream stream;
    try {
        IEIconToStream(stream, Icon);
    } catch (...) {
        // An icon that cannot be written reads as nothing below.
    }
    // Empty both for no icon and for an exception before the final write; Bitmap is still
    // untouched here.
    if (stream.GetSize() == 0) return;
    stream.SetPosition(0);
    TIOParamsVals params;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEMask> mask;
    // A fully opaque icon yields no mask, so an earlier picture's alpha channel is dropped
    // beforehand.
    Bitmap.RemoveAlphaChannel(false);
    ReadICOStream(stream, &Bitmap, params, false, progress, mask, false, Check256);
    if (!aborting && mask) Bitmap.GetAlphaChannel()->CopyFromTIEMask(mask.get());
}

void IEFileIconToBitmap(const std::string& FileName, TIEBitmap& Bitmap) {
    IEIconToBitmap(platform::FileIcon(FileName), Bitmap, false);
}

} // namespace imaging
