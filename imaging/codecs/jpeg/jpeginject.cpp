// Replacing the IPTC or Exif block of a JPEG datastream without touching its image data: the stream is
// copied marker by marker, the old block's segments are dropped where they are met and the new block
// is written once, at the first place its kind belongs.
#include "imaging/codecs/jpeg/jpegmarkerreader.h"
#include "imaging/codecs/jpeg/jpegmarkers.h"
#include "imaging/io/metadata/ieexif.h"
#include "imaging/io/metadata/ieiptc.h"
#include "imaging/io/metadata/iemarkerlist.h"
#include "imaging/io/metadata/iephotoshopresources.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/arith.h"

#include "imaging/container/iestreamroutines.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace imaging {

namespace {

using namespace jpegwalk;

// Where one kind of block goes and which segments it replaces.
struct TInjection {
    uint8_t code;                     // the block's marker
    std::vector<std::string> blocks;  // its payloads, one segment each; none writes nothing
    std::function<bool(uint8_t code, const std::string& payload)> isOld;
    std::function<bool(uint8_t code)> writeBefore;
    // After a segment was copied or dropped, with the next two input bytes.
    std::function<bool(uint8_t code, const std::string& next)> writeAfter;
};

bool Inject(platform::TStream& Input, platform::TStream& Output, const TInjection& injection,
            TProgressRec& Progress) {
    // The segment length counts itself: a longer block would be written with a wrapped length.
    for (const std::string& block : injection.blocks)
        if (static_cast<int64_t>(block.size()) > TIEMarkerList::MaxPayload) return false;

    const int64_t start = Input.GetPosition();
    const int64_t total = Input.GetSize() - start;
    const double per1 = total > 0 ? 100.0 / static_cast<double>(total) : 0;
    int32_t lastPercent = -1;

    TIEBufferedWriteStream out(Output, kBufferSize);
    const auto writeSegment = [&out](uint8_t code, const void* payload, int32_t length) {
        const uint8_t head[4] = {0xFF, code, static_cast<uint8_t>((length + 2) >> 8), static_cast<uint8_t>(length + 2)};
        out.WriteBuffer(head, 4);
        out.WriteBuffer(payload, length);
    };
    bool written = false;
    const auto writeBlock = [&] {
        if (written) return;
        written = true;
        for (const std::string& block : injection.blocks)
            writeSegment(injection.code, block.data(), static_cast<int32_t>(block.size()));
    };

    bool failed = false;
    {
        TMarkerReader reader(Input);
        std::string payload;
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
                continue;
            }
            const std::optional<int32_t> length = *code > 0xBF ? reader.PayloadLength() : std::nullopt;
            // A reserved code, or a segment cut short: nothing the walk can copy faithfully.
            if (!length || !reader.Read(payload, *length)) {
                failed = true;
                break;
            }
            if (injection.writeBefore(*code)) writeBlock();
            if (!injection.isOld(*code, payload)) writeSegment(*code, payload.data(), *length);
            if (injection.writeAfter(*code, reader.Peek2())) writeBlock();
            if (Progress.fOnProgress && per1 > 0) {
                const int32_t percent = platform::Trunc32(static_cast<long double>(reader.Position() - start) * per1);
                if (percent != lastPercent) Progress.Report(lastPercent = percent);
            }
        }
    }
    out.Flush();
    return written && !failed;
}

// The Photoshop block of the datastream: every Photoshop APP13 segment the copy drops, joined in file
// order. The new IPTC segments carry its other resources over.
std::string PhotoshopBlock(platform::TStream& Input) {
    TIEStreamPositionKeeper keep(Input);
    std::string all;
    {
        TMarkerReader reader(Input);
        std::string payload;
        while (const std::optional<uint8_t> b = reader.Byte()) {
            if (*b != 0xFF) continue;
            const std::optional<uint8_t> code = reader.Code();
            if (!code || *code == kEOI) break;
            if (StandsAlone(*code)) continue;
            const std::optional<int32_t> length = reader.PayloadLength();
            if (!length || !reader.Read(payload, *length)) break;
            if (*code == kAPP13 && IEIsPhotoshopAPP13(payload)) all.append(payload, kPhotoshopAPP13Header.size());
        }
    }
    return all;
}

} // namespace

bool InjectJpegIPTCBlock(platform::TStream& Input, platform::TStream& Output, const TIEIPTCInfoList& IPTC,
                         TProgressRec& Progress) {
    TInjection injection;
    injection.code = kAPP13;
    // Clipping paths, captions and the other resources of the old segments stay with the image. A
    // block that cannot be walked whole is not rewritten at all.
    const std::optional<std::string> block = IEPhotoshopBlockWithIPTC(PhotoshopBlock(Input), IPTC);
    if (!block) return false;
    injection.blocks = IEPhotoshopAPP13Payloads(*block);
    injection.isOld = [](uint8_t code, const std::string&) { return code == kAPP13; };
    injection.writeBefore = [](uint8_t code) { return code == kDQT; };
    // After the run of leading APPn segments, or in place of the first APP13.
    injection.writeAfter = [](uint8_t code, const std::string& next) {
        if (code == kAPP13) return true;
        if (code < kAPP0 || code > kAPP12) return false;
        const bool moreApp = next.size() == 2 && static_cast<uint8_t>(next[0]) == 0xFF &&
                             static_cast<uint8_t>(next[1]) >= kAPP0 && static_cast<uint8_t>(next[1]) <= kAPP13;
        return !moreApp;
    };
    return Inject(Input, Output, injection, Progress);
}

bool InjectJpegEXIFBlock(platform::TStream& Input, platform::TStream& Output, const std::vector<uint8_t>& ExifBlock,
                         TProgressRec& Progress) {
    TInjection injection;
    injection.code = kAPP1;
    if (!ExifBlock.empty()) injection.blocks.emplace_back(ExifBlock.begin(), ExifBlock.end());
    injection.isOld = [](uint8_t code, const std::string& payload) {
        return code == kAPP1 && IEHasEXIFHeader(payload);
    };
    injection.writeBefore = [](uint8_t) { return false; };
    // After the first APP0, in place of the first Exif APP1, or after the first other APP1.
    injection.writeAfter = [](uint8_t code, const std::string&) { return code == kAPP0 || code == kAPP1; };
    return Inject(Input, Output, injection, Progress);
}

bool InjectJpegEXIFBlock(platform::TStream& Input, platform::TStream& Output, TIOParamsVals& IOParams,
                         TProgressRec& Progress) {
    const std::vector<uint8_t> block = IOParams.EXIF_HasEXIFData ? IESaveEXIFToBuffer(IOParams, true)
                                                                 : std::vector<uint8_t>();
    return InjectJpegEXIFBlock(Input, Output, block, Progress);
}

} // namespace imaging
