// HD Photo through jxrlib, which asserts and faults on damaged data (container and entropy decoding
// alike) and prints its complaints: the header and the pixels of a frame, decoded through the
// library's format converter from a stream over the data. Only the bytes the container's header
// declares are read, and only as the library asks for them: memory follows the picture decoded, not
// the size of its planes.
#include "imaging/codecs/decoderhelper/decodertasks.h"
#include "imaging/codecs/decoderhelper/hdpcontainer.h"
#include "imaging/codecs/hdphoto/hdpdelivery.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

// The library's header defines min and max as macros: it comes last, and they go.
#include <JXRGlue.h>
#undef min
#undef max

namespace imaging::decoderhelper {

namespace {

// The declared bytes of the data as the library's stream, read from the descriptor at each request.
// It behaves as the library's own memory stream over those bytes: a read reaching beyond them gives
// the bytes up to their end and leaves the rest of the buffer as it was (the decoder reads its
// packets ahead). A failed read of the descriptor fails the task.
struct TDataStream {
    WMPStream Stream{};  // first: the library's callbacks get its address
    const TData* Data = nullptr;
    uint64_t Size = 0, Position = 0;
    bool Failed = false;

    static TDataStream& Of(WMPStream* S) { return *reinterpret_cast<TDataStream*>(S); }

    explicit TDataStream(const TData& D, uint64_t Declared) : Data(&D), Size(Declared) {
        Stream.Close = [](WMPStream**) -> ERR { return WMP_errSuccess; };
        Stream.EOS = [](WMPStream* S) -> Bool { return Of(S).Position >= Of(S).Size; };
        Stream.Read = [](WMPStream* S, void* Buffer, size_t Count) -> ERR {
            TDataStream& d = Of(S);
            if (d.Position > d.Size) return WMP_errSuccess;
            if (Count > UINT64_MAX - d.Position) return WMP_errBufferOverflow;
            const uint64_t n = std::min<uint64_t>(Count, d.Size - d.Position);
            if (n > 0 && !d.Data->ReadAt(d.Position, Buffer, size_t(n))) {
                d.Failed = true;
                return WMP_errFileIO;
            }
            d.Position += n;
            return WMP_errSuccess;
        };
        Stream.Write = [](WMPStream*, const void*, size_t) -> ERR { return WMP_errFileIO; };
        Stream.SetPos = [](WMPStream* S, size_t At) -> ERR {
            Of(S).Position = At;
            return WMP_errSuccess;
        };
        Stream.GetPos = [](WMPStream* S, size_t* At) -> ERR {
            *At = size_t(Of(S).Position);
            return WMP_errSuccess;
        };
    }
};
static_assert(offsetof(TDataStream, Stream) == 0);

// Whether the container's pixel format is the one the code stream decodes to. The decoder sizes and
// lays its output rows by the container's format but decodes what the code stream states: where
// their colour formats or bit depths differ it writes outside the rows it was given.
bool ContainerAgrees(PKImageDecode* Decoder, const THDPCoded& Coded) {
    PKPixelFormatGUID format{};
    PKPixelInfo info{};
    info.pGUIDPixFmt = &format;
    if (Decoder->GetPixelFormat(Decoder, &format) < 0 || PixelFormatLookup(&info, LOOKUP_FORWARD) < 0) return false;
    return unsigned(info.cfColorFormat) == Coded.ColourFormat && unsigned(info.bdBitDepth) == Coded.BitDepth;
}

// The decoder over the declared part of the data; the stream lives as long as the process. Null
// when the data is refused, also when the container and the code stream disagree on the pixels.
PKImageDecode* OpenDecoder(const TData& Data, TDataStream*& Stream) {
    uint64_t end = 0;
    THDPCoded coded;
    if (!HDPDeclaredEnd([&](uint64_t At, void* Buffer, size_t Count) { return Data.ReadAt(At, Buffer, Count); },
                        Data.Size, end, nullptr, &coded))
        return nullptr;
    Stream = new TDataStream(Data, end);
    PKImageDecode* dec = nullptr;
    if (PKImageDecode_Create_WMP(&dec) < 0 || dec->Initialize(dec, &Stream->Stream) < 0 || Stream->Failed ||
        !ContainerAgrees(dec, coded))
        return nullptr;
    return dec;
}

} // namespace

bool HDPhotoHeader(const TData& Data, THDPhotoHeader& Reply) {
    static_assert(sizeof(PKPixelFormatGUID) == sizeof Reply.Format && sizeof(Float) == sizeof Reply.ResolutionX);
    TDataStream* stream = nullptr;
    PKImageDecode* dec = OpenDecoder(Data, stream);
    PKPixelFormatGUID format{};
    if (dec == nullptr || dec->GetPixelFormat(dec, &format) < 0 || dec->GetSize(dec, &Reply.Width, &Reply.Height) < 0)
        return false;
    std::memcpy(Reply.Format, &format, sizeof format);
    dec->GetResolution(dec, &Reply.ResolutionX, &Reply.ResolutionY);
    dec->GetFrameCount(dec, &Reply.Frames);
    return true;
}

bool HDPhotoPixels(const TData& Data, const TRequest& Request) {
    const I32 w = Request.Width, h = Request.Height;
    if (w <= 0 || h <= 0 || Request.Reduced > 3) return false;
    TDataStream* stream = nullptr;
    PKImageDecode* dec = OpenDecoder(Data, stream);
    PKPixelFormatGUID source{};
    I32 frameWidth = 0, frameHeight = 0;
    if (dec == nullptr || (Request.Frame != 0 && dec->SelectFrame(dec, Request.Frame) < 0) ||
        dec->GetPixelFormat(dec, &source) < 0 || dec->GetSize(dec, &frameWidth, &frameHeight) < 0)
        return false;
    uint8_t sourceBytes[16];
    std::memcpy(sourceBytes, &source, sizeof sourceBytes);
    const THDPDelivery delivery = HDPDelivery(sourceBytes, Request.Native != 0, dec->WMP.wmiSCP.bBlackWhite != 0);
    const uint64_t rowLength = HDPRowLength(delivery.Laid, w);
    if (Request.RowLength != rowLength || Request.OutputSize < HDPRowsDoneAt(rowLength, h) + sizeof(uint64_t))
        return false;
    // A reduced resolution (a half, a quarter or an eighth of each side) is coded in the stream, and
    // the library decodes it where it gets it right; elsewhere the frame is decoded whole and each
    // square of its pixels averaged, a band at a time.
    const int shift = int(Request.Reduced);
    const auto reduced = [&](I32 Side) { return (Side + (1 << shift) - 1) >> shift; };
    if (reduced(frameWidth) != w || reduced(frameHeight) != h) return false;
    const bool byLibrary = shift == 0 || HDPLibraryReduces(sourceBytes, frameWidth, frameHeight);
    if (shift > 0 && byLibrary) {
        dec->WMP.wmiI.cThumbnailWidth = dec->WMP.wmiI_Alpha.cThumbnailWidth = size_t(w);
        dec->WMP.wmiI.cThumbnailHeight = dec->WMP.wmiI_Alpha.cThumbnailHeight = size_t(h);
    }
    const I32 decodedWidth = byLibrary ? w : frameWidth, decodedHeight = byLibrary ? h : frameHeight;
    PKFormatConverter* conv = nullptr;
    PKPixelFormatGUID asked{};
    std::memcpy(&asked, delivery.Asked, sizeof asked);
    if (PKCodecFactory_CreateFormatConverter(&conv) < 0 || conv->Initialize(conv, dec, nullptr, asked) < 0) return false;
    // The converter decodes a row in the file's format and converts it in place: a row takes the
    // longer of the two. The library decodes a band of whole macroblock rows at a time (16 rows of
    // what is decoded); each band is laid into the bitmap's format and written out before the next,
    // so the helper holds one band, whatever the picture's size.
    PKPixelInfo info{};
    info.pGUIDPixFmt = &source;
    const size_t sourceBits = PixelFormatLookup(&info, LOOKUP_FORWARD) >= 0 ? info.cbitUnit : 0;
    const size_t decodedLength = (size_t(decodedWidth) * std::max<size_t>(sourceBits, delivery.AskedBits) + 7) / 8;
    constexpr I32 kBandRows = 16;
    std::vector<uint8_t> band(decodedLength * size_t(std::min(decodedHeight, kBandRows)) + 16);
    std::vector<uint8_t> laid(static_cast<size_t>(HDPRowLength(delivery.Laid, decodedWidth)));
    std::optional<THDPBoxReduction> box;
    if (!byLibrary) box.emplace(delivery.Laid, frameWidth, frameHeight, shift);
    const auto write = [&](I32 Row, const uint8_t* Bytes) {
        return WriteAllAt(kOutputFd, uint64_t(Row) * rowLength, Bytes, size_t(rowLength));
    };
    for (I32 y = 0; y < decodedHeight; y += kBandRows) {
        const I32 rows = std::min(kBandRows, decodedHeight - y);
        const PKRect rect{0, y, decodedWidth, rows};
        if (conv->Copy(conv, &rect, band.data(), U32(decodedLength)) < 0 || stream->Failed) return false;
        for (I32 r = 0; r < rows; ++r) {
            HDPLayRow(delivery, band.data() + size_t(r) * decodedLength, laid.data(), decodedWidth);
            if (!box) {
                if (!write(y + r, laid.data())) return false;
            } else if (box->Add(y + r, laid.data()) && !write((y + r) >> shift, box->Row())) {
                return false;
            }
        }
        const uint64_t done = box ? uint64_t(reduced(y + rows)) : uint64_t(y + rows);
        if (!WriteAllAt(kOutputFd, HDPRowsDoneAt(rowLength, h), &done, sizeof done)) return false;
    }
    return true;
}

int RunTask(const TRequest& Request, const TData& Data, uint8_t* Output) {
    switch (Request.Task) {
    case TTask::HDPhotoHeader: {
        THDPhotoHeader reply{};
        return HDPhotoHeader(Data, reply) && WriteAll(kReplyFd, &reply, sizeof reply) ? 0 : 1;
    }
    // Its rows go through the output's descriptor: the mapping stays untouched, out of the helper's
    // memory (the rows are the caller's to hold).
    case TTask::HDPhotoPixels: return Output != nullptr && HDPhotoPixels(Data, Request) ? 0 : 1;
    default: return 2;
    }
}

// Started afresh for each step.
int RunKeptTask(const TRequest&, const TData&, std::vector<uint8_t>&, TRelease&) { return 2; }

} // namespace imaging::decoderhelper
