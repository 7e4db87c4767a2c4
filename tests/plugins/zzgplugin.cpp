// A plug-in of a made-up format for the tests of the plug-in interface. File: "ZZG1", width and
// height (32-bit little-endian), the pixel format (one byte: 5 = 24-bit, 8 = 48-bit), then the rows
// as the interface lays them out. Format 0 reads, tests and writes it; format 1 only writes it.
//
// It also exercises the parameter callbacks: a read asks for "JPEG_QUALITY" and "PDF_TITLE" (the
// latter into a buffer of exactly the documented size, followed by a guard) and answers with
// "TIFF_IMAGEDESCRIPTION" = "quality=<q> guard=<intact|broken> length=<n>" and "EXIF_MAKE".
// Built without ZEZ_SetInfo (ZZG_BROKEN) it is a plug-in lacking an entry point.
#include "imaging/io/ieplugabi.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The state behind one opaque handle, from ZEZ_Initialize to ZEZ_Finalize. ZEZ_GetInfo returns
// addresses inside it, so pointers a caller got that way end with the handle.
struct THandle {
    int32_t Format = 0;
    TIEX_Progress Progress = nullptr;
    TIEX_Read Read = nullptr;
    TIEX_Write Write = nullptr;
    TIEX_PositionSet PosSet = nullptr;
    TIEX_PositionGet PosGet = nullptr;
    TIEX_Length Length = nullptr;
    TIEX_GetParameter GetParam = nullptr;
    TIEX_SetParameter SetParam = nullptr;
    void* User = nullptr;
    int32_t Width = 0, Height = 0, PixelFormat = 0;
    std::vector<uint8_t> Pixels;
    // Borrowed from the caller through ZEZ_SetInfo; it has to stay valid until ZEZ_ExecuteWrite
    // has run, and nothing here frees it.
    uint8_t* WriteBuffer = nullptr;
    int32_t Capability = 0, Count = 2, One = 1;
    std::string Name, Extensions;
};

// Anything but 8 counts as 3 bytes, so the callers check for 5 or 8 before relying on the result.
int32_t BytesPerPixel(int32_t Format) { return Format == 8 ? 6 : 3; }

// The top byte is widened to unsigned before its shift, since a value of 128 or more moved up by
// 24 bits would not fit a signed int. The bytes 44, 1, 0, 0 give 300.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Seeks to the start first, so it works wherever an earlier call left the position. On success the
// position is 13 (4 + 4 + 4 + 1), where the rows begin, and ZEZ_ExecuteRead counts on that. A
// short read fails before the signature is compared.
bool ReadHeader(THandle& h, uint8_t* header) {
    h.PosSet(0, h.User);
    return h.Read(header, 13, h.User) == 13 && std::memcmp(header, "ZZG1", 4) == 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void* ZEZ_Initialize(int32_t format) {
    auto* h = new THandle;
    h->Format = format;
    // Format 0 reports 17, every other number 16: the shared bit goes with writing, the extra one
    // with reading.
    h->Capability = format == 0 ? 1 | 16 : 16;
    h->Name = format == 0 ? "Test Picture" : "Test Picture (write only)";
    h->Extensions = format == 0 ? "zzg;zzp" : "zzw";
    return h;
}

__attribute__((visibility("default"))) void ZEZ_Finalize(void* handle) { delete static_cast<THandle*>(handle); }

// Numbers come back as addresses of fields, texts as zero-terminated strings owned by the handle;
// an unknown code gives null.
__attribute__((visibility("default"))) void* ZEZ_GetInfo(void* handle, int32_t info) {
    auto* h = static_cast<THandle*>(handle);
    switch (info) {
    case 0: return &h->Width;
    case 1: return &h->Height;
    case 2: return &h->PixelFormat;
    // Null tells the caller that no picture was read, which is also the state after a read of
    // parameters only.
    case 4: return h->Pixels.empty() ? nullptr : h->Pixels.data();
    case 257: return &h->Capability;
    case 258: return h->Name.data();
    case 259: return h->Extensions.data();
    case 261: return &h->Count;
    default: return nullptr;
    }
}

#ifndef ZZG_BROKEN
// For codes 0 to 2 the value points to a number that is copied; for code 4 it is the pixel buffer
// itself, kept as a pointer.
__attribute__((visibility("default"))) void ZEZ_SetInfo(void* handle, int32_t info, void* value) {
    auto* h = static_cast<THandle*>(handle);
    switch (info) {
    case 0: h->Width = *static_cast<int32_t*>(value); break;
    case 1: h->Height = *static_cast<int32_t*>(value); break;
    case 2: h->PixelFormat = *static_cast<int32_t*>(value); break;
    case 4: h->WriteBuffer = static_cast<uint8_t*>(value); break;
    default: break;
    }
}
#endif

// Has to come before any of the Execute calls, which use these pointers without testing them.
__attribute__((visibility("default"))) void ZEZ_SetCallBacks(void* handle, TIEX_Progress progressfun, TIEX_Read readfun,
                                                              TIEX_Write writefun, TIEX_PositionSet posset,
                                                              TIEX_PositionGet posget, TIEX_Length lenfun,
                                                              TIEX_GetParameter getparam, TIEX_SetParameter setparam,
                                                              void* UserData) {
    auto* h = static_cast<THandle*>(handle);
    h->Progress = progressfun;
    h->Read = readfun;
    h->Write = writefun;
    h->PosSet = posset;
    h->PosGet = posget;
    h->Length = lenfun;
    h->GetParam = getparam;
    h->SetParam = setparam;
    h->User = UserData;
}

__attribute__((visibility("default"))) void ZEZ_AddParameter(void*, const char*) {}

// Only the length of the header and its signature decide; sizes, pixel format and rows are looked
// at by ZEZ_ExecuteRead alone.
__attribute__((visibility("default"))) int32_t ZEZ_ExecuteTry(void* handle) {
    auto* h = static_cast<THandle*>(handle);
    uint8_t header[13];
    return ReadHeader(*h, header) ? 1 : 0;
}

__attribute__((visibility("default"))) void ZEZ_ExecuteRead(void* handle, int32_t parametersOnly) {
    auto* h = static_cast<THandle*>(handle);
    uint8_t header[13];
    if (!ReadHeader(*h, header)) return;
    h->Width = static_cast<int32_t>(U32(header + 4));
    h->Height = static_cast<int32_t>(U32(header + 8));
    h->PixelFormat = header[12];

    char quality[imaging::IEPluginParamBufferSize];
    h->GetParam("JPEG_QUALITY", quality, h->User);
    // Two char arrays leave no padding between them, so the first byte written past Value lands in
    // Guard and replaces a 'G'.
    struct {
        char Value[imaging::IEPluginParamBufferSize];
        char Guard[16];
    } big;
    std::memset(big.Guard, 'G', sizeof big.Guard);
    h->GetParam("PDF_TITLE", big.Value, h->User);
    bool intact = true;
    for (char c : big.Guard) intact = intact && c == 'G';
    const std::string answer = std::string("quality=") + quality + " guard=" + (intact ? "intact" : "broken") +
                               " length=" + std::to_string(std::strlen(big.Value));
    h->SetParam("TIFF_IMAGEDESCRIPTION", answer.c_str(), h->User);
    h->SetParam("EXIF_MAKE", "Test Maker", h->User);
    // By now the dimensions and both answers are set, so a caller wanting parameters only gets
    // them without any pixels being loaded.
    if (parametersOnly) return;
    if (h->Width <= 0 || h->Height <= 0 || (h->PixelFormat != 5 && h->PixelFormat != 8)) return;
    // Worked out in 64 bits, as 40000 x 40000 x 3 = 4.8 billion does not fit in 32. The comparison
    // with the file length comes before the allocation, so a damaged header cannot ask for a huge
    // buffer. That length includes the 13 header bytes; a file short by less than that is caught
    // by the read below.
    const int64_t size = int64_t{h->Width} * h->Height * BytesPerPixel(h->PixelFormat);
    if (size > h->Length(h->User)) return;  // more pixels than the file holds: a broken file
    std::vector<uint8_t> pixels(static_cast<size_t>(size));
    h->Progress(50, h->User);
    if (h->Read(pixels.data(), static_cast<int32_t>(size), h->User) != size) return;  // no buffer: failed
    h->Progress(100, h->User);
    // Stored only after a complete read, so ZEZ_GetInfo never hands out half a picture.
    h->Pixels = std::move(pixels);
}

__attribute__((visibility("default"))) void ZEZ_ExecuteWrite(void* handle) {
    auto* h = static_cast<THandle*>(handle);
    if (h->WriteBuffer == nullptr || (h->PixelFormat != 5 && h->PixelFormat != 8)) {
        h->SetParam("ABORTING", "1", h->User);  // a format it cannot write
        return;
    }
    uint8_t header[13] = {'Z', 'Z', 'G', '1'};
    // Lowest byte first, the order U32 reads: a width of 300 becomes 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<uint8_t>(h->Width >> (8 * i));
        header[8 + i] = static_cast<uint8_t>(h->Height >> (8 * i));
    }
    header[12] = static_cast<uint8_t>(h->PixelFormat);
    h->Write(header, 13, h->User);
    h->Write(h->WriteBuffer, h->Width * h->Height * BytesPerPixel(h->PixelFormat), h->User);
}

} // extern "C"
