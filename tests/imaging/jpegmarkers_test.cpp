/*
 * Checks the JPEG marker walks on small datastreams assembled in memory: finding the start,
 * measuring the length, splitting and joining ICC profiles, and replacing the IPTC and Exif
 * segments. The helpers build single segments, which the tests concatenate into whole images and
 * hand over as memory streams. Most tests are tables of named cases run through one loop, with the
 * expected output spelled out byte for byte from the same pieces. The images serve the marker walk
 * alone; no pixels are decoded here.
 */
#include "imaging/codecs/jpeg/jpegmarkers.h"
#include "imaging/io/metadata/ieiptc.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;

// The length field is big-endian and counts its own two bytes but not the marker: "JFIF" has 4
// bytes, so 00 06 is written. The largest payload that fits is therefore 65533 bytes; a longer one
// would lose the high bits of its length.
std::string Seg(uint8_t code, const std::string& payload) {
    const size_t length = payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(code), static_cast<char>(length >> 8), static_cast<char>(length)} +
           payload;
}

const std::string kSOI("\xFF\xD8", 2);
const std::string kEOI("\xFF\xD9", 2);
// One byte for precision and table number plus 64 table entries make the 65 bytes of an 8-bit
// quantization table.
const std::string kDQT = Seg(0xDB, std::string(65, '\x01'));
// A baseline frame header: 8 bits per sample, 16 by 16 pixels, one component. The explicit size of
// 9 is needed because the zero bytes would otherwise end the literal.
const std::string kSOF = Seg(0xC0, std::string("\x08\0\x10\0\x10\x01\x01\x11\0", 9));
// A scan whose entropy-coded data hold a stuffed 0xFF and a restart marker.
const std::string kScan = Seg(0xDA, std::string("\x01\x01\0\0\x3F\0", 6)) + std::string("\x12\xFF\0\x34\xFF\xD0\x56", 7);

// After the 12-byte signature come the chunk's number, counted from 1, and the total number of
// chunks, one byte each. Both are free parameters so that tests can build contradictory numbering.
std::string IccChunk(uint8_t sequence, uint8_t count, const std::string& part) {
    return Seg(0xE2, std::string("ICC_PROFILE\0", 12) + static_cast<char>(sequence) + static_cast<char>(count) + part);
}

platform::TMemoryStream StreamOf(const std::string& s, int64_t position = 0) {
    platform::TMemoryStream stream(Bytes(s.begin(), s.end()));
    stream.SetPosition(position);
    return stream;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The quotient term shifts the pattern as it goes, so it does not simply repeat every 256 bytes:
// byte 0 is 0, while byte 256 is 1792 + 1, which is 1 after truncation. Swapped or misplaced
// chunks thus show up in a comparison.
std::string ProfileBytes(size_t length) {
    std::string p(length, '\0');
    for (size_t i = 0; i < length; ++i) p[i] = static_cast<char>(i * 7 + i / 251);
    return p;
}

} // namespace

TEST(JpegMarkers, FindJpegStartLooksAtTheNext150Positions) {
    struct Case {
        const char* name;
        std::string data;
        int64_t position;
        bool limited;
        int64_t expected;
    };
    const std::string jpeg = kSOI + Seg(0xE0, "JFIF") + kEOI;
    // With the flag set, 150 offsets from the current position are tried, 0 to 149, and the answer
    // is an absolute stream position. With it clear, only the current position is tested and a
    // match answers 0, even when the stream stands at 2. In both modes SOI counts only if another
    // 0xFF follows it.
    const Case cases[] = {
        {"at the position", "ab" + jpeg, 2, true, 2},
        {"after 149 bytes", std::string(149, 'x') + jpeg, 0, true, 149},
        {"after 150 bytes", std::string(150, 'x') + jpeg, 0, false, -1},
        {"after 150 bytes, limited", std::string(150, 'x') + jpeg, 0, true, -1},
        {"unlimited, at the position", "ab" + jpeg, 2, false, 0},
        {"unlimited, one byte later", "a" + jpeg, 0, false, -1},
        {"SOI without a following marker", std::string("\xFF\xD8\x00\xFF\xD8", 5), 0, true, -1},
        {"cut after SOI", "xx\xFF\xD8", 0, true, -1},
        {"empty", "", 0, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream stream = StreamOf(c.data, c.position);
        EXPECT_EQ(FindJpegStart(stream, c.limited), c.expected);
        // The position must be unchanged after a hit as well as after a miss; callers seek to the
        // answer themselves.
        EXPECT_EQ(stream.GetPosition(), c.position);
    }
}

TEST(JpegMarkers, JpegStreamLengthEndsAfterTheEndOfImage) {
    // The APP1 payload holds the bytes of an end-of-image marker, so a plain byte search would
    // stop too early. Only a walk that skips segments by their length passes.
    const std::string image = kSOI + Seg(0xE1, std::string("\xFF\xD9", 2)) + kDQT + kSOF + kScan;
    struct Case {
        const char* name;
        std::string data;
        int64_t expected;
    };
    // Where the walk cannot go on, the length runs to the end of the stream. The segment claiming
    // 0x7FFF bytes gives 2 + 4 + 3 = 9, and the length field of 1, less than the field itself,
    // gives 2 + 4 + 2 = 8.
    const Case cases[] = {
        {"trailing data", image + kEOI + "trailer", static_cast<int64_t>(image.size() + 2)},
        {"fill bytes before the end", image + "\xFF\xFF" + kEOI + "x", static_cast<int64_t>(image.size() + 4)},
        {"no end of image", image, static_cast<int64_t>(image.size())},
        {"a segment running past the end", kSOI + "\xFF\xE1\x7F\xFF" + "abc", 9},
        {"a length field below its own size", kSOI + std::string("\xFF\xE1\x00\x01", 4) + kEOI, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three foreign bytes in front show that the length is counted from the current position
        // and not from the start of the stream.
        platform::TMemoryStream stream = StreamOf("pre" + c.data, 3);
        EXPECT_EQ(JpegStreamLength(stream), c.expected);
        EXPECT_EQ(stream.GetPosition(), 3);
    }
}

TEST(JpegMarkers, IccProfileSplitsIntoChunksAndReadsBackInAnyOrder) {
    // 70000 bytes split into 32000, 32000 and 6000. With the 14 bytes of signature, number and
    // count, the markers become 32014, 32014 and 6014 bytes long.
    const std::string profile = ProfileBytes(70000);
    TIOParamsVals params;
    params.JPEG_MarkerList.AddMarker(0xE2, "FPXR", 4);
    params.JPEG_MarkerList.AddMarker(0xFE, "note", 4);
    params.InputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
    ASSERT_TRUE(AddJpegIccMarkers(params));

    const TIEMarkerList& list = params.JPEG_MarkerList;
    // The comment marker moves up to index 0 because the FPXR marker before it is removed, and the
    // three chunks are appended after it.
    ASSERT_EQ(list.Count(), 4) << "every earlier APP2 marker is replaced";
    EXPECT_EQ(list.GetMarkerType(0), 0xFE);
    const size_t sizes[] = {32014, 32014, 6014};
    std::string chunks[3];
    for (int32_t i = 0; i < 3; ++i) {
        const std::string& data = list.GetMarkerData(i + 1);
        EXPECT_EQ(list.GetMarkerType(i + 1), 0xE2);
        EXPECT_EQ(data.size(), sizes[i]);
        EXPECT_EQ(data.substr(0, 12), std::string("ICC_PROFILE\0", 12));
        EXPECT_EQ(data[12], i + 1);
        EXPECT_EQ(data[13], 3);
        // The written marker data is wrapped unchanged, so the reader below is tested on exactly
        // what the writer produced.
        chunks[i] = Seg(0xE2, data);
    }

    const std::string head = kSOI + Seg(0xE0, "JFIF");
    // The second arrangement puts the last chunk first and sets a foreign APP2 and a quantization
    // table between the others. The reader has to order by chunk number and step over segments
    // that are not ICC chunks.
    for (const std::string& order : {chunks[0] + chunks[1] + chunks[2], chunks[2] + chunks[0] + Seg(0xE2, "FPXR") +
                                                                           kDQT + chunks[1]}) {
        platform::TMemoryStream stream = StreamOf(head + order + kSOF + kScan + kEOI);
        EXPECT_EQ(Text(ReadJpegIccProfile(stream)), profile);
        EXPECT_EQ(stream.GetPosition(), 0);
    }
    TIOParamsVals read;
    platform::TMemoryStream stream = StreamOf(head + chunks[1] + chunks[0] + chunks[2] + kSOF + kEOI);
    ReadJpegIccChunks(stream, read);
    // The profile is dereferenced on the next line, so its absence has to end the test here.
    ASSERT_TRUE(read.HasInputICCProfile());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.InputICCProfile()->Raw()), 70000), profile);
}

TEST(JpegMarkers, DamagedIccChunksGiveNoProfile) {
    const std::string head = kSOI + Seg(0xE0, "JFIF");
    const std::string tail = kSOF + kScan + kEOI;
    struct Case {
        const char* name;
        std::string data;
        std::string expected;
    };
    // A chunk numbered 0 or above the count is ignored, and the remaining ones can still form a
    // profile. A gap in the numbering, a count of 0 or a chunk cut short yields nothing, never a
    // partial profile. Chunks after the frame header are not looked at, since the search ends
    // there.
    const Case cases[] = {
        {"two chunks", head + IccChunk(2, 2, "cd") + IccChunk(1, 2, "ab") + tail, "abcd"},
        {"a chunk missing", head + IccChunk(1, 3, "ab") + IccChunk(3, 3, "ef") + tail, ""},
        {"sequence number 0", head + IccChunk(0, 1, "xx") + IccChunk(1, 1, "ab") + tail, "ab"},
        {"only sequence number 0", head + IccChunk(0, 1, "xx") + tail, ""},
        {"a chunk beyond the count", head + IccChunk(1, 1, "ab") + IccChunk(5, 1, "zz") + tail, "ab"},
        {"count 0", head + IccChunk(1, 0, "ab") + tail, ""},
        {"segments too short for the chunk header",
         head + Seg(0xE2, std::string("ICC_PROFILE\0\x01", 13)) + Seg(0xE2, std::string("ICC_PROFILE", 11)) +
             Seg(0xE2, "") + tail,
         ""},
        {"another signature", head + Seg(0xE2, std::string("ICC_PROFILX\0\x01\x01" "ab", 16)) + tail, ""},
        {"a chunk after the frame header", head + kSOF + IccChunk(1, 1, "ab") + kScan + kEOI, ""},
        {"a chunk cut by the end of the stream", head + IccChunk(1, 1, "abcdef").substr(0, 10), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream stream = StreamOf(c.data);
        EXPECT_EQ(Text(ReadJpegIccProfile(stream)), c.expected);
        TIOParamsVals params;
        ReadJpegIccChunks(stream, params);
        // Params must not gain an empty profile: it is present exactly when the direct read
        // returns bytes.
        EXPECT_EQ(params.HasInputICCProfile(), !c.expected.empty());
    }
}

TEST(JpegMarkers, IptcInjectionPlacesTheBlock) {
    TIEIPTCInfoList iptc;
    iptc.AddStringItem(2, 5, "Title");
    // The buffer already begins with the Photoshop header, as the tests that cut it off rely on,
    // so it can serve as an APP13 payload directly.
    const std::vector<uint8_t> blockBytes = iptc.SaveToStandardBuffer(true);
    const std::string block = Seg(0xED, Text(blockBytes));
    const std::string app0 = Seg(0xE0, "JFIF"), app1 = Seg(0xE1, std::string("Exif\0\0", 6)),
                      oldIptc = Seg(0xED, "old"), app14 = Seg(0xEE, "Adobe");
    const std::string image = kSOF + kScan + kEOI;
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // An existing APP13 fixes the place of the new block and further ones are dropped; otherwise
    // it goes after the leading APP0 and APP1, or before the first DQT if there are none. Fill
    // bytes before a marker are not copied. After the end of image everything is copied as it
    // stands, even bytes that look like an APP13 marker.
    const Case cases[] = {
        {"after APP0 and APP1", kSOI + app0 + app1 + kDQT + image, kSOI + app0 + app1 + block + kDQT + image},
        {"before the first DQT", kSOI + kDQT + image, kSOI + block + kDQT + image},
        {"in place of APP13", kSOI + app0 + oldIptc + app14 + kDQT + image, kSOI + app0 + block + app14 + kDQT + image},
        {"two APP13 leave one", kSOI + app0 + oldIptc + app1 + oldIptc + kDQT + image,
         kSOI + app0 + block + app1 + kDQT + image},
        {"data after the end of image", kSOI + app0 + kDQT + image + "\xFF\xEDtrailer",
         kSOI + app0 + block + kDQT + image + "\xFF\xEDtrailer"},
        {"fill bytes before a marker", kSOI + "\xFF\xFF" + app0 + kDQT + image, kSOI + app0 + block + kDQT + image},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream input = StreamOf(c.input), output;
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        std::vector<int32_t> reports;
        progress.fOnProgress = [&reports](void*, int32_t per) { reports.push_back(per); };
        EXPECT_TRUE(InjectJpegIPTCBlock(input, output, iptc, progress));
        EXPECT_EQ(Text(output.Data()), c.expected);
        ASSERT_FALSE(reports.empty());
        EXPECT_LE(reports.back(), 100);
    }

    {
        // A Photoshop APP13 after the scan is part of the block too: its resources move into the new one.
        const std::string ps("Photoshop 3.0\0", 14);
        // The resource is signature, identifier, a two-byte empty name, a four-byte size of 1, the
        // data byte and one pad byte: 4 + 2 + 2 + 4 + 1 + 1 = 14. Resource data are padded to an
        // even length.
        const std::string flag("8BIM\x04\x0A\0\0\0\0\0\x01\x01\0", 14);  // copyright flag, padded
        platform::TMemoryStream input = StreamOf(kSOI + app0 + kDQT + kSOF + kScan + Seg(0xED, ps + flag) + kEOI), output;
        TProgressRec progress;
        EXPECT_TRUE(InjectJpegIPTCBlock(input, output, iptc, progress));
        // The kept resource comes before the new IPTC one under a single Photoshop header. The
        // block stands after APP0 although its source was behind the scan, so the input has to be
        // searched to its end before the block is written.
        EXPECT_EQ(Text(output.Data()),
                  kSOI + app0 + Seg(0xED, ps + flag + Text(blockBytes).substr(ps.size())) + kDQT + image);
    }

    TIEIPTCInfoList empty;
    platform::TMemoryStream input = StreamOf(kSOI + app0 + oldIptc + oldIptc + kDQT + image), output;
    TProgressRec progress;
    EXPECT_TRUE(InjectJpegIPTCBlock(input, output, empty, progress)) << "an empty list removes every APP13";
    EXPECT_EQ(Text(output.Data()), kSOI + app0 + kDQT + image);
}

TEST(JpegMarkers, IptcInjectionFailures) {
    TIEIPTCInfoList small;
    small.AddStringItem(2, 5, "Title");
    const TIEIPTCInfoList none;
    const std::string image = kSOF + kScan + kEOI;
    const std::string ps("Photoshop 3.0\0", 14);
    // The size of 8 covers one IPTC record: the tag byte 1C, record 2, dataset 5, a two-byte
    // length of 3 and "old".
    const std::string iptcResource("8BIM\x04\x04\0\0\0\0\0\x08\x1C\x02\x05\0\x03old", 20);
    struct Case {
        const char* name;
        const TIEIPTCInfoList* iptc;
        std::string input;
    };
    // In the unpadded resource a size of 1 calls for a pad byte, so the next resource would be
    // read one byte late. The split block claims 0x00010000 bytes and only 4 follow. The case
    // without a place has no APP0, APP1, APP13 or DQT to put the block at.
    const Case cases[] = {
        // Photoshop blocks that cannot be walked whole: nothing of them is rewritten, also not to clear.
        {"an unpadded resource", &small, kSOI + Seg(0xED, ps + std::string("8BIM\x0F\xA0\0\0\0\0\0\x01x", 13) + iptcResource) + kDQT + image},
        {"an unpadded resource, clearing", &none, kSOI + Seg(0xED, ps + std::string("8BIM\x0F\xA0\0\0\0\0\0\x01x", 13) + iptcResource) + kDQT + image},
        {"a resource claiming 0xFFFFFFFF bytes", &none, kSOI + Seg(0xED, ps + iptcResource + std::string("8BIM\x0F\xA0\0\0\xFF\xFF\xFF\xFF", 12) + "more") + kDQT + image},
        {"the second part of a split block missing", &small, kSOI + Seg(0xED, ps + std::string("8BIM\x0F\xA0\0\0\0\x01\0\0", 12) + "part") + kDQT + image},
        {"a reserved marker code", &small, kSOI + "\xFF\x02" + kDQT + image},
        {"no place for the block", &small, kSOI + kSOF + kEOI},
        {"a segment cut by the end of the input", &small, kSOI + Seg(0xE0, "JFIF").substr(0, 6)},
        {"an APP13 length below its own size", &small, kSOI + std::string("\xFF\xED\x00\x00", 4) + kDQT + image},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream input = StreamOf(c.input), output;
        TProgressRec progress;
        EXPECT_FALSE(InjectJpegIPTCBlock(input, output, *c.iptc, progress));
        // For Photoshop blocks the refusal has to come before the first byte is written. The other
        // failures may be noticed midway, so nothing is asserted about their output.
        if (c.input.find("Photoshop") != std::string::npos) EXPECT_TRUE(output.Data().empty());
    }
}

// A block longer than one segment goes on in the next APP13 segment, each with the Photoshop header.
TEST(JpegMarkers, IptcInjectionSplitsALongBlock) {
    TIEIPTCInfoList huge;
    huge.AddStringItem(2, 120, std::string(65600, 'c'));
    const std::vector<uint8_t> blockBytes = huge.SaveToStandardBuffer(true);
    const std::string ps("Photoshop 3.0\0", 14);
    const std::string block = Text(blockBytes).substr(ps.size());
    const std::string image = kSOF + kScan + kEOI;
    platform::TMemoryStream input = StreamOf(kSOI + kDQT + image), output;
    TProgressRec progress;
    ASSERT_TRUE(InjectJpegIPTCBlock(input, output, huge, progress));
    // A segment holds 65533 payload bytes, and the repeated 14-byte header leaves 65519 for the
    // block. The 65600 characters alone exceed that, so a second segment is needed.
    const size_t part = 65533 - ps.size();
    EXPECT_EQ(Text(output.Data()),
              kSOI + Seg(0xED, ps + block.substr(0, part)) + Seg(0xED, ps + block.substr(part)) + kDQT + image);
}

TEST(JpegMarkers, ExifInjectionReplacesTheExifSegmentOnly) {
    const std::string exifPayload = std::string("Exif\0\0", 6) + "MM\0*new";
    const Bytes exif(exifPayload.begin(), exifPayload.end());
    const std::string block = Seg(0xE1, exifPayload);
    // XMP also travels in APP1, so the marker code does not tell the two apart; only the signature
    // at the start of the payload does.
    const std::string app0 = Seg(0xE0, "JFIF"), oldExif = Seg(0xE1, std::string("Exif\0\0II*old", 12)),
                      xmp = Seg(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33)), app13 = Seg(0xED, "iptc");
    const std::string image = kDQT + kSOF + kScan + kEOI;
    struct Case {
        const char* name;
        Bytes exif;
        std::string input;
        bool result;
        std::string expected;
    };
    // The block goes after APP0 if there is one, else in place of an old Exif segment or after the
    // first other APP1. With none of these the result is false, yet the input still comes out
    // complete, including data behind the image.
    const Case cases[] = {
        {"after APP0, the old Exif dropped, XMP kept", exif, kSOI + app0 + xmp + oldExif + app13 + image + "tail", true,
         kSOI + app0 + block + xmp + app13 + image + "tail"},
        {"in place of the first Exif APP1", exif, kSOI + oldExif + xmp + image, true, kSOI + block + xmp + image},
        {"after the first other APP1", exif, kSOI + xmp + app13 + image, true, kSOI + xmp + block + app13 + image},
        {"no Exif data removes the old block", {}, kSOI + app0 + oldExif + image, true, kSOI + app0 + image},
        {"neither APP0 nor APP1", exif, kSOI + app13 + image + "tail", false, kSOI + app13 + image + "tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream input = StreamOf(c.input), output;
        TProgressRec progress;
        EXPECT_EQ(InjectJpegEXIFBlock(input, output, c.exif, progress), c.result);
        EXPECT_EQ(Text(output.Data()), c.expected);
    }
}

TEST(JpegMarkers, IccProfileBeyond255ChunksIsNotSplit) {
    // With chunks of 32000 bytes the limit is 8160000. One byte more would need chunk 256, which
    // the one-byte number and count cannot express.
    for (const int64_t length : {int64_t{255} * JpegIccChunkSize, int64_t{255} * JpegIccChunkSize + 1}) {
        SCOPED_TRACE(length);
        const bool fits = length <= 255 * JpegIccChunkSize;
        const std::string profile(static_cast<size_t>(length), 'p');
        TIOParamsVals params;
        params.JPEG_MarkerList.AddMarker(0xE2, "FPXR", 4);
        params.InputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
        EXPECT_EQ(AddJpegIccMarkers(params), fits);
        const TIEMarkerList& list = params.JPEG_MarkerList;
        ASSERT_EQ(list.Count(), fits ? 255 : 1) << "a count byte cannot number more chunks";
        if (fits) {
            // Index 254 is the last chunk, so both its number and the count are 255.
            EXPECT_EQ(list.GetMarkerData(254).substr(12, 2), "\xFF\xFF");
        } else {
            // The size has to be checked before the old APP2 markers are removed, or a refused
            // profile would cost the caller this one.
            EXPECT_EQ(list.GetMarkerData(0), "FPXR") << "the list is left as it was";
        }
    }
}
