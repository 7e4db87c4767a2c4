#pragma once
// Work on the marker structure of a JPEG datastream without the compression library: finding where a
// datastream starts, measuring it, collecting and splitting the ICC profile of its APP2 chunks, and
// copying a datastream with its IPTC or Exif block replaced.
//
// A marker is 0xFF and a code byte; the codes 0xD0 to 0xD9 (RSTn, SOI, EOI), 0x01 (TEM) and the stuffed
// 0x00 stand alone, every other marker is followed by a big-endian length that counts itself and the
// payload.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEIPTCInfoList;
class TIOParamsVals;

// Profile bytes per ICC_PROFILE chunk written by AddJpegIccMarkers.
inline constexpr int32_t JpegIccChunkSize = 32000;

// With Limited, the absolute position of the first of the 150 positions from the current one where the
// bytes FF D8 FF can be read, or -1. Without Limited only the current position is tested: 0 for a match,
// -1 otherwise. The stream position is kept; never raises for a short stream.
int64_t FindJpegStart(platform::TStream& Stream, bool Limited);

// The number of bytes from the current position to just after the end-of-image marker, or to the end of
// the stream when there is none (also when a segment length runs past it). The position is kept.
int64_t JpegStreamLength(platform::TStream& Stream);

// The ICC profile joined from the ICC_PROFILE chunks of the APP2 markers ahead of the frame header, read
// from the current position (which is kept). Empty when there is none, and when a chunk is missing or
// the chunks disagree on their count: a partial profile is never handed on.
std::vector<uint8_t> ReadJpegIccProfile(platform::TStream& Stream);
// Loads that profile into IOParams.InputICCProfile() when there is one.
void ReadJpegIccChunks(platform::TStream& Stream, TIOParamsVals& IOParams);

// Replaces every APP2 marker of IOParams.JPEG_MarkerList by the ICC_PROFILE chunks of the input
// profile, JpegIccChunkSize profile bytes each (none when there is no profile). False, with the list
// unchanged, for a profile too long for the 255 chunks a count byte can number.
bool AddJpegIccMarkers(TIOParamsVals& IOParams);

// Copies the JPEG datastream at Input's position to Output's position marker by marker, dropping every
// APP13 segment and writing the Photoshop block of the dropped segments (joined in file order) with
// its IPTC resources replaced by the datasets of IPTC once, in as many APP13 segments as it needs:
// after the last of the leading APP0..APP12 segments, in place of the first APP13, or before the first
// DQT. An empty list with no other resources writes no block. False when the Photoshop block cannot be
// walked whole (nothing is written then), when the walk met a marker it cannot pass or when there was
// no place for the block; Output may hold a partial copy, which the caller must discard. Progress is
// reported through Progress.
bool InjectJpegIPTCBlock(platform::TStream& Input, platform::TStream& Output, const TIEIPTCInfoList& IPTC,
                         TProgressRec& Progress);

// The same for the Exif block: ExifBlock is the APP1 payload ("Exif", two zero bytes and the TIFF
// structure), empty when the image has no Exif data. Every Exif APP1 segment is dropped; the block is
// written after the first APP0, in place of the first Exif APP1 or after the first other APP1. A
// datastream with neither APP0 nor APP1 is copied unchanged and the result is false.
bool InjectJpegEXIFBlock(platform::TStream& Input, platform::TStream& Output, const std::vector<uint8_t>& ExifBlock,
                         TProgressRec& Progress);
// The same with the Exif block of IOParams: built when EXIF_HasEXIFData is set; without Exif data no
// block is written, which removes the old one.
bool InjectJpegEXIFBlock(platform::TStream& Input, platform::TStream& Output, TIOParamsVals& IOParams,
                         TProgressRec& Progress);

} // namespace imaging
