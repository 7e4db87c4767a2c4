// The signature tests and the JP2 and code stream rows of the codec table.
#include "imaging/codecs/jpeg2000/iej2000.h"

#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "platform/rtl/streams.h"

namespace imaging {

namespace {

// Reads Count big-endian values of Size bytes each from the position and puts the position back.
template <int Count>
bool PeekBigEndian(platform::TStream& Stream, int Size, uint32_t (&Values)[Count]) {
    const int64_t start = Stream.GetPosition();
    // Size may be 1 to 4: the buffer has room for four bytes per value, and each value is built in
    // 32 bits.
    uint8_t bytes[Count * 4] = {};
    const int64_t got = Stream.Read(bytes, static_cast<int64_t>(Count) * Size);
    // Going back before the length is checked keeps the position on a short read too.
    Stream.SetPosition(start);
    if (got != static_cast<int64_t>(Count) * Size) return false;
    for (int i = 0; i < Count; ++i) {
        uint32_t v = 0;
        // The first byte ends up highest: with Size 2, the bytes FF 4F give 0xFF, then 0xFF00 |
        // 0x4F = 0xFF4F.
        for (int b = 0; b < Size; ++b) v = v << 8 | bytes[i * Size + b];
        Values[i] = v;
    }
    return true;
}

TIECodecEntry Row(TIEJ2000Format Format) {
    TIECodecEntry e;
    e.Read = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                bool Preview, TIECodecReadContext&) { ReadJ2000Stream(Stream, Bitmap, IOParams, Progress, Preview); };
    // Format is captured by value because the writer is called long after Row has returned. The
    // reader needs no such capture, as one function reads both formats.
    e.Write = [Format](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                       const TIEMask*) { WriteJ2000Stream(Stream, Bitmap, IOParams, Progress, Format); };
    e.Test = Format == TIEJ2000Format::JP2 ? TIECodecTest(IsJP2) : TIECodecTest(IsJ2K);
    return e;
}

} // namespace

bool IsJP2(platform::TStream& Stream) {
    uint32_t v[3];
    // A short stream leaves v unset, so the peek must come first in the chain: its false result
    // stops the comparisons.
    return PeekBigEndian<3>(Stream, 4, v) && v[0] == 12 && v[1] == 0x6A502020 && v[2] == 0x0D0A870A;
}

bool IsJ2K(platform::TStream& Stream) {
    uint32_t v[2];
    return PeekBigEndian<2>(Stream, 2, v) && v[0] == 0xFF4F && v[1] == 0xFF51;
}

void FinalizeJ2000Library() {}

void IERegisterJ2000Codec() {
    IERegisterCodec(ieftJP2, Row(TIEJ2000Format::JP2));
    IERegisterCodec(ieftJ2K, Row(TIEJ2000Format::CodeStream));
}

} // namespace imaging
