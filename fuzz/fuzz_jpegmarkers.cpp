// Feeds arbitrary bytes to the JPEG marker walks (start finder, stream length, ICC chunk collection,
// IPTC and Exif injection), to the IPTC standard-buffer reader, to the Photoshop resource walk and to the
// marker list's stream form. Beyond crashes and hangs it checks that results stay inside the input, that
// IPTC read back from its own standard form is the list it came from, and that a Photoshop block with
// new IPTC walks whole and reads back that IPTC beside the same other resources.
#include "imaging/codecs/jpeg/jpegmarkers.h"
#include "imaging/io/metadata/ieiptc.h"
#include "imaging/io/metadata/iemarkerlist.h"
#include "imaging/io/metadata/iephotoshopresources.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace imaging;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void FuzzWalks(const std::vector<uint8_t>& bytes) {
    const int64_t size = static_cast<int64_t>(bytes.size());
    platform::TMemoryStream stream(bytes);
    const int64_t start = FindJpegStart(stream, true);
    Check(start >= -1 && start < size && stream.GetPosition() == 0);
    if (start > 0) stream.SetPosition(start);
    const int64_t from = stream.GetPosition();
    const int64_t length = JpegStreamLength(stream);
    Check(length >= 0 && length <= size - from && stream.GetPosition() == from);
    ReadJpegIccProfile(stream);
    Check(stream.GetPosition() == from);

    TIEIPTCInfoList iptc;
    iptc.AddStringItem(2, 5, "fuzz");
    platform::TMemoryStream output;
    TProgressRec progress;
    InjectJpegIPTCBlock(stream, output, iptc, progress);
    stream.SetPosition(from);
    platform::TMemoryStream exifOutput;
    InjectJpegEXIFBlock(stream, exifOutput, {'E', 'x', 'i', 'f', 0, 0}, progress);
}

void FuzzIptc(const uint8_t* data, size_t size) {
    TIEIPTCInfoList list;
    list.LoadFromStandardBuffer(data, static_cast<int64_t>(size));
    TIEIPTCInfoList kept;
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list.GetItemLength(i) > 0 && !(list.RecordNumber(i) == 2 && list.DataSet(i) == 0))
            kept.AddStringItem(list.RecordNumber(i), list.DataSet(i), list.Strings(i));
    for (const bool header : {true, false}) {
        // The reader passes over a run of 0x1C bytes before the first dataset, so a first dataset of
        // record 28 (a number no IPTC record has) does not come back; the bare form starts with the
        // record version instead.
        if (header && kept.Count() > 0 && kept.RecordNumber(0) == 0x1C) continue;
        const std::vector<uint8_t> buffer = list.SaveToStandardBuffer(header);
        TIEIPTCInfoList back;
        back.LoadFromStandardBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
        const int32_t skip = header || back.Count() == 0 ? 0 : 1;  // the record version written first
        Check(back.Count() - skip == kept.Count());
        for (int32_t i = 0; i < kept.Count(); ++i)
            Check(back.RecordNumber(i + skip) == kept.RecordNumber(i) && back.DataSet(i + skip) == kept.DataSet(i) &&
                  back.Strings(i + skip) == kept.Strings(i));
    }
}

size_t OtherResources(const std::vector<TIEPhotoshopResource>& walked) {
    return static_cast<size_t>(std::count_if(walked.begin(), walked.end(), [](const auto& r) { return !r.IPTC; }));
}

void FuzzPhotoshopBlock(const uint8_t* data, size_t size) {
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    std::vector<TIEPhotoshopResource> walked;
    const bool whole = IEWalkPhotoshopResources(block, walked);
    for (const TIEPhotoshopResource& r : walked)
        Check(r.Offset + r.Length <= size && r.DataOffset + r.DataSize <= r.Offset + r.Length);
    TIEIPTCInfoList iptc;
    iptc.AddStringItem(2, 120, "fuzz");
    const std::optional<std::string> rebuilt = IEPhotoshopBlockWithIPTC(block, iptc);
    Check(rebuilt.has_value() == whole);
    if (!rebuilt) return;
    TIEMarkerList list;
    for (const std::string& p : IEPhotoshopAPP13Payloads(*rebuilt))
        Check(list.AddMarker(0xED, p.data(), static_cast<int64_t>(p.size())) >= 0);
    Check(IEJoinedPhotoshopBlock(list) == *rebuilt);
    std::vector<TIEPhotoshopResource> again;
    Check(IEWalkPhotoshopResources(*rebuilt, again));
    Check(OtherResources(again) == OtherResources(walked));
    TIEIPTCInfoList back;
    IEReadJpegPhotoshopIPTC(list, back);
    Check(back.Count() == 1 && back.Strings(0) == "fuzz");
}

void FuzzMarkerStream(const std::vector<uint8_t>& bytes) {
    platform::TMemoryStream stream(bytes);
    TIEMarkerList list;
    try {
        list.LoadFromStream(stream);
    } catch (const platform::EReadError&) {
        Check(list.Count() == 0);
        return;
    }
    list.Sort();
    platform::TMemoryStream again;
    list.SaveToStream(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    FuzzWalks(bytes);
    FuzzIptc(data, size);
    FuzzPhotoshopBlock(data, size);
    FuzzMarkerStream(bytes);
    return 0;
}
