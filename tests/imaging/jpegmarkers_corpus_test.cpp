// The marker walks checked against real files and an independent metadata reader: over the shared
// corpus, lengths stay inside the file, ICC profiles come out as the other reader extracts them and an
// IPTC injection changes nothing but the IPTC block; the injected IPTC reads back in the other reader.
#include "corpusfiles.h"

#include "imaging/codecs/jpeg/jpegmarkers.h"
#include "imaging/io/metadata/ieiptc.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;

bool HaveExiftool() { return std::system("exiftool -ver </dev/null >/dev/null 2>&1") == 0; }

// Output of an injection from the start of Data; empty when the injection answers false.
Bytes Injected(const Bytes& Data, const TIEIPTCInfoList& IPTC) {
    platform::TMemoryStream input(Data), output;
    TProgressRec progress;
    return InjectJpegIPTCBlock(input, output, IPTC, progress) ? output.Data() : Bytes{};
}

} // namespace

TEST(JpegMarkersCorpus, WalksStayInsideTheFileAndFindWhatOthersFind) {
    const std::vector<std::string> files = imaging_test::CorpusFiles({".jpg", ".jpeg", ".jpe"});
    if (files.empty()) GTEST_SKIP() << "no corpus";
    const bool exiftool = HaveExiftool();

    TIEIPTCInfoList iptc;
    iptc.AddStringItem(2, 5, "Corpus title");
    iptc.AddStringItem(2, 25, "keyword");
    const TIEIPTCInfoList none;

    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        platform::TMemoryStream file;
        file.LoadFromFile(path);
        const int64_t start = FindJpegStart(file, true);
        if (start < 0) continue;  // not a JPEG datastream, whatever its name
        file.SetPosition(start);
        const int64_t length = JpegStreamLength(file);
        EXPECT_GT(length, 0);
        EXPECT_LE(length, file.GetSize() - start);

        const Bytes profile = ReadJpegIccProfile(file);
        EXPECT_EQ(file.GetPosition(), start);
        if (!profile.empty() && exiftool) {
            const std::string theirs =
                imaging_test::CommandOutput("exiftool -m -b -ICC_Profile '" + path + "' 2>/dev/null");
            EXPECT_EQ(std::string(profile.begin(), profile.end()), theirs);
        }

        if (start != 0) continue;
        const Bytes withIptc = Injected(file.Data(), iptc);
        if (withIptc.empty()) continue;  // a datastream the walk cannot pass: refused as a whole
        const std::string text(withIptc.begin(), withIptc.end());
        const size_t block = text.find(std::string("Photoshop 3.0\0", 14));
        ASSERT_NE(block, std::string::npos);
        TIEIPTCInfoList back;
        EXPECT_TRUE(back.LoadFromStandardBuffer(withIptc.data() + block, static_cast<int64_t>(withIptc.size() - block)));
        ASSERT_EQ(back.Count(), 2);
        EXPECT_EQ(back.Strings(0), "Corpus title");
        EXPECT_EQ(back.Strings(1), "keyword");
        EXPECT_EQ(Injected(withIptc, none), Injected(file.Data(), none)) << "only the IPTC block differs";
    }
}

TEST(JpegMarkersOracle, AnIndependentReaderReadsTheInjectedIptc) {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    const std::string image = std::string("\xFF\xD8\xFF\xE0\x00\x06JFIF\xFF\xDB\x00\x03\x00\xFF\xD9", 17);
    TIEIPTCInfoList iptc;
    iptc.AddStringItem(2, 5, "Harbour at dusk");
    iptc.AddStringItem(2, 25, "boats");
    iptc.AddStringItem(2, 25, "evening");
    iptc.AddStringItem(2, 120, std::string(40000, 'c') + "end");  // the extended length form
    const Bytes injected = Injected(Bytes(image.begin(), image.end()), iptc);
    ASSERT_FALSE(injected.empty());

    char name[] = "/tmp/glimmer-iptc-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    {
        platform::THandleStream out(fd, true);
        out.WriteBuffer(injected.data(), static_cast<int64_t>(injected.size()));
    }
    const std::string listing = imaging_test::CommandOutput(
        std::string("exiftool -m -s3 -IPTC:ObjectName -IPTC:Keywords -IPTC:Caption-Abstract '") + name + "'");
    ::unlink(name);
    EXPECT_EQ(listing, "Harbour at dusk\nboats, evening\n" + std::string(40000, 'c') + "end\n");
}
