// IPTC datasets saved through the I/O component, read back by exiftool: a caption edited after a
// load, a caption given to a new picture and a cleared list reach the file in every format that
// carries IPTC, and a JPEG's other Photoshop resources stay with it.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "imaging/io/metadata/ieiptc.h"
#include "imaging/io/metadata/iemarkerlist.h"
#include "imaging/io/metadata/iephotoshopresources.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "corpusfiles.h"
#include "tempfolder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace imaging;

namespace {

constexpr int32_t kRecord = 2, kCaption = 120;

bool HaveExiftool() { return !imaging_test::CommandOutput("exiftool -ver 2>/dev/null").empty(); }

std::string Exiftool(const std::string& tag, const std::string& path) {
    std::string out = imaging_test::CommandOutput("exiftool -s -s -s -" + tag + " '" + path + "' 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

void Picture(TIEBitmap& b) {
    b.Allocate(24, 16, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x)
            reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{uint8_t(x * 9), uint8_t(y * 13), uint8_t(x ^ y)};
}

// A Photoshop resource: 8BIM, id, empty name, size, data (padded to even).
std::string Resource(uint16_t id, const std::string& data) {
    std::string r = "8BIM";
    r += static_cast<char>(id >> 8);
    r += static_cast<char>(id);
    r += std::string(2, '\0');
    for (int i = 3; i >= 0; --i) r += static_cast<char>(data.size() >> (8 * i));
    r += data;
    if (data.size() % 2 != 0) r += '\0';
    return r;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    platform::TMemoryStream m;
    m.LoadFromFile(path);
    return m.Data();
}

bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

class IptcSave : public StartedLibraryTest {};

} // namespace

// Every writer that carries IPTC: a caption edited after a load, a caption of a new picture, and a
// caption removed (the list cleared) are what the saved file holds.
TEST_F(IptcSave, EditedCaptionsReachEveryFormat) {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool absent";
    for (const std::string ext : {"jpg", "tif", "psd"}) {
        SCOPED_TRACE(ext);
        const std::string first = fFolder + "first." + ext, edited = fFolder + "edited." + ext,
                          cleared = fFolder + "cleared." + ext;
        {
            TRovodErIO io;  // a new picture given a caption
            Picture(*io.GetIEBitmap());
            io.Params().IPTC_Info.AddStringItem(kRecord, kCaption, "first caption");
            io.SaveToFile(first);
            ASSERT_FALSE(io.GetAborting());
        }
        EXPECT_EQ(Exiftool("Caption-Abstract", first), "first caption");

        TRovodErIO io;
        ASSERT_TRUE(io.LoadFromFile(first));
        TIEIPTCInfoList& iptc = io.Params().IPTC_Info;
        const int32_t idx = iptc.IndexOf(kRecord, kCaption);
        ASSERT_GE(idx, 0);
        EXPECT_FALSE(iptc.UserChanged());
        iptc.SetStrings(idx, "edited caption");
        io.SaveToFile(edited);
        EXPECT_EQ(Exiftool("Caption-Abstract", edited), "edited caption");

        iptc.Clear();
        io.SaveToFile(cleared);
        EXPECT_EQ(Exiftool("Caption-Abstract", cleared), "");
    }
}

// A JPEG's other Photoshop resources survive a caption edit and the removal of the IPTC datasets;
// with no other resource the removal leaves no Photoshop block. A load and save without an edit keeps
// the caption as read.
TEST_F(IptcSave, JpegKeepsOtherPhotoshopResources) {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool absent";
    const std::string source = fFolder + "source.jpg", edited = fFolder + "edited.jpg",
                      cleared = fFolder + "cleared.jpg", plain = fFolder + "plain.jpg", same = fFolder + "same.jpg";
    {
        // A file from another program: the Photoshop block right after the start of the image.
        TRovodErIO io;
        Picture(*io.GetIEBitmap());
        platform::TMemoryStream jpeg;
        io.SaveToStreamJpeg(jpeg);
        TIEIPTCInfoList caption;
        caption.AddStringItem(kRecord, kCaption, "old caption");
        const std::vector<uint8_t> iptc = caption.SaveToStandardBuffer(false);
        // Copyright flag on, then the IPTC resource: the caption sits after another resource.
        const std::string app13 = std::string("Photoshop 3.0\0", 14) + Resource(1034, std::string(1, '\1')) +
                                  Resource(1028, std::string(iptc.begin(), iptc.end()));
        const std::string segment = std::string("\xFF\xED", 2) + static_cast<char>((app13.size() + 2) >> 8) +
                                    static_cast<char>(app13.size() + 2) + app13;
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.Data().data()), 2);
        out << segment;
        out.write(reinterpret_cast<const char*>(jpeg.Data().data()) + 2, std::streamsize(jpeg.Data().size() - 2));
    }
    ASSERT_EQ(Exiftool("Caption-Abstract", source), "old caption");
    ASSERT_EQ(Exiftool("CopyrightFlag", source), "True");

    TRovodErIO io;
    ASSERT_TRUE(io.LoadFromFile(source));
    io.SaveToFile(same);
    EXPECT_EQ(Exiftool("Caption-Abstract", same), "old caption");

    TIEIPTCInfoList& iptc = io.Params().IPTC_Info;
    iptc.SetStrings(iptc.IndexOf(kRecord, kCaption), "new caption");
    io.SaveToFile(edited);
    EXPECT_EQ(Exiftool("Caption-Abstract", edited), "new caption");
    EXPECT_EQ(Exiftool("CopyrightFlag", edited), "True");
    // One Photoshop block, not a second one beside the old.
    EXPECT_EQ(Exiftool("a -Caption-Abstract", edited), "new caption");

    iptc.Clear();
    io.SaveToFile(cleared);
    EXPECT_EQ(Exiftool("Caption-Abstract", cleared), "");
    EXPECT_EQ(Exiftool("CopyrightFlag", cleared), "True");

    TRovodErIO fresh;
    Picture(*fresh.GetIEBitmap());
    fresh.Params().IPTC_Info.AddStringItem(kRecord, kCaption, "gone");
    fresh.Params().IPTC_Info.Clear();
    fresh.SaveToFile(plain);
    EXPECT_FALSE(Contains(FileBytes(plain), "Photoshop 3.0"));
}

namespace {

// The bytes of a dataset stream holding one caption.
std::string CaptionDatasets(const std::string& caption) {
    return std::string("\x1C\x02\x78", 3) + static_cast<char>(caption.size() >> 8) + static_cast<char>(caption.size()) +
           caption;
}

const std::string kPhotoshop("Photoshop 3.0\0", 14);

std::string App13(const std::string& payload) {
    return std::string("\xFF\xED", 2) + static_cast<char>((payload.size() + 2) >> 8) +
           static_cast<char>(payload.size() + 2) + payload;
}

// A picture whose Photoshop APP13 segments (payloads given) follow the start of the image.
std::string JpegWithApp13(const std::vector<std::string>& payloads) {
    TRovodErIO io;
    Picture(*io.GetIEBitmap());
    platform::TMemoryStream jpeg;
    io.SaveToStreamJpeg(jpeg);
    const std::string bytes(jpeg.Data().begin(), jpeg.Data().end());
    std::string out = bytes.substr(0, 2);
    for (const std::string& p : payloads) out += App13(p);
    return out + bytes.substr(2);
}

// Block cut into APP13 payloads of at most Part bytes of the block each.
std::vector<std::string> Split(const std::string& block, size_t part) {
    std::vector<std::string> payloads;
    for (size_t at = 0; at < block.size(); at += part) payloads.push_back(kPhotoshop + block.substr(at, part));
    return payloads;
}

// The APP13 payloads of a JPEG file before its scan, in file order.
std::vector<std::string> App13Payloads(const std::string& file) {
    std::vector<std::string> payloads;
    for (size_t i = 2; i + 4 <= file.size() && static_cast<uint8_t>(file[i]) == 0xFF;) {
        const uint8_t code = static_cast<uint8_t>(file[i + 1]);
        if (code == 0xDA) break;
        const size_t length = static_cast<uint8_t>(file[i + 2]) << 8 | static_cast<uint8_t>(file[i + 3]);
        if (code == 0xED) payloads.push_back(file.substr(i + 4, length - 2));
        i += 2 + length;
    }
    return payloads;
}

// The joined resources of a file's Photoshop APP13 segments.
std::string PhotoshopBlock(const std::string& file) {
    std::string block;
    for (const std::string& p : App13Payloads(file))
        if (p.starts_with(kPhotoshop)) block += p.substr(kPhotoshop.size());
    return block;
}

std::string ReadFile(const std::string& path) {
    const std::vector<uint8_t> b = FileBytes(path);
    return std::string(b.begin(), b.end());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// exiftool's IPTC lines ("[IPTC] Caption-Abstract : ..."), every copy it finds.
std::vector<std::string> ExiftoolCaptions(const std::string& path) {
    const std::string out = imaging_test::CommandOutput("exiftool -IPTC:all -a -G1 -s '" + path + "' 2>/dev/null");
    std::vector<std::string> captions;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        if (line.find("Caption-Abstract") != std::string::npos) captions.push_back(line.substr(line.find(": ") + 2));
        at = end + 1;
    }
    return captions;
}

std::string ExiftoolWarnings(const std::string& path) {
    return imaging_test::CommandOutput("exiftool -a -s -s -s -Warning '" + path + "' 2>/dev/null");
}

std::string CaptionOf(const TIEIPTCInfoList& iptc) {
    const int32_t idx = iptc.IndexOf(kRecord, kCaption);
    return idx < 0 ? std::string() : iptc.Strings(idx);
}

} // namespace

// The IPTC record the library reads from a JPEG is the one a save or an injection replaces: the IPTC
// resource of the Photoshop block joined from every Photoshop APP13 segment. After an edit there is
// one caption record, after clearing none; the other resources stay byte for byte; a block that
// cannot be walked is refused (the target not written, the injected file unchanged).
TEST_F(IptcSave, JpegReplacesTheIptcRecordThatIsRead) {
    const bool exiftool = HaveExiftool();
    const std::string flag = Resource(1034, std::string(1, '\1'));  // copyright flag
    const std::string large = Resource(4000, [] {
        std::string data(99844, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
        return data;
    }());
    const std::string tail = Resource(4001, "plug-in data");
    const std::string oldIptc = Resource(1028, CaptionDatasets("old caption"));
    const std::string unpadded("8BIM\x0F\xA0\0\0\0\0\0\x03" "abc", 15);
    struct Case {
        const char* name;
        std::vector<std::string> payloads;
        std::string read;                 // the caption the library reads
        std::vector<std::string> theirs;  // every caption exiftool finds
        bool editable;                    // false: an edit is refused
        bool clearable;                   // false: clearing is refused
        std::string before, after;        // the resources around the IPTC resource
    };
    const Case cases[] = {
        {"a normal file", {kPhotoshop + flag + oldIptc + tail}, "old caption", {"old caption"}, true, true, flag, tail},
        {"IPTC in the second APP13", {kPhotoshop + flag, kPhotoshop + oldIptc}, "old caption", {"old caption"}, true,
         true, flag, ""},
        {"IPTC in both APP13 segments",
         {kPhotoshop + flag + Resource(1028, CaptionDatasets("first")), kPhotoshop + tail + oldIptc}, "first",
         {"first", "old caption"}, true, true, flag, tail},
        {"a block split over two APP13 segments", Split(large + oldIptc + flag, 50000), "old caption", {"old caption"},
         true, true, large, flag},
        // The new IPTC resource must not start where the missing pad byte should be.
        {"an unpadded last resource", {kPhotoshop + flag + unpadded}, "", {}, true, true, flag + unpadded + '\0', ""},
        // The next resource starts a byte early, where no reader looks for it; nothing can be read
        // behind it, and clearing what nobody reads leaves the block as it is.
        {"an unpadded resource", {kPhotoshop + unpadded + oldIptc}, "", {}, false, true, "", ""},
        {"a resource claiming 0xFFFFFFFF bytes",
         {kPhotoshop + oldIptc + std::string("8BIM\x0F\xA1\0\0\xFF\xFF\xFF\xFF", 12) + "rest"}, "old caption",
         {"old caption"}, false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = fFolder + "source.jpg", edited = fFolder + "edited.jpg",
                          cleared = fFolder + "cleared.jpg", injected = fFolder + "injected.jpg";
        for (const std::string& p : {edited, cleared}) std::remove(p.c_str());
        const std::string original = JpegWithApp13(c.payloads);
        WriteFile(source, original);
        const std::string oldBlock = PhotoshopBlock(original);

        TRovodErIO io;
        ASSERT_TRUE(io.LoadFromFile(source));
        TIEIPTCInfoList& iptc = io.Params().IPTC_Info;
        EXPECT_EQ(CaptionOf(iptc), c.read);
        if (exiftool) EXPECT_EQ(ExiftoolCaptions(source), c.theirs);

        // The caption read, given back as an edit: the block says it already only when the one IPTC
        // resource in it holds it; otherwise every IPTC resource still goes and one takes its place.
        if (c.editable && !c.read.empty()) {
            const std::string back = fFolder + "back.jpg";
            iptc.SetStrings(iptc.IndexOf(kRecord, kCaption), c.read);
            io.SaveToFile(back);
            EXPECT_FALSE(io.GetAborting());
            EXPECT_EQ(PhotoshopBlock(ReadFile(back)), c.before + Resource(1028, CaptionDatasets(c.read)) + c.after);
            if (exiftool) EXPECT_EQ(ExiftoolCaptions(back), std::vector<std::string>{c.read});
        }

        // A caption edit.
        iptc.Clear();
        iptc.AddStringItem(kRecord, kCaption, "new caption");
        io.SaveToFile(edited);
        const std::string newBlock = c.before + Resource(1028, CaptionDatasets("new caption")) + c.after;
        EXPECT_EQ(io.GetAborting(), !c.editable);
        EXPECT_EQ(Exists(edited), c.editable);
        if (c.editable) {
            const std::string file = ReadFile(edited);
            EXPECT_EQ(PhotoshopBlock(file), newBlock);
            for (const std::string& p : App13Payloads(file)) EXPECT_TRUE(p.starts_with(kPhotoshop));
            TRovodErIO back;
            ASSERT_TRUE(back.LoadFromFile(edited));
            EXPECT_EQ(back.Params().IPTC_Info.Count(), 1);
            EXPECT_EQ(CaptionOf(back.Params().IPTC_Info), "new caption");
            if (exiftool) {
                EXPECT_EQ(ExiftoolCaptions(edited), std::vector<std::string>{"new caption"});
                EXPECT_EQ(ExiftoolWarnings(edited), "");
            }
        }

        // Every IPTC record removed.
        iptc.Clear();
        io.SaveToFile(cleared);
        EXPECT_EQ(io.GetAborting(), !c.clearable);
        EXPECT_EQ(Exists(cleared), c.clearable);
        if (c.clearable) {
            const std::string block = PhotoshopBlock(ReadFile(cleared));
            EXPECT_EQ(block, c.editable ? c.before + c.after : oldBlock);
            TRovodErIO back;
            ASSERT_TRUE(back.LoadFromFile(cleared));
            EXPECT_EQ(back.Params().IPTC_Info.Count(), 0);
            if (exiftool) EXPECT_EQ(ExiftoolCaptions(cleared), std::vector<std::string>{});
        }

        // The same through injection: the image data untouched, the block in place of the first APP13.
        const std::string rest = original.substr(2 + [&] {
            size_t n = 0;
            for (const std::string& p : c.payloads) n += p.size() + 4;
            return n;
        }());
        for (const bool clear : {false, true}) {
            SCOPED_TRACE(clear ? "injection clearing" : "injection");
            WriteFile(injected, original);
            TRovodErIO inject;
            if (!clear) inject.Params().IPTC_Info.AddStringItem(kRecord, kCaption, "new caption");
            const bool written = inject.InjectJpegIPTC(injected);
            EXPECT_EQ(written, c.editable);
            const std::string file = ReadFile(injected);
            if (!c.editable) {
                EXPECT_EQ(file, original);
                continue;
            }
            std::string expected = original.substr(0, 2);
            const std::string block = clear ? c.before + c.after : newBlock;
            for (const std::string& p : Split(block, 65519)) expected += App13(p);
            EXPECT_EQ(file, expected + rest);
            if (exiftool) {
                EXPECT_EQ(ExiftoolCaptions(injected),
                          clear ? std::vector<std::string>{} : std::vector<std::string>{"new caption"});
                EXPECT_EQ(ExiftoolWarnings(injected), "");
            }
        }
    }
}

// A Photoshop block spread over more APP13 segments than the reader keeps (kMaxJpegMarkersPerCode):
// the list holds only its start, so a save from it, with or without an IPTC edit, would write the
// block cut short. The save is refused and the target left as it was (here the source itself); an
// injection, which copies the file, rewrites the whole block.
TEST_F(IptcSave, ABlockOverMoreSegmentsThanTheReaderKeepsIsNeverWrittenShort) {
    const bool exiftool = HaveExiftool();
    const std::string flag = Resource(1034, std::string(1, '\1'));
    const std::string tail = Resource(4001, "plug-in data");
    const std::string large = Resource(4000, std::string(kMaxJpegMarkersPerCode * 24, 'x'));
    const std::string block = flag + large + Resource(1028, CaptionDatasets("old caption")) + tail;
    const std::vector<std::string> payloads = Split(block, 24);
    ASSERT_GT(payloads.size(), static_cast<size_t>(kMaxJpegMarkersPerCode) + 2);
    const std::string source = fFolder + "many.jpg", copy = fFolder + "copy.jpg";
    const std::string original = JpegWithApp13(payloads);
    WriteFile(source, original);
    if (exiftool) ASSERT_EQ(ExiftoolCaptions(source), std::vector<std::string>{"old caption"});

    TRovodErIO io;
    ASSERT_TRUE(io.LoadFromFile(source));
    TIEMarkerList list;
    list.Assign(io.Params().JPEG_MarkerList);
    EXPECT_FALSE(IEReplaceJpegPhotoshopIPTC(list, TIEIPTCInfoList()));
    io.SaveToFile(copy);  // no edit
    EXPECT_TRUE(io.GetAborting());
    EXPECT_FALSE(Exists(copy));
    io.Params().IPTC_Info.Clear();
    io.SaveToFile(source);  // the re-save clearing IPTC
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(ReadFile(source), original);
    if (exiftool) EXPECT_EQ(ExiftoolCaptions(source), std::vector<std::string>{"old caption"});

    // Without the Photoshop markers (all removed by the caller) nothing read is missing.
    io.Params().JPEG_MarkerList.DeleteMarkerInstances(0xED);
    io.SaveToFile(copy);
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(PhotoshopBlock(ReadFile(copy)), "");

    TRovodErIO inject;
    ASSERT_TRUE(inject.InjectJpegIPTC(source));
    EXPECT_EQ(PhotoshopBlock(ReadFile(source)), flag + large + tail);
    if (exiftool) {
        EXPECT_EQ(ExiftoolCaptions(source), std::vector<std::string>{});
        EXPECT_EQ(ExiftoolWarnings(source), "");
    }
}
