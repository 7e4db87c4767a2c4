// The DICOM files of the shared corpus: every file loads or is refused with the abort flag, and what
// loads is what dcmtk's dcm2pnm shows for the same frame and window, within one level.
#include "imaging/codecs/dicom/dicom.h"

#include "corpusfiles.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieio.h"
#include "imaging/io/metadata/iedicomtags.h"
#include "imaging/io/params/ioparams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <vector>

using namespace imaging;
using PF = TIEPixelFormat;

namespace {

// The library is started once before the first test of the suite and shut down once after the
// last, not around each test.
class DicomCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

// Samples are interleaved row by row, so channel ch of pixel (x, y) sits at (y * Width + x) *
// Channels + ch, on the file's own scale of 0 to Max.
struct TPnm {
    int32_t Width = 0, Height = 0, Channels = 0;
    std::vector<uint32_t> Samples;
    uint32_t Max = 0;
};

// P2/P3 (text) or P5/P6 (8-bit) as dcmj2pnm writes them.
bool ReadPnm(const std::string& File, TPnm& Out) {
    std::ifstream in(File, std::ios::binary);
    std::string magic;
    in >> magic >> Out.Width >> Out.Height >> Out.Max;
    // A file that could not be opened or has a short header fails the stream check. Negative sizes
    // must stop here, before the cast to size_t turns them into a huge resize.
    if (!in || Out.Width <= 0 || Out.Height <= 0) return false;
    Out.Channels = magic == "P2" || magic == "P5" ? 1 : 3;
    const size_t n = static_cast<size_t>(Out.Width) * Out.Height * Out.Channels;
    Out.Samples.resize(n);
    if (magic == "P2" || magic == "P3") {
        for (uint32_t& v : Out.Samples) in >> v;
        return static_cast<bool>(in);
    }
    // Extraction stops right after Max and leaves one whitespace byte unread. Without skipping it
    // every binary sample would shift by one byte.
    in.get();
    std::vector<char> bytes(n);
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    // Plain char may be signed, so the cast keeps a byte of 200 at 200 instead of a huge unsigned
    // value.
    for (size_t i = 0; i < n; ++i) Out.Samples[i] = static_cast<uint8_t>(bytes[i]);
    return static_cast<size_t>(in.gcount()) == n;
}

// Our picture's sample (x, y, channel) at 16 bits, channel 0 red.
uint32_t Ours(TIEBitmap& b, int32_t x, int32_t y, int ch) {
    const uint8_t* row = b.GetScanLine(y);
    switch (b.GetPixelFormat()) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5.
        case PF::ie1g: return (row[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 65535 : 0;
        // 257 spreads 8 bits evenly over 16, since 255 * 257 = 65535.
        case PF::ie8g: return row[x] * 257u;
        case PF::ie16g: return reinterpret_cast<const uint16_t*>(row)[x];
        case PF::ie48RGB: return reinterpret_cast<const uint16_t*>(row)[3 * x + ch];
        // The remaining case is read as 8-bit blue, green, red, so channel 0 takes the byte at
        // offset 2.
        default: return row[3 * x + 2 - ch] * 257u;
    }
}

// Worst is the largest difference in 8-bit levels, Off the number of samples more than one level
// away.
struct TCompare {
    int Worst = 0;
    int64_t Off = 0;
};

// Grey pictures that went through rescale and window are stretched to the full range afterwards;
// the reference output is stretched the same way before the two are compared at 8 bits.
TCompare Compare(TIEBitmap& b, TPnm& p, bool Stretch) {
    TCompare r;
    double lo = 0, hi = p.Max;
    if (Stretch) {
        const auto [mn, mx] = std::minmax_element(p.Samples.begin(), p.Samples.end());
        lo = *mn, hi = *mx;
        // A flat picture has no range to stretch and would divide by zero, so it falls back to 0
        // to Max.
        if (hi == lo) lo = 0, hi = p.Max;
    }
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x)
            for (int ch = 0; ch < p.Channels; ++ch) {
                const double v = p.Samples[(static_cast<size_t>(y) * p.Width + x) * p.Channels + ch];
                // Adding 0.5 rounds to nearest: with lo 50 and hi 150, a sample of 100 becomes
                // 128.
                const int want = static_cast<int>((v - lo) / (hi - lo) * 255 + 0.5);
                const int d = std::abs(static_cast<int>(Ours(b, x, y, ch) / 257.0 + 0.5) - want);
                r.Worst = std::max(r.Worst, d);
                r.Off += d > 1;
            }
    return r;
}

TEST_F(DicomCorpus, EveryFileLoadsOrIsRefusedAndMatchesDcm2pnm) {
    const auto files = imaging_test::CorpusFiles({".dcm", ".dic", ".dicom"});
    if (files.empty()) GTEST_SKIP() << "no corpus";
    // Without the reference tool the test still checks loading, but compares no pixels.
    const bool oracle = std::system("dcmj2pnm --version >/dev/null 2>&1") == 0;
    // The process id keeps test runs going on at the same time from overwriting each other's
    // output.
    const std::string out = (std::filesystem::temp_directory_path() / ("glimmer-dcm-" + std::to_string(::getpid()) + ".pnm")).string();
    int compared = 0;
    for (const std::string& f : files) {
        TRovodErIO io;
        const bool loaded = io.LoadFromFileDICOM(f) && !io.GetAborting();
        const std::string ts = io.Params().DICOM_Tags.GetTagString(0x0002, 0x0010);
        TIEBitmap* b = io.GetIEBitmap();
        // A refused file is no failure; it is only reported in the printed line.
        if (loaded) {
            EXPECT_EQ(GetDICOMImageCount(f), io.Params().ImageCount()) << f;
            EXPECT_GT(b->GetWidth(), 0) << f << ": loaded without a picture";
        }
        std::string verdict = loaded ? "loaded" : "refused";
        if (loaded && oracle && b->GetWidth() > 0) {
            // With both window centre and width present the reference uses the file's first
            // window, otherwise a min-max window.
            const bool window = io.Params().DICOM_Tags.IndexOf(0x0028, 0x1050) >= 0 &&
                                io.Params().DICOM_Tags.IndexOf(0x0028, 0x1051) >= 0;
            // Removing the previous output first means a stale picture can't be compared with this
            // file.
            std::filesystem::remove(out);
            const bool grey = b->GetPixelFormat() == PF::ie8g || b->GetPixelFormat() == PF::ie16g;
            // These are the uncompressed transfer syntaxes; a missing tag counts as one of them.
            const bool native = ts.empty() || ts == "1.2.840.10008.1.2" || ts == "1.2.840.10008.1.2.1" ||
                                ts == "1.2.840.10008.1.2.2";
            // Native grey of up to 8 bits is compared unstretched, while 12-bit native or
            // compressed grey is stretched. Colour and 1-bit pictures never are.
            const bool stretched = grey && !(native && io.Params().BitsPerSample <= 8);
            const std::string cmd = "dcmj2pnm " + std::string(window ? "+Wi 1" : "+Wm") + (grey ? " +opw '" : " +op '") +
                                    f + "' '" + out + "' >/dev/null 2>&1";
            TPnm p;
            if (std::system(cmd.c_str()) == 0 && ReadPnm(out, p)) {
                // Compare walks the reference's dimensions over our scan lines, so unequal sizes
                // would read outside the bitmap.
                if (p.Width == b->GetWidth() && p.Height == b->GetHeight()) {
                    const TCompare r = Compare(*b, p, stretched);
                    verdict += " worst " + std::to_string(r.Worst) + " off " + std::to_string(r.Off);
                    EXPECT_LE(r.Worst, 1) << f;
                    ++compared;
                } else {
                    ADD_FAILURE() << f << ": size differs";
                }
            } else {
                verdict += " (dcm2pnm refuses)";
            }
        }
        std::printf("%s [%s] %dx%d pf %d: %s\n", std::filesystem::path(f).filename().c_str(), ts.c_str(),
                    b->GetWidth(), b->GetHeight(), static_cast<int>(b->GetPixelFormat()), verdict.c_str());
    }
    std::filesystem::remove(out);
    if (oracle) {
        // Skipped comparisons don't fail by themselves, so at least 11 are required for the run to
        // count when the tool is present.
        EXPECT_GT(compared, 10);
    }
}

} // namespace
