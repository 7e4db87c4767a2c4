#pragma once
// The glue between libjpeg and the image library: the error manager, the stream source and
// destination managers, and one small wrapper per library call that can fail.
//
// libjpeg reports a fatal error by calling error_exit, which must not return. Ours jumps back with
// longjmp into the wrapper that made the call; each wrapper holds no C++ object with a destructor
// between its setjmp and the library call, so the jump skips no clean-up. The stream callbacks catch
// every C++ exception themselves, so none crosses the library's C frames.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace platform {
class TStream;
}

namespace imaging {

class TIEMarkerList;

inline constexpr size_t kJpegStreamBufferSize = 65536;

struct TJpegErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool* Aborting;  // set by a fatal error; nil while finishing, where an error must not count
    int32_t LastWarning;
};

// Installs the error manager on cinfo (compressor or decompressor).
jpeg_error_mgr* JpegInitErrorMgr(TJpegErrorMgr& Err, bool* Aborting);

// The library's text of the last error, its printf conversions shown as "?"; empty for the
// library's banner messages, "Corrupted" for a code it has no text for.
std::string JpegErrorText(const TJpegErrorMgr& Err);

struct TJpegStreamSource {
    jpeg_source_mgr pub;
    platform::TStream* Stream;
    bool StartOfFile;
    bool EndSupplied;  // the data ended before an end-of-image marker: the library was handed one of ours
    bool* Aborting;
    JOCTET Buffer[kJpegStreamBufferSize];
};

struct TJpegStreamDest {
    jpeg_destination_mgr pub;
    platform::TStream* Stream;
    bool* Aborting;
    JOCTET Buffer[kJpegStreamBufferSize];
};

// Points the decompressor at Stream (the source record is reused when installed again).
void JpegStreamSource(j_decompress_ptr cinfo, TJpegStreamSource& Src, platform::TStream& Stream, bool* Aborting);
void JpegStreamDest(j_compress_ptr cinfo, TJpegStreamDest& Dest, platform::TStream& Stream, bool* Aborting);

// What the marker processor of a decode keeps: the COM and APPn segments within the budgets of
// jpegcodec.h, appended to Markers in file order. Index 0..15: APP0..APP15, 16: COM.
struct TJpegMarkerSaver {
    TIEMarkerList* Markers = nullptr;
    bool* Aborting = nullptr;
    int32_t Kept[17] = {};
    int64_t Bytes = 0;  // payload bytes kept, all codes together
    bool Full = false;  // a segment would have passed the byte budget: later segments are skipped
    uint32_t Seen = 0;
};

// Installs our processor for COM and APP0..APP15 on the decompressor (in place of the library's
// saving, which appends each marker by walking the whole list). Each segment is kept within the
// budgets or skipped unread and noted as left out; APP0 and APP14 still fill the JFIF and Adobe
// fields. A stop asked through TJpegReadStopScope sets the abort flag and suspends the read. Not a
// library call: it cannot fail.
void JpegKeepMarkers(j_decompress_ptr cinfo, TJpegMarkerSaver& Saver);

// The progress monitor of a decode and what it has counted: the blocks the scans have decoded so
// far (a block once per scan that codes its component), against a budget of kMaxJpegScanPasses
// passes over the frame's blocks.
struct TJpegScanLimit {
    jpeg_progress_mgr pub;
    int Scan = 0;         // the scan and its rows read when the monitor was last asked
    JDIMENSION Row = 0;
    int64_t Work = 0;     // blocks decoded by the scans so far
    int64_t Budget = 0;   // set once the frame is known
};

// Installs Limit as the decompressor's progress monitor, which ends the decode (as a fatal error:
// the abort flag, then the jump back into the guard) once the data begin a scan beyond
// kMaxJpegScans, once the scans' work passes the budget, or once a stop is asked
// (TJpegReadStopScope). The library asks it before each step of reading the scans' coefficients
// and before each output row.
void JpegLimitScans(j_decompress_ptr cinfo, TJpegScanLimit& Limit);

// Runs Call(Ctx) with the library's fatal errors caught: false when the library failed (the error
// manager has already set the abort flag). Call must hold no object with a destructor across a library
// call; a capture-less lambda over plain pointers is the usual form.
bool JpegGuard(TJpegErrorMgr& Err, void (*Call)(void* Ctx), void* Ctx);

} // namespace imaging
