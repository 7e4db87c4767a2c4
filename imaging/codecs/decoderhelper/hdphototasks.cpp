// HD Photo through jxrlib, which asserts and faults on damaged data (container and entropy decoding
// alike) and prints its complaints: the header and the pixels of a frame, decoded from memory
// through the library's format converter. Only the bytes the container's header declares are read.
#include "imaging/codecs/decoderhelper/decodertasks.h"
#include "imaging/codecs/decoderhelper/hdpcontainer.h"

#include <cstring>

// The library's header defines min and max as macros: it comes last.
#include <JXRGlue.h>

namespace imaging::decoderhelper {

namespace {

// The decoder over the declared part of the data, read into memory the process keeps until it ends.
PKImageDecode* OpenDecoder(const TData& Data) {
    uint64_t end = 0;
    if (!HDPDeclaredEnd([&](uint64_t At, void* Buffer, size_t Count) { return Data.ReadAt(At, Buffer, Count); },
                        Data.Size, end))
        return nullptr;
    static std::vector<uint8_t> bytes;
    bytes = Data.Read(end);
    WMPStream* ws = nullptr;
    PKImageDecode* dec = nullptr;
    if (bytes.empty() || CreateWS_Memory(&ws, bytes.data(), bytes.size()) < 0 || PKImageDecode_Create_WMP(&dec) < 0 ||
        dec->Initialize(dec, ws) < 0)
        return nullptr;
    return dec;
}

} // namespace

bool HDPhotoHeader(const TData& Data, THDPhotoHeader& Reply) {
    static_assert(sizeof(PKPixelFormatGUID) == sizeof Reply.Format && sizeof(Float) == sizeof Reply.ResolutionX);
    PKImageDecode* dec = OpenDecoder(Data);
    PKPixelFormatGUID format{};
    if (dec == nullptr || dec->GetPixelFormat(dec, &format) < 0 || dec->GetSize(dec, &Reply.Width, &Reply.Height) < 0)
        return false;
    std::memcpy(Reply.Format, &format, sizeof format);
    dec->GetResolution(dec, &Reply.ResolutionX, &Reply.ResolutionY);
    dec->GetFrameCount(dec, &Reply.Frames);
    return true;
}

bool HDPhotoPixels(const TData& Data, const TRequest& Request, uint8_t* Output) {
    const I32 w = Request.Width, h = Request.Height;
    if (w <= 0 || h <= 0 || Request.RowLength > 0xFFFFFFFFu || Request.RowLength * uint64_t(h) > Request.OutputSize)
        return false;
    PKImageDecode* dec = OpenDecoder(Data);
    if (dec == nullptr) return false;
    // A reduced resolution (a half, a quarter or an eighth of each side) is coded in the stream.
    if (Request.Reduced != 0) {
        dec->WMP.wmiI.cThumbnailWidth = dec->WMP.wmiI_Alpha.cThumbnailWidth = size_t(w);
        dec->WMP.wmiI.cThumbnailHeight = dec->WMP.wmiI_Alpha.cThumbnailHeight = size_t(h);
    }
    PKPixelFormatGUID format{};
    std::memcpy(&format, Request.Format, sizeof format);
    PKFormatConverter* conv = nullptr;
    const PKRect rect{0, 0, w, h};
    return (Request.Frame == 0 || dec->SelectFrame(dec, Request.Frame) >= 0) &&
           PKCodecFactory_CreateFormatConverter(&conv) >= 0 && conv->Initialize(conv, dec, nullptr, format) >= 0 &&
           conv->Copy(conv, &rect, Output, U32(Request.RowLength)) >= 0;
}

int RunTask(const TRequest& Request, const TData& Data, uint8_t* Output) {
    switch (Request.Task) {
    case TTask::HDPhotoHeader: {
        THDPhotoHeader reply{};
        return HDPhotoHeader(Data, reply) && WriteAll(kReplyFd, &reply, sizeof reply) ? 0 : 1;
    }
    case TTask::HDPhotoPixels: return Output != nullptr && HDPhotoPixels(Data, Request, Output) ? 0 : 1;
    default: return 2;
    }
}

} // namespace imaging::decoderhelper
