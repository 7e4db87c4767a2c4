// Writers of large pictures report their rows as they go and end at the next row once their caller
// sets the abort flag from a report (a copy's Cancel does): a picture is seconds of rows.
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include "imaging/tempfolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace imaging;
using PF = TIEPixelFormat;

namespace {

class WriterRows : public StartedLibraryTest {};

struct TWriterCase {
    const char* Name;
    int32_t FileType;
    PF Format;
    std::function<void(TIOParamsVals&)> Setup;
    int32_t Height = 300;
};

// A picture of Height rows of a pattern, in Format.
void Pattern(TIEBitmap& b, PF Format, int32_t Height) {
    b.Allocate(64, Height, Format);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.GetScanLine(y);
        for (int64_t i = 0; i < b.RowLen64(); ++i) row[i] = uint8_t(i * 7 + y * 13);
    }
}

const std::vector<TWriterCase>& Cases() {
    static const std::vector<TWriterCase> cases = {
        {"Targa", ieftTGA, PF::ie24RGB, {}},
        {"grey PGM", ieftPXM, PF::ie8g, {}},
        {"run-length DICOM, 16-bit grey", ieftDICOM, PF::ie16g,
         [](TIOParamsVals& p) { p.SetDICOM_Compression(TIEDICOMCompression::iedcRLE); }},
        {"run-length DICOM, colour", ieftDICOM, PF::ie24RGB,
         [](TIOParamsVals& p) { p.SetDICOM_Compression(TIEDICOMCompression::iedcRLE); }},
    };
    return cases;
}

// The reports of a save of the pattern; with StopAt, the abort flag is set from the first report
// that reaches it. Returns the reports; Aborted and Bytes tell how the save ended.
std::vector<int32_t> Save(const TWriterCase& Case, int32_t StopAt, bool& Aborted, size_t& Bytes) {
    TIEBitmap picture;
    Pattern(picture, Case.Format, Case.Height);
    auto io = TRovodErIO::CreateFromBitmap(&picture);
    if (Case.Setup) Case.Setup(io->Params());
    std::vector<int32_t> reports;
    TRovodErIO* raw = io.get();
    io->OnProgress = [&reports, raw, StopAt](void*, int32_t Percent) {
        reports.push_back(Percent);
        if (Percent >= StopAt) raw->SetAborting(true);
    };
    platform::TMemoryStream out;
    io->SaveToStream(out, Case.FileType);
    Aborted = io->GetAborting();
    Bytes = out.Data().size();
    return reports;
}

} // namespace

// Unasked, a save reports its way from the first rows to the end, rising; the abort set halfway
// ends it at the next row, with about half of the picture written.
TEST_F(WriterRows, ReportRowsAndEndWhenAborted) {
    for (const TWriterCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        bool aborted = false;
        size_t whole = 0, part = 0;
        const std::vector<int32_t> all = Save(c, 101, aborted, whole);
        ASSERT_FALSE(aborted);
        ASSERT_GT(all.size(), 50u);
        for (size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i], all[i - 1]) << i;
        EXPECT_LE(all.front(), 2);
        EXPECT_EQ(all.back(), 100);

        const std::vector<int32_t> stopped = Save(c, 50, aborted, part);
        EXPECT_TRUE(aborted);
        ASSERT_FALSE(stopped.empty());
        // the report that set the flag, at most one more for the row in hand (a last report at the
        // end of the save, as the library makes, aside)
        size_t after = 0;
        for (const int32_t per : stopped)
            if (per >= 50 && per < 100) ++after;
        EXPECT_LE(after, 2u) << "the writer went on after the abort";
        EXPECT_LT(part, whole * 3 / 4);
    }
}

// A palette file of a true-colour picture: its writer first makes the palette, going over the
// picture's rows, and reports that as the first part of its way; the abort set there ends the save
// before any row is written.
TEST_F(WriterRows, APaletteIsMadeReportedAndEndsWhenAborted) {
    const auto eightBits = [](TIOParamsVals& p) {
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 1;
    };
    const std::vector<TWriterCase> cases = {
        {"8-bit BMP", ieftBMP, PF::ie24RGB, eightBits, 1200},
        {"8-bit PCX", ieftPCX, PF::ie24RGB, eightBits, 1200},
        {"8-bit Targa", ieftTGA, PF::ie24RGB, eightBits, 1200},
    };
    for (const TWriterCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool aborted = false;
        size_t whole = 0, part = 0;
        const std::vector<int32_t> all = Save(c, 101, aborted, whole);
        ASSERT_FALSE(aborted);
        for (size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i], all[i - 1]) << i;
        EXPECT_EQ(all.back(), 100);

        Save(c, 3, aborted, part);
        EXPECT_TRUE(aborted);
        EXPECT_LT(part, whole / 100) << "rows written after the abort";
    }
}
