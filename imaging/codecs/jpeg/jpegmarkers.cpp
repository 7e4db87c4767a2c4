#include "imaging/codecs/jpeg/jpegmarkers.h"

#include "imaging/container/iestreams.h"
#include "imaging/io/metadata/ieiptc.h"
#include "imaging/io/metadata/iemarkerlist.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/arith.h"

#include <algorithm>
#include <optional>
#include <string>

namespace imaging {

namespace {

constexpr uint8_t kFill = 0xFF;
constexpr uint8_t kEOI = 0xD9;
constexpr uint8_t kDQT = 0xDB;
constexpr uint8_t kAPP0 = 0xE0;
constexpr uint8_t kAPP2 = 0xE2;
constexpr uint8_t kAPP12 = 0xEC;
constexpr uint8_t kAPP13 = 0xED;
constexpr int32_t kBufferSize = 8192;
constexpr int32_t kFindStartWindow = 150;

// Byte-wise reading of a marker walk through a buffer, with the segment lengths checked against
// what the stream still holds.
class TMarkerReader {
public:
    explicit TMarkerReader(platform::TStream& Stream) : fSize(Stream.GetSize()), fStream(Stream, kBufferSize) {}

    std::optional<uint8_t> Byte() {
        uint8_t b;
        if (fStream.Read(&b, 1) != 1) return std::nullopt;
        return b;
    }
    // The code after an 0xFF already read; fill bytes (more 0xFF) are passed over. None at the end.
    std::optional<uint8_t> Code() {
        std::optional<uint8_t> code = Byte();
        while (code && *code == kFill) code = Byte();
        return code;
    }
    // The payload length of a segment whose code was just read: its length field minus the field
    // itself. None when the stream ends or the field is below its own size.
    std::optional<int32_t> PayloadLength() {
        uint8_t be[2];
        if (fStream.Read(be, 2) != 2) return std::nullopt;
        const int32_t length = be[0] << 8 | be[1];
        if (length < 2) return std::nullopt;
        return length - 2;
    }
    // Reads Count bytes; false when the stream holds fewer.
    bool Read(std::string& Bytes, int32_t Count) {
        Bytes.resize(static_cast<size_t>(Count));
        return Count == 0 || fStream.Read(Bytes.data(), Count) == Count;
    }
    // Skips Count bytes; false when that goes past the end.
    bool Skip(int32_t Count) {
        const int64_t target = fStream.GetPosition() + Count;
        return target <= fSize && fStream.Seek(target, platform::TSeekOrigin::soBeginning) == target;
    }
    // The next two bytes without consuming them; fewer at the end.
    std::string Peek2() {
        std::string bytes(2, '\0');
        const int64_t got = fStream.Read(bytes.data(), 2);
        fStream.Seek(-got, platform::TSeekOrigin::soCurrent);
        bytes.resize(static_cast<size_t>(got));
        return bytes;
    }
    int64_t Position() { return fStream.GetPosition(); }

private:
    int64_t fSize;
    TIEBufferedReadStream fStream;
};

// Keeps the caller's stream position over a walk whose buffered reader moves it.
class TPositionKeeper {
public:
    explicit TPositionKeeper(platform::TStream& Stream) : fStream(Stream), fStart(Stream.GetPosition()) {}
    ~TPositionKeeper() { fStream.SetPosition(fStart); }
    TPositionKeeper(const TPositionKeeper&) = delete;
    TPositionKeeper& operator=(const TPositionKeeper&) = delete;
    int64_t Start() const { return fStart; }

private:
    platform::TStream& fStream;
    int64_t fStart;
};

// Codes with no length field.
bool StandsAlone(uint8_t code) { return code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD9); }

} // namespace

int64_t FindJpegStart(platform::TStream& Stream, bool Limited) {
    const TPositionKeeper keep(Stream);
    if (keep.Start() < 0) return -1;
    const int32_t window = Limited ? kFindStartWindow : 1;
    uint8_t bytes[kFindStartWindow + 2];
    const int64_t got = Stream.Read(bytes, window + 2);
    for (int64_t i = 0; i + 3 <= got && i < window; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF) return Limited ? keep.Start() + i : 0;
    return -1;
}

int64_t JpegStreamLength(platform::TStream& Stream) {
    const TPositionKeeper keep(Stream);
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
    const TPositionKeeper keep(Stream);
    std::vector<std::optional<std::string>> chunks;  // at place (sequence number - 1)
    int32_t seen = 0;
    int32_t count = 0;  // the count byte of the last chunk
    {
        TMarkerReader reader(Stream);
        while (const std::optional<uint8_t> b = reader.Byte()) {
            if (*b != 0xFF) continue;
            const std::optional<uint8_t> code = reader.Code();
            if (!code || *code == kEOI) break;
            if (*code <= 0xBF || (*code >= 0xD0 && *code <= 0xD8)) continue;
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
    if (!profile.empty())
        IOParams.InputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
}

bool AddJpegIccMarkers(TIOParamsVals& IOParams) {
    TIEMarkerList& list = IOParams.JPEG_MarkerList;
    list.DeleteMarkerInstances(kAPP2);
    if (!IOParams.HasInputICCProfile()) return true;
    const TIEICC& icc = *IOParams.InputICCProfile();
    const int64_t length = icc.RawLength();
    if (length <= 0) return true;
    const int64_t count = (length + JpegIccChunkSize - 1) / JpegIccChunkSize;
    if (count > 255) return false;  // the count byte could not number the chunks
    static constexpr std::string_view kSignature("ICC_PROFILE\0", 12);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t offset = i * JpegIccChunkSize;
        std::string chunk(kSignature);
        chunk.push_back(static_cast<char>(i + 1));
        chunk.push_back(static_cast<char>(count));
        chunk.append(reinterpret_cast<const char*>(icc.Raw()) + offset,
                     static_cast<size_t>(std::min<int64_t>(JpegIccChunkSize, length - offset)));
        list.AddMarker(kAPP2, chunk.data(), static_cast<int64_t>(chunk.size()));
    }
    return true;
}

bool InjectJpegIPTCBlock(platform::TStream& Input, platform::TStream& Output, const TIEIPTCInfoList& IPTC,
                         TProgressRec& Progress) {
    const std::vector<uint8_t> block = IPTC.SaveToStandardBuffer(true);
    // The segment length counts itself: a longer block would be written with a wrapped length.
    if (static_cast<int64_t>(block.size()) > TIEMarkerList::MaxPayload) return false;

    const int64_t start = Input.GetPosition();
    const int64_t total = Input.GetSize() - start;
    const double per1 = total > 0 ? 100.0 / static_cast<double>(total) : 0;
    int32_t lastPercent = -1;

    TIEBufferedWriteStream out(Output, kBufferSize);
    bool written = false;
    bool failed = false;
    const auto writeBlock = [&] {
        if (written) return;
        written = true;
        if (block.empty()) return;
        const uint32_t length = static_cast<uint32_t>(block.size()) + 2;
        const uint8_t head[4] = {0xFF, kAPP13, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        out.WriteBuffer(head, 4);
        out.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    };
    {
        TMarkerReader reader(Input);
        std::string payload;
        const auto copySegment = [&](uint8_t code) {
            const std::optional<int32_t> length = reader.PayloadLength();
            if (!length || !reader.Read(payload, *length)) return false;
            const uint8_t head[4] = {0xFF, code, static_cast<uint8_t>((*length + 2) >> 8),
                                     static_cast<uint8_t>(*length + 2)};
            out.WriteBuffer(head, 4);
            out.WriteBuffer(payload.data(), *length);
            return true;
        };
        while (const std::optional<uint8_t> b = reader.Byte()) {
            if (*b != 0xFF) {
                out.WriteBuffer(&*b, 1);
                continue;
            }
            const std::optional<uint8_t> code = reader.Code();
            if (!code) {
                out.WriteBuffer(&*b, 1);
                break;
            }
            if (StandsAlone(*code)) {
                const uint8_t pair[2] = {0xFF, *code};
                out.WriteBuffer(pair, 2);
                if (*code == kEOI) {  // anything after the image is kept as it is
                    while (const std::optional<uint8_t> rest = reader.Byte()) out.WriteBuffer(&*rest, 1);
                    break;
                }
            } else if (*code <= 0xBF) {
                failed = true;  // a reserved code: this is not a JPEG datastream the walk understands
                break;
            } else if (*code >= kAPP0 && *code <= kAPP12) {
                if (!copySegment(*code)) {
                    failed = true;
                    break;
                }
                const std::string next = reader.Peek2();
                const bool moreApp = next.size() == 2 && static_cast<uint8_t>(next[0]) == 0xFF &&
                                     static_cast<uint8_t>(next[1]) >= kAPP0 && static_cast<uint8_t>(next[1]) <= kAPP13;
                if (!moreApp) writeBlock();
            } else if (*code == kAPP13) {
                const std::optional<int32_t> length = reader.PayloadLength();
                if (!length || !reader.Skip(*length)) {
                    failed = true;
                    break;
                }
                writeBlock();
            } else {
                if (*code == kDQT) writeBlock();
                if (!copySegment(*code)) {
                    failed = true;
                    break;
                }
            }
            if (Progress.fOnProgress && per1 > 0) {
                const int32_t percent = platform::Trunc32(static_cast<long double>(reader.Position() - start) * per1);
                if (percent != lastPercent) Progress.Report(lastPercent = percent);
            }
        }
    }
    out.Flush();
    return written && !failed;
}

} // namespace imaging
