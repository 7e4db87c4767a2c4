// IPTC data: the data-set model, the stream format, typed values and the JPEG write-back.
#include "metadata/iptcdata.h"
#include "metadata/adobeblocks.h"
#include "metadata/exceptions.h"
#include "metadata/jpegsegments.h"
#include "metadata/bytebuilder.h"
#include "metadata/exiftoolrun.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/rtlerrors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace metadata {
namespace {

std::vector<TIPTCTagID> IDs(const TIPTCSection& section) {
    std::vector<TIPTCTagID> ids;
    for (int i = 0; i < section.Count(); ++i) ids.push_back(section[i]->ID());
    return ids;
}

TEST(IPTCData, LargeDataSetUsesTheExtendedSizeAndReadsBack) {
    TIPTCData data;
    data.ApplicationSection().SetStringValue(120, std::string(40000, 'c'));
    platform::TMemoryStream stream;
    data.SaveToStream(stream);
    const auto bytes = testing::AllBytes(stream);
    // 1:90 (UTF-8 marker) first: 5 + 3 bytes; then 1C 02 78 80 04 and the size
    ASSERT_GT(bytes.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 17),
              (std::vector<uint8_t>{0x1C, 2, 120, 0x80, 0x04, 0, 0, 0x9C, 0x40}));
    stream.SetPosition(0);
    TIPTCData back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back.CaptionOrAbstract().size(), 40000u);
    EXPECT_TRUE(back.UTF8Encoded());
    EXPECT_FALSE(back.Modified());
}

TEST(IPTCData, InsertionOrder) {
    TIPTCData data;
    TIPTCSection& s = data.ApplicationSection();
    s.Append(20);
    s.Append(25);
    s.Append(80);
    s.Add(0);
    EXPECT_EQ(IDs(s), (std::vector<TIPTCTagID>{0, 20, 25, 80}));
    data.SetKeywords({"one", "two"});
    EXPECT_EQ(IDs(s), (std::vector<TIPTCTagID>{0, 20, 25, 25, 80}));
    EXPECT_EQ(data.Keywords(), (std::vector<std::string>{"one", "two"}));
    s.SetRepeatablePairs(80, 85, {"Ann=Editor", "Bob="});
    EXPECT_EQ(IDs(s), (std::vector<TIPTCTagID>{0, 20, 25, 25, 80, 85, 80}));
    EXPECT_EQ(s.GetRepeatablePairs(80, 85), (std::vector<std::string>{"Ann=Editor", "Bob="}));
}

TEST(IPTCData, DateTimeWithOffset) {
    TIPTCData data;
    TIPTCSection& s = data.ApplicationSection();
    s.SetStringValue(55, "20130506");
    s.SetStringValue(60, "070809+0200");
    const auto local = s.GetDateTimeValue(55, 60, false), utc = s.GetDateTimeValue(55, 60, true);
    EXPECT_DOUBLE_EQ(local.Value(), platform::TryEncodeDateTime({2013, 5, 6}, {7, 8, 9}).value());
    EXPECT_DOUBLE_EQ(utc.Value(), platform::TryEncodeDateTime({2013, 5, 6}, {5, 8, 9}).value());
    s.SetStringValue(60, "230000-0200");
    EXPECT_DOUBLE_EQ(s.GetDateTimeValue(55, 60, true).Value(), platform::TryEncodeDate(2013, 5, 6).value());
}

TEST(IPTCData, LocalOffsetIsTheOneAtTheValuesDate) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    TIPTCData data;
    data.SetDateTimeCreated(platform::TryEncodeDateTime({2013, 7, 1}, {12, 0, 0}).value());
    EXPECT_EQ(data.ApplicationSection().GetStringValue(60), "120000+0200");  // summer time, whatever today is
    data.SetDateTimeCreated(platform::TryEncodeDateTime({2013, 1, 1}, {12, 0, 0}).value());
    EXPECT_EQ(data.ApplicationSection().GetStringValue(60), "120000+0100");
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(IPTCData, SwitchingEncodingRewritesTextOnly) {
    TIPTCData data;
    data.SetCaptionOrAbstract("Caf\xC3\xA9");
    data.ApplicationSection().SetWordValue(0, TWordTagValue(4));
    data.SetUTF8Encoded(false);
    TIPTCTag* caption;
    ASSERT_TRUE(data.ApplicationSection().Find(120, caption));
    EXPECT_EQ(caption->Data(), (std::vector<uint8_t>{'C', 'a', 'f', 0xE9}));
    EXPECT_EQ(data.CaptionOrAbstract(), "Caf\xC3\xA9");
    EXPECT_EQ(data.RecordVersion().Value(), 4);

    // a not-UTF-8 save drops the marker that says UTF-8 and keeps any other 1:90
    data.EnvelopeSection().AddOrUpdate(90, 3, "\x1B%G");
    platform::TMemoryStream stream;
    data.SaveToStream(stream);
    EXPECT_FALSE(data.EnvelopeSection().TagExists(90));
}

TEST(IPTCData, DamagedStreamsKeepWhatWasRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t tags;
    };
    const std::vector<Case> cases = {
        {"cut inside data", {0x1C, 2, 25, 0, 10, 'a', 'b'}, 1},
        {"bad record", {0x1C, 2, 25, 0, 1, 'a', 0x1C, 0, 5, 0, 1, 'b'}, 1},
        {"not a header", {0x1D, 2, 25, 0, 1, 'a'}, 0},
        {"extended size of 3 bytes", {0x1C, 2, 25, 0x80, 0x03, 0, 0, 1, 'a'}, 0},
    };
    for (const Case& c : cases) {
        platform::TMemoryStream stream(c.bytes);
        TIPTCData data;
        data.LoadFromStream(stream);
        EXPECT_EQ(static_cast<size_t>(data.ApplicationSection().Count()), c.tags) << c.name;
    }
    platform::TMemoryStream cut(std::vector<uint8_t>{0x1C, 2, 25, 0, 4, 'a', 'b'});
    TIPTCData data;
    data.LoadFromStream(cut);
    EXPECT_EQ(data.ApplicationSection()[0]->Data(), (std::vector<uint8_t>{'a', 'b'}));
}

TEST(IPTCData, NumericDataSetRejectsText) {
    TIPTCData data;
    TIPTCTag* tag = data.ApplicationSection().Add(0);
    tag->SetAsString("4");
    EXPECT_EQ(tag->Data(), (std::vector<uint8_t>{0, 4}));
    EXPECT_THROW(tag->SetAsString("four"), platform::EConvertError);
    EXPECT_EQ(tag->AsString(), "4");
}

// A JPEG with a Photoshop APP13 holding an old IPTC block and a thumbnail resource.
std::vector<uint8_t> JPEGWithApp13() {
    struct Bytes : IStreamPersist {
        std::vector<uint8_t> b;
        void LoadFromStream(platform::TStream&) override {}
        void SaveToStream(platform::TStream& s) override { s.WriteBuffer(b.data(), static_cast<int64_t>(b.size())); }
    } iptc, thumb;
    iptc.b = {0x1C, 2, 25, 0, 3, 'o', 'l', 'd'};
    thumb.b = {1, 2, 3, 4};
    auto app13 = CreateAdobeApp13Segment({CreateAdobeBlock(kAdobeIPTCType, &iptc), CreateAdobeBlock(1036, &thumb)});
    platform::TMemoryStream out;
    WriteJPEGFileHeader(out);
    WriteJPEGSegment(out, *app13);
    const uint8_t tail[] = {0xFF, 0xDA, 0, 2, 0x11, 0x22, 0xFF, 0xD9};
    out.WriteBuffer(tail, sizeof tail);
    return testing::AllBytes(out);
}

TEST(IPTCData, JPEGWriteBackReplacesTheOldBlockAndKeepsOtherResources) {
    platform::TMemoryStream graphic(JPEGWithApp13());
    TIPTCData data;
    ASSERT_TRUE(data.LoadFromGraphic(graphic));
    EXPECT_EQ(data.Keywords(), std::vector<std::string>{"old"});
    data.SetKeywords({"new"});
    data.SaveToGraphic(graphic);

    graphic.SetPosition(0);
    auto segments = JPEGHeader(graphic, JPEGMarkers({jmApp13}));
    ASSERT_TRUE(segments->MoveNext());
    auto blocks = segments->Current()->GetEnumerator();
    std::vector<uint16_t> types;
    while (blocks->MoveNext()) types.push_back(blocks->Current()->TypeID());
    EXPECT_EQ(types, (std::vector<uint16_t>{kAdobeIPTCType, 1036}));
    EXPECT_FALSE(segments->MoveNext());
    graphic.SetPosition(0);
    TIPTCData back;
    back.LoadFromGraphic(graphic);
    EXPECT_EQ(back.Keywords(), std::vector<std::string>{"new"});
}

TEST(IPTCData, JPEGWithoutApp13GainsOneAfterApp0AndApp1) {
    testing::ByteBuilder b;
    b.Bytes({0xFF, 0xD8}).Segment(0xE0, {1, 2}).Segment(0xE1, {3, 4}).Segment(0xDB, {5, 6});
    b.Bytes({0xFF, 0xDA, 0, 2, 9, 0xFF, 0xD9});
    platform::TMemoryStream graphic(b.Data());
    TIPTCData data;
    data.SetObjectName("title");
    data.SaveToGraphic(graphic);
    graphic.SetPosition(0);
    auto segments = JPEGHeader(graphic);
    std::vector<uint8_t> markers;
    while (segments->MoveNext()) markers.push_back(segments->Current()->MarkerNum());
    ASSERT_GE(markers.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(markers.begin(), markers.begin() + 4),
              (std::vector<uint8_t>{0xE0, 0xE1, jmApp13, 0xDB}));
}

// Text a block's single-byte set cannot hold turns the block to UTF-8 with its 1:90 mark, the text
// already there converted; text that fits leaves a single-byte block as it would be without it, and a
// UTF-8 block stays UTF-8. What is set reads back exactly, by this library and by exiftool.
TEST(IPTCData, TextOutsideTheSingleByteSetTurnsTheBlockToUTF8) {
    const std::vector<uint8_t> marker = {0x1C, 1, 90, 0, 3, 0x1B, '%', 'G'};
    auto dataSet = [](uint8_t record, uint8_t id, std::string_view text) {
        testing::ByteBuilder b;
        b.Bytes({0x1C, record, id}).Word(static_cast<uint16_t>(text.size())).Text(text);
        return b.Data();
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::string zurich = "Z\xC3\xBCrich", lodz = "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC caf\xC3\xA9";
    const std::vector<uint8_t> singleByte = dataSet(2, 25, "Z\xFCrich"), utf8 = join({marker, dataSet(2, 25, zurich)});
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        std::string caption, keyword;
        std::vector<uint8_t> saved;
    };
    const std::vector<Case> cases = {
        {"fits the single-byte block", singleByte, "Caf\xC3\xA9 \xE2\x82\xAC", zurich,
         join({dataSet(2, 25, "Z\xFCrich"), dataSet(2, 120, "Caf\xE9 \x80")})},
        {"caption outside the single-byte set", singleByte, lodz, zurich,
         join({marker, dataSet(2, 25, zurich), dataSet(2, 120, lodz)})},
        {"keyword outside the single-byte set", singleByte, "Caf\xC3\xA9", "\xE6\x9D\xB1\xE4\xBA\xAC",
         join({marker, dataSet(2, 25, "\xE6\x9D\xB1\xE4\xBA\xAC"), dataSet(2, 120, "Caf\xC3\xA9")})},
        {"UTF-8 block, text that fits", utf8, "Caf\xC3\xA9", zurich, join({utf8, dataSet(2, 120, "Caf\xC3\xA9")})},
        {"UTF-8 block, text that does not", utf8, lodz, zurich, join({utf8, dataSet(2, 120, lodz)})},
    };
    char folder[] = "/tmp/iptctext-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    for (const Case& c : cases) {
        platform::TMemoryStream source(c.block);
        TIPTCData data;
        data.LoadFromStream(source);
        data.SetCaptionOrAbstract(c.caption);
        if (c.keyword != zurich) data.SetKeywords({c.keyword});
        platform::TMemoryStream saved;
        data.SaveToStream(saved);
        EXPECT_EQ(testing::AllBytes(saved), c.saved) << c.name;
        saved.SetPosition(0);
        TIPTCData back;
        back.LoadFromStream(saved);
        EXPECT_EQ(back.CaptionOrAbstract(), c.caption) << c.name;
        EXPECT_EQ(back.Keywords(), std::vector<std::string>{c.keyword}) << c.name;

        const std::string file = std::string(folder) + "/photo.jpg";
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            const auto jpeg = JPEGWithApp13();
            out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        }
        data.SaveToGraphic(file);
        if (const auto report = testing::RunExiftool("-q -IPTC:Caption-Abstract -IPTC:Keywords -s -s", file))
            EXPECT_EQ(*report, "Caption-Abstract: " + c.caption + "\nKeywords: " + c.keyword + "\n") << c.name;
    }
    std::filesystem::remove_all(folder);

    // A block holding such text stays UTF-8 when asked to turn back, every text as it was (a keyword
    // whose single bytes would look like UTF-8 too); one whose text fits turns.
    TIPTCData data;
    data.SetKeywords({"\xC3\x83\xC2\xA9"});  // "Ã©", C3 A9 as single bytes
    data.SetCaptionOrAbstract(lodz);
    data.SetUTF8Encoded(false);
    EXPECT_TRUE(data.UTF8Encoded());
    EXPECT_EQ(data.Keywords(), std::vector<std::string>{"\xC3\x83\xC2\xA9"});
    EXPECT_EQ(data.CaptionOrAbstract(), lodz);
    data.SetCaptionOrAbstract("Caf\xC3\xA9");
    data.SetUTF8Encoded(false);
    EXPECT_FALSE(data.UTF8Encoded());
}

// A picture object of the program: its saved form is its bytes, loading takes the stream's bytes.
class TPictureBytes : public IStreamPersist {
public:
    explicit TPictureBytes(std::vector<uint8_t> bytes) : fBytes(std::move(bytes)) {}
    void LoadFromStream(platform::TStream& s) override {
        fBytes.resize(static_cast<size_t>(s.GetSize() - s.GetPosition()));
        s.ReadBuffer(fBytes.data(), static_cast<int64_t>(fBytes.size()));
    }
    void SaveToStream(platform::TStream& s) override { s.WriteBuffer(fBytes.data(), static_cast<int64_t>(fBytes.size())); }
    const std::vector<uint8_t>& Bytes() const { return fBytes; }

private:
    std::vector<uint8_t> fBytes;
};

// The graphic-object and stream forms of loading, and saving into a picture object and a file by
// the JPEG names; only JPEG data passes the JPEG loads.
TEST(IPTCData, LoadsAndSavesThroughPictureObjectsStreamsAndTheJPEGNames) {
    TPictureBytes picture(JPEGWithApp13());
    TIPTCData data;
    ASSERT_TRUE(data.LoadFromGraphic(picture));
    EXPECT_EQ(data.Keywords(), std::vector<std::string>{"old"});
    data.Clear();
    data.LoadFromJPEG(picture);
    EXPECT_EQ(data.Keywords(), std::vector<std::string>{"old"});
    data.Clear();
    platform::TMemoryStream stream(JPEGWithApp13());
    data.LoadFromJPEG(stream);
    EXPECT_EQ(data.Keywords(), std::vector<std::string>{"old"});

    data.SetKeywords({"new"});
    data.SaveToJPEG(picture);
    TIPTCData back;
    back.LoadFromJPEG(picture);
    EXPECT_EQ(back.Keywords(), std::vector<std::string>{"new"});

    const std::string path = ::testing::TempDir() + "iptc-savetojpeg.jpg";
    {
        platform::TFileStream file(path, platform::TFileMode::fmCreate);
        const auto bytes = JPEGWithApp13();
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    data.SetKeywords({"filed"});
    data.SaveToJPEG(path, true);
    back.LoadFromJPEG(path);
    EXPECT_EQ(back.Keywords(), std::vector<std::string>{"filed"});
    std::remove(path.c_str());

    TPictureBytes png(testing::BytesOf("\x89PNG\r\n\x1A\n not a JPEG"));
    EXPECT_THROW(back.LoadFromJPEG(png), EInvalidJPEGHeader);
    platform::TMemoryStream pngStream(png.Bytes());
    EXPECT_THROW(back.LoadFromJPEG(pngStream), EInvalidJPEGHeader);
    EXPECT_FALSE(back.LoadFromGraphic(png));
}

// New data for a tag: over the same size from a buffer, or a new size read from a stream (a stream
// holding too little is refused, the data kept).
TEST(IPTCData, TagDataFromABufferAndFromAStream) {
    TIPTCData data;
    TIPTCTag* tag = data.ApplicationSection().Add(120);
    tag->WriteString("abc");
    data.ApplicationSection().SetModified(false);
    tag->UpdateData("xyz!");
    EXPECT_EQ(tag->Data(), (std::vector<uint8_t>{'x', 'y', 'z'}));
    EXPECT_TRUE(data.ApplicationSection().Modified());

    platform::TMemoryStream source(testing::BytesOf("0123456789"));
    source.SetPosition(2);
    tag->UpdateData(5, source);
    EXPECT_EQ(tag->ReadString(), "23456");
    EXPECT_EQ(source.GetPosition(), 7);
    EXPECT_THROW(tag->UpdateData(4, source), platform::EReadError);
    EXPECT_EQ(tag->ReadString(), "23456");
    tag->UpdateData(0, source);
    EXPECT_EQ(tag->DataSize(), 0);
}

// Lets the data segment of this process grow by `bytes` more (what is mapped writable, touched or
// not): an allocation of a size a file claims, made before the size is checked, fails here.
bool LimitDataGrowth(rlim_t bytes) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmData:", 0) == 0) {
            const rlim_t limit = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024 + bytes;
            const rlimit data{limit, limit};
            return ::setrlimit(RLIMIT_DATA, &data) == 0;
        }
    return false;
}

// Sizes of 2 GiB over a few bytes, given to UpdateData and stated by a data set, are checked against
// the stream before anything is allocated: in a child whose data may grow by 256 MiB, both end
// with the bytes that are there (or the old data) instead of failing to allocate.
TEST(IPTCData, ClaimedSizesAreCheckedBeforeAllocating) {
    EXPECT_EXIT(
        {
            if (!LimitDataGrowth(256u << 20)) std::_Exit(2);
            bool ok = true;
            TIPTCData data;
            TIPTCTag* tag = data.ApplicationSection().Add(120);
            tag->WriteString("kept");
            platform::TMemoryStream few(testing::BytesOf("abc"));
            try {
                tag->UpdateData(INT32_MAX, few);
                ok = false;
            } catch (const platform::EReadError&) {
            }
            ok = ok && tag->ReadString() == "kept";
            // 2:120 with the extended size 7F FF FF FF, then three bytes
            platform::TMemoryStream cut(
                testing::ByteBuilder().Bytes({0x1C, 2, 120, 0x80, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}).Text("abc").Data());
            TIPTCData loaded;
            loaded.LoadFromStream(cut);
            ok = ok && loaded.ApplicationSection().GetStringValue(120) == "abc";
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(IPTCData, OversizedApp13IsRefusedAndTheGraphicKept) {
    platform::TMemoryStream graphic(JPEGWithApp13());
    const auto before = testing::AllBytes(graphic);
    TIPTCData data;
    data.SetCaptionOrAbstract(std::string(30000, 'a'));
    data.SetHeadline(std::string(30000, 'b'));
    data.SetCity(std::string(6000, 'c'));
    EXPECT_THROW(data.SaveToGraphic(graphic), EVeskExifException);
    EXPECT_EQ(testing::AllBytes(graphic), before);
}

} // namespace
} // namespace metadata
