// Every JPEG of the shared corpus either loads or is refused with the abort flag; the ones the
// library's command-line decoder also decodes must give its pixels, in full and at 1/8 scale.
#include "imaging/codecs/jpeg/jpegcodec.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "corpusfiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// The file is read in binary mode, byte for byte. One that cannot be opened yields an empty
// vector, so the reader below gets an empty stream and the test goes on.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// djpeg's decoding as PPM or PGM: width, height, channels and samples; empty when it refuses.
struct TPnm {
    int w = 0, h = 0, channels = 0;
    std::vector<uint8_t> samples;
};

TPnm Djpeg(const std::string& path, const std::string& options) {
    TPnm pnm;
    const std::string cmd = "djpeg -pnm " + options + " '" + path + "' 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return pnm;
    char magic[3] = {};
    int maxval = 0;
    // Only a maximum of 255 is accepted, since then a sample takes one byte and the byte count is
    // width times height times channels: a 10 by 4 colour picture needs 120.
    if (std::fscanf(f, "%2s %d %d %d", magic, &pnm.w, &pnm.h, &maxval) == 4 && maxval == 255) {
        // Exactly one whitespace byte stands between the header and the samples. Skipping it in
        // the format string instead would also swallow leading samples whose values happen to be
        // whitespace, such as 10 or 32.
        std::fgetc(f);
        pnm.channels = std::string(magic) == "P6" ? 3 : 1;
        pnm.samples.resize(static_cast<size_t>(pnm.w) * pnm.h * pnm.channels);
        if (std::fread(pnm.samples.data(), 1, pnm.samples.size(), f) != pnm.samples.size()) pnm.samples.clear();
    }
    const int rc = pclose(f);
    // A nonzero exit discards even a picture that was read in full, so a file djpeg complains
    // about gives no reference.
    if (rc != 0) pnm.samples.clear();
    return pnm;
}

bool HaveDjpeg() { return std::system("djpeg -version </dev/null >/dev/null 2>&1") == 0; }

} // namespace

TEST(JpegCorpus, EveryFileLoadsOrIsRefusedAndMatchesTheReferenceDecoder) {
    const std::vector<std::string> files = imaging_test::CorpusFiles({".jpg", ".jpeg", ".jpe"});
    if (files.empty()) GTEST_SKIP() << "no corpus";
    const bool oracle = HaveDjpeg();
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = ReadFile(path);
        // Each entry names the same transform to both decoders. The integer and the fast method
        // round differently and the comparison allows no difference at all, so the enum and the
        // option string must change together.
        struct Scale {
            TIOJPEGScale scale;
            TIOJPEGDctMethod dct;
            const char* options;
        } scales[] = {{TIOJPEGScale::ioJPEG_FULLSIZE, TIOJPEGDctMethod::ioJPEG_ISLOW, "-dct int"},
                      {TIOJPEGScale::ioJPEG_EIGHTH, TIOJPEGDctMethod::ioJPEG_IFAST, "-dct fast -scale 1/8"}};
        for (const Scale& sc : scales) {
            platform::TMemoryStream s(bytes);
            TIEBitmap bitmap;
            TIOParamsVals params;
            params.JPEG_Scale = sc.scale;
            params.JPEG_DCTMethod = sc.dct;
            bool aborted = false;
            TProgressRec progress;
            progress.Aborting = &aborted;
            TJpegReadOptions options;
            options.NativePixelFormat = true;
            ReadJpegStream(s, nullptr, &bitmap, params, progress, options);
            // A refusal ends only this scale. Without djpeg the loop still runs each file through
            // the reader, and just the comparison is dropped.
            if (aborted || !oracle) continue;
            const TPnm ref = Djpeg(path, sc.options);
            const TIEPixelFormat pf = bitmap.GetPixelFormat();
            if (ref.samples.empty() || pf == TIEPixelFormat::ieCMYK) continue;  // no reference to compare with
            // These must stop the test on failure, because the loop below indexes both pictures
            // with the reference's size and channel count.
            ASSERT_EQ(bitmap.GetWidth(), ref.w);
            ASSERT_EQ(bitmap.GetHeight(), ref.h);
            ASSERT_EQ(ref.channels, pf == TIEPixelFormat::ie8g ? 1 : 3);
            int worst = 0;
            for (int32_t y = 0; y < ref.h; ++y) {
                const uint8_t* row = bitmap.GetScanLine(y);
                const uint8_t* want = ref.samples.data() + static_cast<size_t>(y) * ref.w * ref.channels;
                for (int32_t x = 0; x < ref.w; ++x)
                    for (int c = 0; c < ref.channels; ++c) {
                        // ie24RGB rows are blue, green, red; PPM samples red, green, blue.
                        const int ours = ref.channels == 3 ? row[3 * x + 2 - c] : row[x];
                        worst = std::max(worst, std::abs(ours - want[ref.channels * x + c]));
                    }
            }
            EXPECT_EQ(worst, 0) << sc.options;
        }
    }
}
