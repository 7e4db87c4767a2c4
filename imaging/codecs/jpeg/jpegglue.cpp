#include "imaging/codecs/jpeg/jpegglue.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/io/metadata/iemarkerlist.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace imaging {

namespace {

// Jumps back into the JpegGuard that made the failing call, with the abort flag set.
[[noreturn]] void AbortCall(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TJpegErrorMgr*>(cinfo->err);
    if (err->Aborting != nullptr) *err->Aborting = true;
    longjmp(err->jump, 1);
}

// Must not return, except for the library's "too few scanlines" error, which only ends a decode that
// stopped early and is passed over.
void JpegErrorExit(j_common_ptr cinfo) {
    if (cinfo->err->msg_code == JERR_TOO_LITTLE_DATA) return;
    AbortCall(cinfo);
}

// The blocks one iMCU row of the current scan holds: v_samp_factor block rows of each of its
// components (a partial last row counts whole).
int64_t BlocksPerScanRow(const jpeg_decompress_struct& c) {
    int64_t blocks = 0;
    for (int i = 0; i < c.comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
        if (const jpeg_component_info* comp = c.cur_comp_info[i])
            blocks += int64_t{comp->width_in_blocks} * comp->v_samp_factor;
    return blocks;
}

// The blocks of every component of the frame: what one sequential pass decodes.
int64_t FrameBlocks(const jpeg_decompress_struct& c) {
    int64_t blocks = 0;
    for (int i = 0; i < c.num_components && c.comp_info != nullptr; ++i)
        blocks += int64_t{c.comp_info[i].width_in_blocks} * c.comp_info[i].height_in_blocks;
    return blocks;
}

// The progress monitor of a decode, asked before each step of reading the scans (one iMCU row, or
// the markers up to the next scan) and before each output row. It charges the rows the scans have
// read since it was last asked: input_scan_number counts the start-of-scan markers read so far
// (the one being read included), input_iMCU_row the rows of that scan read, back to 0 at each scan.
// A scan beyond kMaxJpegScans, work beyond the budget or a stop asked ends the decode.
void LimitScans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto& c = *reinterpret_cast<j_decompress_ptr>(cinfo);
    auto& limit = *reinterpret_cast<TJpegScanLimit*>(cinfo->progress);
    if (c.input_scan_number > kMaxJpegScans || TJpegReadStopScope::StopAsked()) AbortCall(cinfo);
    if (c.input_scan_number <= 0) return;
    if (limit.Budget == 0) limit.Budget = kMaxJpegScanPasses * std::max<int64_t>(FrameBlocks(c), 1);
    const JDIMENSION row = c.input_iMCU_row;
    const JDIMENSION from = c.input_scan_number == limit.Scan ? limit.Row : 0;
    limit.Scan = c.input_scan_number;
    limit.Row = row;
    if (row <= from) return;
    limit.Work += int64_t{row - from} * BlocksPerScanRow(c);
    if (limit.Work > limit.Budget) AbortCall(cinfo);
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

// At the end of the data the library gets a fake end of image (noted in EndSupplied), so a truncated
// file ends with the rows decoded so far instead of a failure (a scan cut short warns); an empty
// stream sets the abort flag.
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
        src->EndSupplied = true;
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

// ---- Markers ----------------------------------------------------------------------------------------

// Up to Count bytes of the segment into Out; fewer only when the source suspends (ours never does:
// past the end it hands out an end-of-image marker).
size_t ReadSegmentBytes(j_decompress_ptr cinfo, uint8_t* Out, size_t Count) {
    jpeg_source_mgr* src = cinfo->src;
    size_t got = 0;
    while (got < Count) {
        if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(cinfo)) break;
        const size_t n = std::min(Count - got, src->bytes_in_buffer);
        std::memcpy(Out + got, src->next_input_byte, n);
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        got += n;
    }
    return got;
}

// The fields the library itself takes from a JFIF APP0 and an Adobe APP14 header (Head: the first
// bytes of the payload, at most 14).
void ExamineHeader(j_decompress_ptr cinfo, int Marker, const uint8_t* Head, size_t Length) {
    if (Marker == JPEG_APP0 && Length >= 14 && std::memcmp(Head, "JFIF", 5) == 0) {
        cinfo->saw_JFIF_marker = TRUE;
        cinfo->JFIF_major_version = Head[5];
        cinfo->JFIF_minor_version = Head[6];
        cinfo->density_unit = Head[7];
        cinfo->X_density = static_cast<UINT16>((Head[8] << 8) | Head[9]);
        cinfo->Y_density = static_cast<UINT16>((Head[10] << 8) | Head[11]);
        if (cinfo->JFIF_major_version != 1 && cinfo->JFIF_major_version != 2) {
            cinfo->err->msg_code = JWRN_JFIF_MAJOR;
            cinfo->err->msg_parm.i[0] = cinfo->JFIF_major_version;
            cinfo->err->msg_parm.i[1] = cinfo->JFIF_minor_version;
            cinfo->err->emit_message(reinterpret_cast<j_common_ptr>(cinfo), -1);
        }
    } else if (Marker == JPEG_APP0 + 14 && Length >= 12 && std::memcmp(Head, "Adobe", 5) == 0) {
        cinfo->saw_Adobe_marker = TRUE;
        cinfo->Adobe_transform = Head[11];
    }
}

// Stops the read: the abort flag, then a suspension, which ends jpeg_read_header at once.
boolean StopMarkerRead(TJpegMarkerSaver& Saver) {
    if (Saver.Aborting != nullptr) *Saver.Aborting = true;
    return FALSE;
}

// The processor of COM and APPn segments: the payload is kept while its code's count and the byte
// budget allow (so what is kept is the first segments of each code, up to the first segment the byte
// budget refused), otherwise skipped unread and noted as left out. Linear in the segments, whatever
// their number.
boolean KeepMarker(j_decompress_ptr cinfo) {
    auto& saver = *static_cast<TJpegMarkerSaver*>(cinfo->client_data);
    const int marker = cinfo->unread_marker;
    // The stop request costs a lock in the task library: asked on the first segment and every 64th.
    if ((saver.Seen++ & 63) == 0 && TJpegReadStopScope::StopAsked()) return StopMarkerRead(saver);
    uint8_t lengthBytes[2];
    if (ReadSegmentBytes(cinfo, lengthBytes, 2) < 2) return StopMarkerRead(saver);
    const int length = (lengthBytes[0] << 8) | lengthBytes[1];
    if (length < 2) return TRUE;  // a damaged length word: nothing to keep, as the library reads it
    const auto payload = static_cast<size_t>(length - 2);
    const int code = marker == JPEG_COM ? 16 : marker - JPEG_APP0;
    if (code < 0 || code > 16) return StopMarkerRead(saver);  // never installed for other codes
    if (!saver.Full && saver.Bytes + static_cast<int64_t>(payload) > kMaxJpegMarkerBytes) saver.Full = true;
    const bool keep = !saver.Full && saver.Kept[code] < kMaxJpegMarkersPerCode;
    size_t read = 0;
    try {
        if (keep) {
            std::string data(payload, '\0');
            read = ReadSegmentBytes(cinfo, reinterpret_cast<uint8_t*>(data.data()), payload);
            if (read < payload) return StopMarkerRead(saver);
            ExamineHeader(cinfo, marker, reinterpret_cast<const uint8_t*>(data.data()), payload);
            if (saver.Markers != nullptr) saver.Markers->AddMarker(static_cast<uint8_t>(marker), data.data(),
                                                                   static_cast<int64_t>(payload));
            ++saver.Kept[code];
            saver.Bytes += static_cast<int64_t>(payload);
        } else {
            if (saver.Markers != nullptr) saver.Markers->NoteLeftOut(static_cast<uint8_t>(marker));
            if (marker == JPEG_APP0 || marker == JPEG_APP0 + 14) {
                uint8_t head[14];
                read = ReadSegmentBytes(cinfo, head, std::min(payload, sizeof head));
                ExamineHeader(cinfo, marker, head, read);
            }
        }
    } catch (...) {
        return StopMarkerRead(saver);  // no memory for the segment: nothing crosses the library's frames
    }
    if (payload > read) cinfo->src->skip_input_data(cinfo, static_cast<long>(payload - read));
    return TRUE;
}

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
    Src.EndSupplied = false;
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

void JpegKeepMarkers(j_decompress_ptr cinfo, TJpegMarkerSaver& Saver) {
    cinfo->client_data = &Saver;
    jpeg_set_marker_processor(cinfo, JPEG_COM, KeepMarker);
    for (int m = 0; m < 16; ++m) jpeg_set_marker_processor(cinfo, JPEG_APP0 + m, KeepMarker);
}

void JpegLimitScans(j_decompress_ptr cinfo, TJpegScanLimit& Limit) {
    Limit = {};
    Limit.pub.progress_monitor = LimitScans;
    cinfo->progress = &Limit.pub;
}

bool JpegGuard(TJpegErrorMgr& Err, void (*Call)(void* Ctx), void* Ctx) {
    if (setjmp(Err.jump) != 0) return false;
    Call(Ctx);
    return true;
}

} // namespace imaging
