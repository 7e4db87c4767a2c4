// What a load of a damaged file hands out: every pixel the reader did not reach holds what a new
// picture holds (colour bytes 0, alpha opaque), in every reader and layout, whatever memory held
// before. Two checks: a load into a picture that held a pattern must leave no trace of it, and loads
// in child processes whose heap hands out memory filled with two different bytes must give the same
// bytes (pixels, alpha and palette).
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include "imaging/damagedfiles.h"
#include "imaging/selfspawn.h"
#include "imaging/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

using namespace imaging;
using damaged_test::TDamaged;
using PF = TIEPixelFormat;

namespace {

// The bytes of pixel X of Row (one byte holding the bit for a 1-bit picture).
std::vector<uint8_t> PixelBytes(TIEBitmap& B, int32_t X, int32_t Y) {
    const uint8_t* row = B.GetScanLine(Y);
    const int32_t bits = B.GetBitCount();
    if (bits == 1) return {uint8_t((row[X >> 3] >> (7 - (X & 7))) & 1)};
    const size_t n = size_t(bits / 8);
    return {row + n * size_t(X), row + n * size_t(X + 1)};
}

int32_t AlphaOf(TIEBitmap& B, int32_t X, int32_t Y) {
    return B.HasAlphaChannel() ? B.GetAlphaChannel()->GetScanLine(Y)[X] : 255;
}

// Loads Bytes into the picture of Io (its options those of Case); false when nothing was loaded.
bool Load(TRovodErIO& Io, const TDamaged& Case, const std::vector<uint8_t>& Bytes) {
    damaged_test::Options(Case, Io.Params());
    platform::TMemoryStream stream(Bytes);
    Io.LoadFromStream(stream);
    return !Io.GetIEBitmap()->IsEmpty();
}

// Every pixel of Damaged is the pixel of Whole (with its alpha) or blank; some of each.
void ExpectReadOrBlank(TIEBitmap& Whole, TIEBitmap& Damaged) {
    ASSERT_EQ(Damaged.GetWidth(), Whole.GetWidth());
    ASSERT_EQ(Damaged.GetHeight(), Whole.GetHeight());
    ASSERT_EQ(Damaged.GetPixelFormat(), Whole.GetPixelFormat());
    int64_t read = 0, blank = 0, other = 0;
    for (int32_t y = 0; y < Whole.GetHeight(); ++y)
        for (int32_t x = 0; x < Whole.GetWidth(); ++x) {
            const std::vector<uint8_t> d = PixelBytes(Damaged, x, y);
            const int32_t a = AlphaOf(Damaged, x, y);
            if (d == PixelBytes(Whole, x, y) && a == AlphaOf(Whole, x, y)) {
                ++read;
            } else if (std::all_of(d.begin(), d.end(), [](uint8_t v) { return v == 0; }) && a == 255) {
                ++blank;
            } else if (++other <= 3) {
                ADD_FAILURE() << "pixel " << x << "," << y << " neither read nor blank";
            }
        }
    EXPECT_EQ(other, 0);
    EXPECT_GT(read, 0) << "nothing of the file was kept";
    EXPECT_GT(blank, 0) << "the damage reached no pixel";
}

class UnreadPixels : public StartedLibraryTest {};

// A picture that held another one (the viewer's, a thumbnail task's) of the same size and layout is
// loaded into without being allocated again: a read that ends early must blank what it left.
TEST_F(UnreadPixels, ADamagedLoadLeavesNothingOfThePictureBefore) {
    for (const TDamaged& c : damaged_test::DamagedFiles()) {
        if (!c.Lossless) continue;
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(c.Whole.empty());
        TIEBitmap whole, target;
        auto wholeIo = TRovodErIO::CreateFromBitmap(&whole);
        ASSERT_TRUE(Load(*wholeIo, c, c.Whole));
        ASSERT_FALSE(wholeIo->GetAborting());
        auto io = TRovodErIO::CreateFromBitmap(&target);
        ASSERT_TRUE(Load(*io, c, c.Whole));
        for (int32_t y = 0; y < target.GetHeight(); ++y) std::memset(target.GetScanLine(y), 0x5A, size_t(target.RowLen64()));
        ASSERT_TRUE(Load(*io, c, c.Damaged));
        ExpectReadOrBlank(whole, target);
    }
}

// A stop asked in the middle of the rows ends the read with the rows before it kept and no trace of
// the picture held before in the others.
TEST_F(UnreadPixels, AStopLeavesNothingOfThePictureBefore) {
    for (const TDamaged& c : damaged_test::DamagedFiles()) {
        if (!c.Lossless) continue;
        SCOPED_TRACE(c.Name);
        TIEBitmap whole, target;
        auto wholeIo = TRovodErIO::CreateFromBitmap(&whole);
        ASSERT_TRUE(Load(*wholeIo, c, c.Whole));
        auto io = TRovodErIO::CreateFromBitmap(&target);
        ASSERT_TRUE(Load(*io, c, c.Whole));
        for (int32_t y = 0; y < target.GetHeight(); ++y) std::memset(target.GetScanLine(y), 0x5A, size_t(target.RowLen64()));
        int asks = 0;
        TIEDecodeStopScope stop([&asks] { return ++asks == 20; });
        ASSERT_TRUE(Load(*io, c, c.Whole));
        EXPECT_TRUE(io->GetAborting()) << "no stop was asked on the way";
        ExpectReadOrBlank(whole, target);
    }
}

// A DICOM layout the reader has no conversion for (here 16-bit colour, plain or run-length coded)
// fails the load: the picture is not handed out as it was before the load.
TEST_F(UnreadPixels, AnUndecodedDicomLayoutFailsTheLoad) {
    for (const char* syntax : {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2.5"}) {
        SCOPED_TRACE(syntax);
        dicom_test::TDataSet d;
        d.Preamble(syntax).US(0x0002, 3).Text(0x0028, 0x0004, "CS", "RGB").US(0x0006, 0).US(0x0010, 2).US(0x0011, 2);
        d.US(0x0100, 16).US(0x0101, 16).US(0x0103, 0);
        if (std::string(syntax) == "1.2.840.10008.1.2.5") {
            std::vector<uint8_t> frame(64, 0);
            frame[0] = 6;
            for (int k = 0; k < 6; ++k) {
                frame[size_t(4 + 4 * k)] = uint8_t(frame.size());
                frame.insert(frame.end(), {0xFD, 0x40});  // four bytes of 0x40
            }
            dicom_test::EncapsulatedFrames(d, {frame}, false);
        } else {
            d.Element(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(2 * 2 * 3 * 2, 0x40));
        }
        TIEBitmap target(2, 2, PF::ie24RGB);
        target.Fill(0x5A5A5A);
        auto io = TRovodErIO::CreateFromBitmap(&target);
        platform::TMemoryStream stream(d.Bytes);
        io->LoadFromStreamFormat(stream, ieftDICOM);
        EXPECT_TRUE(io->GetAborting());
    }
}

// The child's side: every damaged file of the folder loaded by file into a new picture, its bytes
// written beside it. Run only by the test below.
TEST(UnreadPixelsChild, DumpsEachLoad) {
    const char* folder = std::getenv("GLIMMER_UNREAD_FOLDER");
    const char* fill = std::getenv("GLIMMER_UNREAD_FILL");
    if (folder == nullptr || fill == nullptr) GTEST_SKIP() << "run by UnreadPixels.SameBytesWhateverTheHeapHeld";
    IELibraryStartup();
    const std::vector<TDamaged> cases = damaged_test::DamagedFiles();
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string name = std::string(folder) + std::to_string(i) + "." + cases[i].Ext;
        TIEBitmap picture;
        auto io = TRovodErIO::CreateFromBitmap(&picture);
        damaged_test::Options(cases[i], io->Params());
        io->LoadFromFile(name);
        std::string dump = std::to_string(picture.GetWidth()) + "x" + std::to_string(picture.GetHeight()) + " " +
                           std::to_string(int(picture.GetPixelFormat())) + "\n";
        const int32_t w = picture.IsEmpty() ? 0 : picture.GetWidth(), h = picture.IsEmpty() ? 0 : picture.GetHeight();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const std::vector<uint8_t> p = PixelBytes(picture, x, y);
                dump.append(p.begin(), p.end());
                dump.push_back(char(AlphaOf(picture, x, y)));
            }
        if (picture.GetPixelFormat() == PF::ie8p)
            for (int32_t k = 0; k < 256; ++k) {
                const TRGB c = picture.GetPalette(k);
                dump.append({char(c.b), char(c.g), char(c.r)});
            }
        std::ofstream(name + "." + fill + ".dump", std::ios::binary) << dump;
    }
    IELibraryShutdown();
}

// Runs the child above with the heap filling what it hands out with Fill (the address sanitizer
// with its own option, the C library with MALLOC_PERTURB_, which fills with the complement).
void RunChild(const std::string& Folder, int Fill) {
    std::vector<std::string> settings;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string s = *e;
        if (s.rfind("GTEST_", 0) == 0 || s.rfind("MALLOC_PERTURB_=", 0) == 0) continue;
        if (s.rfind("ASAN_OPTIONS=", 0) == 0) asan = s + ":";
        else settings.push_back(s);
    }
    settings.push_back(asan + "malloc_fill_byte=" + std::to_string(Fill) + ":max_malloc_fill_size=1073741824");
    settings.push_back("MALLOC_PERTURB_=" + std::to_string(255 - Fill));
    settings.push_back("GLIMMER_UNREAD_FOLDER=" + Folder);
    settings.push_back("GLIMMER_UNREAD_FILL=" + std::to_string(Fill));
    const pid_t child = imaging_test::SpawnThisTest("UnreadPixelsChild.DumpsEachLoad", settings);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
}

std::string Contents(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two loads of each damaged file, one in a process whose heap hands out memory of bytes 85 and
// one of bytes 170, give the same picture.
TEST_F(UnreadPixels, SameBytesWhateverTheHeapHeld) {
    const std::vector<TDamaged> cases = damaged_test::DamagedFiles();
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_FALSE(cases[i].Damaged.empty()) << cases[i].Name;
        std::ofstream(fFolder + std::to_string(i) + "." + cases[i].Ext, std::ios::binary)
            .write(reinterpret_cast<const char*>(cases[i].Damaged.data()), std::streamsize(cases[i].Damaged.size()));
    }
    RunChild(fFolder, 85);
    RunChild(fFolder, 170);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const std::string name = fFolder + std::to_string(i) + "." + cases[i].Ext;
        const std::string a = Contents(name + ".85.dump"), b = Contents(name + ".170.dump");
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.substr(0, a.find('\n')), b.substr(0, b.find('\n')));
        EXPECT_TRUE(a == b) << "the picture holds memory the file did not fill";
    }
}

} // namespace
