// The frames of one DICOM file read in one session: the data set is walked once and each frame found
// once (the offset table read once, the fragments before a frame walked once), not once per frame,
// and every frame reads as it does alone, whatever the kind of its pixels and whatever order the
// frames are read in; frames that cannot be found alone cannot be found in a session either.
#include "imaging/codecs/dicom/dicomreadsession.h"

#include "imaging/codecs/dicom/dicom.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include "countingstream.h"
#include "dicomfixture.h"
#include "dicomlosslessjpegfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace imaging;
using dicom_test::EncapsulatedFrames;
using dicom_test::Item;
using dicom_test::RleFrame;
using dicom_test::TDataSet;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kSide = 8;

using imaging_test::TCountingStream;

struct TFrameRead {
    bool Aborted = false;
    int32_t Count = 0;
    int32_t Width = 0;
    int32_t First = -1, Last = -1;  // the grey of the first and the last pixel
    friend bool operator==(const TFrameRead&, const TFrameRead&) = default;
    friend void PrintTo(const TFrameRead& r, std::ostream* os) {
        *os << (r.Aborted ? "aborted" : "read") << ", " << r.Count << " frames, width " << r.Width << ", grey "
            << r.First << ".." << r.Last;
    }
};

// Frame Index of File, read alone (no session) or in Session, as stored values.
TFrameRead ReadFrame(platform::TStream& File, int32_t Index, const std::shared_ptr<TDICOMReadSession>& Session) {
    File.SetPosition(0);
    TIOParamsVals params;
    params.SetImageIndex(Index);
    params.DICOM_Range = TIEDICOMRange::iedrStored;
    params.DICOM_ReadSession = Session;
    TIEBitmap bitmap;
    TFrameRead r;
    TProgressRec progress;
    progress.Aborting = &r.Aborted;
    ReadDICOMStream(File, params, &bitmap, false, progress);
    r.Count = params.ImageCount();
    if (r.Aborted) return r;
    r.Width = bitmap.GetWidth();
    r.First = bitmap.GetScanLine(0)[0];
    r.Last = bitmap.GetScanLine(bitmap.GetHeight() - 1)[bitmap.GetWidth() - 1];
    return r;
}

uint8_t GreyOf(int Frame) { return static_cast<uint8_t>(16 + Frame * 7 % 224); }

void UniformGrey(TIEBitmap& b, uint8_t Grey) {
    b.Allocate(kSide, kSide, TIEPixelFormat::ie8g);
    for (int y = 0; y < kSide; ++y) std::fill_n(b.GetScanLine(y), kSide, Grey);
}

Bytes Rle(uint8_t Grey) { return RleFrame({0xC1, Grey}); }  // 64 repeats

Bytes Jpeg(uint8_t Grey) {
    TIEBitmap b;
    UniformGrey(b, Grey);
    TIOParamsVals out;
    out.JPEG_Quality = 100;
    out.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_GRAYLEV;
    platform::TMemoryStream code;
    bool aborted = false;
    TProgressRec p;
    p.Aborting = &aborted;
    WriteJpegStream(code, b, out, p);
    return code.Data();
}

Bytes Lossless(uint8_t Grey) {
    return dicom_test::TLosslessJpegEncoder::Encode(std::vector<uint16_t>(kSide * kSide, Grey), {kSide, kSide, 1, 8});
}

Bytes J2000(uint8_t Grey) {
    TIEBitmap b;
    UniformGrey(b, Grey);
    TIOParamsVals out;
    out.J2000_Rate = 1;
    out.J2000_ColorSpace = TIOJ2000ColorSpace::ioJ2000_GRAYLEV;
    out.BitsPerSample = 8;
    platform::TMemoryStream code;
    bool aborted = false;
    TProgressRec p;
    p.Aborting = &aborted;
    WriteJ2000Stream(code, &b, out, p, TIEJ2000Format::CodeStream);
    return code.Data();
}

// A file of Frames grey frames of kSide x kSide, after Elements private elements.
Bytes FramesFile(const char* TransferSyntax, int Frames, const std::function<Bytes(uint8_t)>& Encode, bool Table,
                 int Elements = 0) {
    TDataSet d;
    d.Preamble(TransferSyntax);
    for (int i = 0; i < Elements; ++i) d.Text(0x0009, static_cast<uint16_t>(0x1000 + i % 0xF000), "LO", "PRIVATE");
    d.Text(0x0028, 0x0008, "IS", std::to_string(Frames)).Grey(kSide, kSide, 8, 8);
    if (!Encode) {  // native
        Bytes pixels;
        for (int i = 0; i < Frames; ++i) pixels.insert(pixels.end(), kSide * kSide, GreyOf(i));
        d.Element(0x7FE0, 0x0010, "OB", pixels);
        return d.Bytes;
    }
    std::vector<Bytes> frames;
    for (int i = 0; i < Frames; ++i) frames.push_back(Encode(GreyOf(i)));
    EncapsulatedFrames(d, frames, Table);
    return d.Bytes;
}

class DicomReadSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

// Every frame of a file, read in one session, reads what it reads alone; the session reads the file
// about once (each frame alone reads the data set, and the offset table or the fragments before it,
// again: for 300 frames that is tens of times the file, and for a data set of 3,000 elements a
// hundred times).
TEST_F(DicomReadSession, EveryFrameIsFoundOnceForTheWholeFile) {
    const int n = 300;
    const struct {
        const char* Name;
        const char* TransferSyntax;
        std::function<Bytes(uint8_t)> Encode;
        bool Table;
        int Frames = n, Elements = 0;
    } cases[] = {
        {"RLE with an offset table", "1.2.840.10008.1.2.5", Rle, true},
        {"RLE without an offset table", "1.2.840.10008.1.2.5", Rle, false},
        {"JPEG", "1.2.840.10008.1.2.4.50", Jpeg, false},
        {"JPEG with an offset table", "1.2.840.10008.1.2.4.50", Jpeg, true},
        {"lossless JPEG", "1.2.840.10008.1.2.4.70", Lossless, false},
        {"JPEG 2000", "1.2.840.10008.1.2.4.90", J2000, true},
        {"JPEG 2000 without an offset table", "1.2.840.10008.1.2.4.90", J2000, false},
        {"native", "1.2.840.10008.1.2.1", nullptr, false},
        {"RLE after 3,000 elements", "1.2.840.10008.1.2.5", Rle, false, 40, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes file = FramesFile(c.TransferSyntax, c.Frames, c.Encode, c.Table, c.Elements);
        platform::TMemoryStream alone(file);
        TCountingStream inSession(file);
        const auto session = std::make_shared<TDICOMReadSession>();
        for (int32_t i = 0; i < c.Frames; ++i) {
            const TFrameRead read = ReadFrame(inSession, i, session);
            ASSERT_EQ(read, ReadFrame(alone, i, nullptr)) << "frame " << i;
            ASSERT_FALSE(read.Aborted) << "frame " << i;
            ASSERT_EQ(read.Count, c.Frames);
            ASSERT_NEAR(read.First, GreyOf(i), 2) << "frame " << i;
        }
        EXPECT_LT(inSession.Bytes, 2 * static_cast<int64_t>(file.size()));
    }
}

// Frames that cannot be found alone (an offset past the end, a fragment whose item is damaged or
// runs past the end) are not found in a session either, and the frames before them are; whatever
// order the frames are read in. A session given another file walks that one.
TEST_F(DicomReadSession, DamagedFramesReadAsTheyDoAlone) {
    const int n = 6;
    std::vector<std::pair<const char*, Bytes>> files;
    {   // frame 3's offset past the end of the file
        Bytes f = FramesFile("1.2.840.10008.1.2.5", n, Rle, true);
        const size_t table = f.size() - 8 - n * (8 + Rle(0).size()) - 4 * n;
        f[table + 4 * 3 + 3] = 0x7F;
        files.emplace_back("an offset past the end", f);
    }
    {   // the item of fragment 3 damaged
        Bytes f = FramesFile("1.2.840.10008.1.2.5", n, Rle, false);
        const size_t fragment3 = f.size() - 8 - (n - 3) * (8 + Rle(0).size());
        f[fragment3] = 0;
        files.emplace_back("a damaged item", f);
    }
    {   // fragment 2's item runs past the end
        Bytes f = FramesFile("1.2.840.10008.1.2.5", n, Rle, false);
        const size_t fragment2 = f.size() - 8 - (n - 2) * (8 + Rle(0).size());
        f[fragment2 + 7] = 0x7F;
        files.emplace_back("an item past the end", f);
    }
    {   // cut short in fragment 4
        Bytes f = FramesFile("1.2.840.10008.1.2.5", n, Rle, false);
        f.resize(f.size() - 8 - (n - 4) * (8 + Rle(0).size()) + 20);
        files.emplace_back("cut short", f);
    }
    {   // a table of two entries for six frames, the second of which misses its fragment
        TDataSet d;
        d.Preamble("1.2.840.10008.1.2.5").Text(0x0028, 0x0008, "IS", std::to_string(n)).Grey(kSide, kSide, 8, 8);
        Bytes value = Item({0, 0, 0, 0, 72, 0, 0, 0});
        for (int i = 0; i < n; ++i) {
            const Bytes item = Item(Rle(GreyOf(i)));
            value.insert(value.end(), item.begin(), item.end());
        }
        d.Element(0x7FE0, 0x0010, "OB", value, 0xFFFFFFFFu);
        files.emplace_back("a short table", d.Bytes);
    }
    const std::vector<std::vector<int32_t>> orders = {{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {4, 0, 5, 2}};
    for (const auto& [name, file] : files) {
        int failing = 0;
        for (int32_t i = 0; i < n; ++i) {
            platform::TMemoryStream alone(file);
            failing += ReadFrame(alone, i, nullptr).Aborted ? 1 : 0;
        }
        EXPECT_GT(failing, 0) << name;
        EXPECT_LT(failing, n) << name;
        for (const auto& order : orders) {
            SCOPED_TRACE(::testing::Message() << name << ", from frame " << order[0]);
            platform::TMemoryStream alone(file), inSession(file);
            const auto session = std::make_shared<TDICOMReadSession>();
            for (const int32_t i : order) EXPECT_EQ(ReadFrame(inSession, i, session), ReadFrame(alone, i, nullptr)) << "frame " << i;
            // the same session on another file
            platform::TMemoryStream other(FramesFile("1.2.840.10008.1.2.5", 2, Rle, false));
            EXPECT_EQ(ReadFrame(other, 1, session), (TFrameRead{false, 2, kSide, GreyOf(1), GreyOf(1)}));
        }
    }
}

// A file of Frames frames of kSide x kSide RLE whose offset table holds Table and whose fragments
// are Fragments.
Bytes TableFile(int Frames, const std::vector<uint32_t>& Table, const std::vector<Bytes>& Fragments) {
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.5").Text(0x0028, 0x0008, "IS", std::to_string(Frames)).Grey(kSide, kSide, 8, 8);
    Bytes offsets;
    for (const uint32_t at : Table)
        for (int i = 0; i < 4; ++i) offsets.push_back(static_cast<uint8_t>(at >> (8 * i)));
    Bytes value = Item(offsets);
    for (const Bytes& f : Fragments) {
        const Bytes item = Item(f);
        value.insert(value.end(), item.begin(), item.end());
    }
    value.insert(value.end(), {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
    d.Element(0x7FE0, 0x0010, "OB", value, 0xFFFFFFFFu);
    return d.Bytes;
}

// Frames whose offset table points them all at one fragment cannot be told apart: each is refused
// before anything of it is decoded, the session reading the file about once (each frame decoded
// the whole fragment again, thousands of times what the file holds).
TEST_F(DicomReadSession, FramesSharingOneFragmentAreRefusedUndecoded) {
    const int n = 2000, side = 64;
    Bytes packed;  // each row literal: the fragment holds its picture
    for (int y = 0; y < side; ++y) {
        packed.push_back(side - 1);
        for (int x = 0; x < side; ++x) packed.push_back(static_cast<uint8_t>(x * 3 + y));
    }
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.5").Text(0x0028, 0x0008, "IS", std::to_string(n)).Grey(side, side, 8, 8);
    Bytes value = Item(Bytes(4 * n, 0));
    const Bytes fragment = Item(RleFrame(packed));
    value.insert(value.end(), fragment.begin(), fragment.end());
    value.insert(value.end(), {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
    d.Element(0x7FE0, 0x0010, "OB", value, 0xFFFFFFFFu);
    TCountingStream file(d.Bytes);
    const auto session = std::make_shared<TDICOMReadSession>();
    int reports = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (const bool alone : {false, true}) {
            if (alone && i % 500 != 0) continue;
            file.SetPosition(0);
            TIOParamsVals params;
            params.SetImageIndex(i);
            if (!alone) params.DICOM_ReadSession = session;
            TIEBitmap bitmap;
            bool aborted = false;
            TProgressRec progress;
            progress.Aborting = &aborted;
            progress.fOnProgress = [&reports](void*, int32_t) { ++reports; };
            ReadDICOMStream(file, params, &bitmap, false, progress);
            ASSERT_TRUE(aborted) << "frame " << i;
            ASSERT_EQ(params.ImageCount(), n);
        }
    }
    EXPECT_EQ(reports, 0);  // no row of any frame was decoded
    EXPECT_LT(file.Bytes, 10 * static_cast<int64_t>(d.Bytes.size()));
}

// The offset table decides where each frame's data is, as long as no two frames share their bytes:
// entries out of order find their frames, an entry past the end or one repeated loses its frames
// alone, entries past the frame count are not read, and an entry inside another frame's fragment
// costs both frames. A frame split over fragments is read whole up to the next frame's. The same
// alone and in one session.
TEST_F(DicomReadSession, TheOffsetTableFindsFramesThatDoNotShareTheirData) {
    constexpr uint32_t kItem = 8 + 66;  // an item of Rle()
    Bytes split;  // a frame of kSide x kSide literal samples 0, 3, 6, ..., its fragments at byte 100
    split.push_back(kSide * kSide - 1);
    for (int i = 0; i < kSide * kSide; ++i) split.push_back(static_cast<uint8_t>(3 * i));
    split = RleFrame(split);
    const Bytes head(split.begin(), split.begin() + 100), tail(split.begin() + 100, split.end());
    const std::vector<Bytes> four = {Rle(GreyOf(0)), Rle(GreyOf(1)), Rle(GreyOf(2)), Rle(GreyOf(3))};
    const struct {
        const char* Name;
        std::vector<uint32_t> Table;
        std::vector<Bytes> Fragments;
        std::vector<int> Firsts;  // the first grey of each frame; -1 refused
        std::vector<int> Lasts = {};
    } cases[] = {
        {"in order", {0, kItem, 2 * kItem, 3 * kItem}, four, {GreyOf(0), GreyOf(1), GreyOf(2), GreyOf(3)}},
        {"out of order", {2 * kItem, 0, 3 * kItem, kItem}, four, {GreyOf(2), GreyOf(0), GreyOf(3), GreyOf(1)}},
        {"repeated", {0, kItem, kItem, 3 * kItem}, four, {GreyOf(0), -1, -1, GreyOf(3)}},
        {"past the end", {0, kItem, 2 * kItem, 0x7FFFFFF0u}, four, {GreyOf(0), GreyOf(1), GreyOf(2), -1}},
        {"longer than the frames", {0, kItem, 2 * kItem, 3 * kItem, 0, 0}, four,
         {GreyOf(0), GreyOf(1), GreyOf(2), GreyOf(3)}},
        {"inside another's fragment", {0, 40, 2 * kItem, 3 * kItem}, four, {-1, -1, GreyOf(2), GreyOf(3)}},
        {"split over fragments", {0, 8 + 100 + 8 + static_cast<uint32_t>(tail.size())}, {head, tail, Rle(GreyOf(1))},
         {0, GreyOf(1)}, {(3 * (kSide * kSide - 1)) & 0xFF, GreyOf(1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const int frames = static_cast<int>(c.Firsts.size());
        const Bytes file = TableFile(frames, c.Table, c.Fragments);
        platform::TMemoryStream alone(file), inSession(file);
        const auto session = std::make_shared<TDICOMReadSession>();
        for (int32_t i = frames - 1; i >= 0; --i) {
            const TFrameRead read = ReadFrame(alone, i, nullptr);
            EXPECT_EQ(ReadFrame(inSession, i, session), read) << "frame " << i;
            EXPECT_EQ(read.Aborted ? -1 : read.First, c.Firsts[i]) << "frame " << i;
            if (!c.Lasts.empty()) EXPECT_EQ(read.Last, c.Lasts[i]) << "frame " << i;
        }
    }
}

// The walk over many fragments asks the stop of this thread's reads: a stop ends the load as a
// damaged file does, and the session reads the frame once it is no longer asked.
TEST_F(DicomReadSession, AStopEndsTheWalkOverTheFragments) {
    const int n = 20000;
    platform::TMemoryStream file(FramesFile("1.2.840.10008.1.2.5", n, Rle, false));
    const auto session = std::make_shared<TDICOMReadSession>();
    int asks = 0;
    {
        TIEDecodeStopScope stop([&asks] { return ++asks == 2; });
        EXPECT_TRUE(ReadFrame(file, n - 1, session).Aborted);
        EXPECT_EQ(asks, 2);
    }
    const TFrameRead last = ReadFrame(file, n - 1, session);
    EXPECT_FALSE(last.Aborted);
    EXPECT_EQ(last.First, GreyOf(n - 1));
}

} // namespace
