/*
 * Walks a JPEG stream's markers without decoding pixels, and moves ICC profiles between APP2
 * segments and IOParams. The stream functions measure from the caller's position, held by a
 * TIEStreamPositionKeeper while a buffered TMarkerReader runs ahead on the same stream. Reading
 * sorts numbered chunks into slots and joins them for the input profile; writing cuts that profile
 * up again, into entries of JPEG_MarkerList rather than stream bytes.
 */
#include "imaging/codecs/jpeg/jpegmarkers.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg/jpegmarkerreader.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/metadata/iemarkerlist.h"
#include "imaging/io/params/ioparams.h"

#include <algorithm>
#include <optional>

namespace imaging {

namespace {

using namespace jpegwalk;

constexpr int32_t kFindStartWindow = 150;

} // namespace

int64_t FindJpegStart(platform::TStream& Stream, bool Limited) {
    const TIEStreamPositionKeeper keep(Stream);
    if (keep.Start() < 0) return -1;
    const int32_t window = Limited ? kFindStartWindow : 1;
    uint8_t bytes[kFindStartWindow + 2];
    // Two bytes beyond the window let the last position tested, 149 with Limited, still see its
    // whole three-byte pattern. A short read only lowers got, which bounds the loop.
    const int64_t got = Stream.Read(bytes, window + 2);
    for (int64_t i = 0; i + 3 <= got && i < window; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF) return Limited ? keep.Start() + i : 0;
    return -1;
}

int64_t JpegStreamLength(platform::TStream& Stream) {
    const TIEStreamPositionKeeper keep(Stream);
    int64_t end = -1;
    {
        TMarkerReader reader(Stream);
        while (const std::optional<uint8_t> b = reader.Byte()) {
            if (*b != 0xFF) continue;
            const std::optional<uint8_t> code = reader.Code();
            if (!code) break;
            if (*code == kEOI) {
                end = reader.Position();
                break;
            }
            // Skipping by length keeps an FF D9 inside a payload, such as that of an embedded
            // thumbnail, from ending the walk early. Scan data after its header carries no length
            // and is passed byte by byte: stuffed FF 00 and restart markers match neither range.
            if ((*code >= 0xC0 && *code <= 0xCF) || *code >= 0xDA) {
                const std::optional<int32_t> length = reader.PayloadLength();
                if (!length || !reader.Skip(*length)) break;
            }
        }
    }
    if (end < 0) end = Stream.Seek(0, platform::TSeekOrigin::soEnd);
    return std::max<int64_t>(0, end - keep.Start());
}

std::vector<uint8_t> ReadJpegIccProfile(platform::TStream& Stream) {
    const TIEStreamPositionKeeper keep(Stream);
    std::vector<std::optional<std::string>> chunks;  // at place (sequence number - 1)
    int32_t seen = 0;
    int32_t count = 0;  // the count byte of the last chunk
    {
        TMarkerReader reader(Stream);
        uint32_t segments = 0;
        while (const std::optional<uint8_t> b = reader.Byte()) {
            if (*b != 0xFF) continue;
            const std::optional<uint8_t> code = reader.Code();
            if (!code || *code == kEOI) break;
            // A stop asked of this thread's reads ends the walk (the reader then stops at its first marker).
            if ((++segments & 63) == 0 && TJpegReadStopScope::StopAsked()) break;
            if (*code <= 0xBF || (*code >= 0xD0 && *code <= 0xD8)) continue;
            // These codes lie in the range of the frame headers but start none, so the walk skips
            // them by length and goes on.
            const bool table = *code == 0xC4 || *code == 0xC8 || *code == 0xCC;
            if (*code <= 0xCF && !table) break;  // a frame header: the chunks all come before it
            const std::optional<int32_t> length = reader.PayloadLength();
            if (!length) break;
            if (*code != kAPP2) {
                if (!reader.Skip(*length)) break;
                continue;
            }
            std::string payload;
            if (!reader.Read(payload, *length)) break;
            // A chunk numbered 0 has no place; a short segment has no chunk header.
            if (!IEIsICCChunk(payload) || static_cast<uint8_t>(payload[12]) == 0) continue;
            const size_t place = static_cast<uint8_t>(payload[12]) - 1u;
            count = static_cast<uint8_t>(payload[13]);
            if (place >= chunks.size()) chunks.resize(place + 1);
            // A repeated number replaces the bytes in its slot without raising seen, so duplicates
            // cannot end the walk before the other chunks are met.
            if (!chunks[place]) ++seen;
            chunks[place] = payload.substr(14);
            if (seen >= count) break;
        }
    }
    // A profile with a chunk missing, or with chunks beyond the count, is damaged: it is not handed on.
    if (count == 0 || chunks.size() != static_cast<size_t>(count) ||
        std::any_of(chunks.begin(), chunks.end(), [](const auto& c) { return !c; }))
        return {};
    std::vector<uint8_t> profile;
    for (const auto& c : chunks) profile.insert(profile.end(), c->begin(), c->end());
    return profile;
}

void ReadJpegIccChunks(platform::TStream& Stream, TIOParamsVals& IOParams) {
    const std::vector<uint8_t> profile = ReadJpegIccProfile(Stream);
    // An empty result leaves a profile already in IOParams as it was. The cast cannot overflow: at
    // most 255 chunks of under 64 KB each.
    if (!profile.empty())
        IOParams.InputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
}

bool AddJpegIccMarkers(TIOParamsVals& IOParams) {
    TIEMarkerList& list = IOParams.JPEG_MarkerList;
    const int64_t length = IOParams.HasInputICCProfile() ? IOParams.InputICCProfile()->RawLength() : 0;
    // Rounds up: 64000 bytes give 2 chunks, 64001 give 3, and no profile gives 0.
    const int64_t count = (length + JpegIccChunkSize - 1) / JpegIccChunkSize;
    if (count > 255) return false;  // the count byte could not number the chunks
    list.DeleteMarkerInstances(kAPP2);
    if (length <= 0) return true;
    const TIEICC& icc = *IOParams.InputICCProfile();
    // The explicit length keeps the closing zero byte in the signature, which puts number and
    // count at bytes 12 and 13, where ReadJpegIccProfile takes them from.
    static constexpr std::string_view kSignature("ICC_PROFILE\0", 12);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t offset = i * JpegIccChunkSize;
        std::string chunk(kSignature);
        chunk.push_back(static_cast<char>(i + 1));
        chunk.push_back(static_cast<char>(count));
        // The last chunk takes what remains: 70000 bytes are cut into 32000, 32000 and 6000.
        chunk.append(reinterpret_cast<const char*>(icc.Raw()) + offset,
                     static_cast<size_t>(std::min<int64_t>(JpegIccChunkSize, length - offset)));
        list.AddMarker(kAPP2, chunk.data(), static_cast<int64_t>(chunk.size()));
    }
    return true;
}

} // namespace imaging
