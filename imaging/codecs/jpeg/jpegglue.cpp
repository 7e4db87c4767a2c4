#include "imaging/codecs/jpeg/jpegglue.h"

#include "platform/rtl/streams.h"

#include <cstring>

namespace imaging {

namespace {

// Must not return: jumps back into the JpegGuard that made the failing call. The library's "too few
// scanlines" error only ends a decode that stopped early, so it is passed over.
void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TJpegErrorMgr*>(cinfo->err);
    if (err->pub.msg_code == JERR_TOO_LITTLE_DATA) return;
    if (err->Aborting != nullptr) *err->Aborting = true;
    longjmp(err->jump, 1);
}

// Warnings are counted; the library's trace messages (level above -1) are dropped.
void EmitMessage(j_common_ptr cinfo, int msg_level) {
    auto* err = reinterpret_cast<TJpegErrorMgr*>(cinfo->err);
    if (msg_level == -1) {
        ++err->pub.num_warnings;
        err->LastWarning = err->pub.msg_code;
    }
}

void OutputMessage(j_common_ptr) {}

void ResetErrorMgr(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

// ---- Source -----------------------------------------------------------------------------------------

TJpegStreamSource* SourceOf(j_decompress_ptr cinfo) { return reinterpret_cast<TJpegStreamSource*>(cinfo->src); }

void InitSource(j_decompress_ptr cinfo) { SourceOf(cinfo)->StartOfFile = true; }

// At the end of the data the library gets a fake end of image, so a truncated file ends with the rows
// decoded so far (and a warning) instead of a failure; an empty stream sets the abort flag.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
    TJpegStreamSource* src = SourceOf(cinfo);
    int64_t got = 0;
    try {
        got = src->Stream->Read(src->Buffer, kJpegStreamBufferSize);
    } catch (...) {
        got = 0;
    }
    if (got <= 0) {
        if (src->StartOfFile && src->Aborting != nullptr) *src->Aborting = true;
        src->Buffer[0] = 0xFF;
        src->Buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->Buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(got);
    src->StartOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count < 1) return;
    TJpegStreamSource* src = SourceOf(cinfo);
    auto n = static_cast<size_t>(count);
    while (n > src->pub.bytes_in_buffer) {
        n -= src->pub.bytes_in_buffer;
        FillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr) {}

// ---- Destination ------------------------------------------------------------------------------------

TJpegStreamDest* DestOf(j_compress_ptr cinfo) { return reinterpret_cast<TJpegStreamDest*>(cinfo->dest); }

void WriteOut(TJpegStreamDest* dest, size_t count) {
    int64_t put = 0;
    try {
        put = dest->Stream->Write(dest->Buffer, static_cast<int64_t>(count));
    } catch (...) {
        put = -1;
    }
    if (put != static_cast<int64_t>(count) && dest->Aborting != nullptr) *dest->Aborting = true;
}

void InitDestination(j_compress_ptr cinfo) {
    TJpegStreamDest* dest = DestOf(cinfo);
    dest->pub.next_output_byte = dest->Buffer;
    dest->pub.free_in_buffer = kJpegStreamBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    TJpegStreamDest* dest = DestOf(cinfo);
    WriteOut(dest, kJpegStreamBufferSize);
    dest->pub.next_output_byte = dest->Buffer;
    dest->pub.free_in_buffer = kJpegStreamBufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    TJpegStreamDest* dest = DestOf(cinfo);
    const size_t left = kJpegStreamBufferSize - dest->pub.free_in_buffer;
    if (left > 0) WriteOut(dest, left);
}

} // namespace

jpeg_error_mgr* JpegInitErrorMgr(TJpegErrorMgr& Err, bool* Aborting) {
    std::memset(&Err, 0, sizeof(Err));
    jpeg_std_error(&Err.pub);  // the message tables
    Err.pub.error_exit = JpegErrorExit;
    Err.pub.emit_message = EmitMessage;
    Err.pub.output_message = OutputMessage;
    Err.pub.reset_error_mgr = ResetErrorMgr;
    Err.Aborting = Aborting;
    return &Err.pub;
}

void JpegStreamSource(j_decompress_ptr cinfo, TJpegStreamSource& Src, platform::TStream& Stream, bool* Aborting) {
    Src.pub.init_source = InitSource;
    Src.pub.fill_input_buffer = FillInputBuffer;
    Src.pub.skip_input_data = SkipInputData;
    Src.pub.resync_to_restart = jpeg_resync_to_restart;
    Src.pub.term_source = TermSource;
    Src.pub.next_input_byte = nullptr;
    Src.pub.bytes_in_buffer = 0;
    Src.Stream = &Stream;
    Src.Aborting = Aborting;
    Src.StartOfFile = true;
    cinfo->src = &Src.pub;
}

void JpegStreamDest(j_compress_ptr cinfo, TJpegStreamDest& Dest, platform::TStream& Stream, bool* Aborting) {
    Dest.pub.init_destination = InitDestination;
    Dest.pub.empty_output_buffer = EmptyOutputBuffer;
    Dest.pub.term_destination = TermDestination;
    Dest.Stream = &Stream;
    Dest.Aborting = Aborting;
    cinfo->dest = &Dest.pub;
}

std::string JpegErrorText(const TJpegErrorMgr& Err) {
    const int code = Err.pub.msg_code;
    if (code == JMSG_COPYRIGHT || code == JMSG_VERSION) return {};
    if (code < 0 || code > Err.pub.last_jpeg_message || Err.pub.jpeg_message_table == nullptr ||
        Err.pub.jpeg_message_table[code] == nullptr)
        return "Corrupted";
    std::string text;
    for (const char* p = Err.pub.jpeg_message_table[code]; *p != '\0'; ++p) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        if (p[1] == '%') {
            text += *++p;
            continue;
        }
        // A conversion: flags, width, precision and length up to its letter.
        while (p[1] != '\0' && std::strchr("-+ #0123456789.hlLqjzt", p[1]) != nullptr) ++p;
        if (p[1] != '\0') ++p;
        text += '?';
    }
    return text;
}

bool JpegGuard(TJpegErrorMgr& Err, void (*Call)(void* Ctx), void* Ctx) {
    if (setjmp(Err.jump) != 0) return false;
    Call(Ctx);
    return true;
}

} // namespace imaging
