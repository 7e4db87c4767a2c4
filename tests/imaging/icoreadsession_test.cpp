// The entries of one icon or cursor read in one session: the directory is read once, not once per
// entry, and each entry reads as it does alone, damaged directories too (offsets past the file,
// entries sharing their bytes, counts that lie). An entry's read answers a stop.
#include "imaging/codecs/ico/icoreadsession.h"

#include "imaging/codecs/ico/ieico.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iemask.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include "icofixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// A memory stream that counts the bytes read from it within [From, To).
class TCountingStream : public platform::TMemoryStream {
public:
    TCountingStream(const std::vector<uint8_t>& Data, int64_t From, int64_t To)
        : platform::TMemoryStream(Data), fFrom(From), fTo(To) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t at = GetPosition();
        const int64_t n = platform::TMemoryStream::Read(Buffer, Count);
        Bytes += std::max<int64_t>(std::min(at + n, fTo) - std::max(at, fFrom), 0);
        return n;
    }
    int64_t Bytes = 0;

private:
    const int64_t fFrom, fTo;
};

struct TEntryRead {
    bool Aborted = false;
    int32_t Count = 0;
    int32_t Width = 0;
    TRGB Colour{};  // of the first pixel
    int32_t HotSpotX = 0, HotSpotY = 0;
    friend bool operator==(const TEntryRead&, const TEntryRead&) = default;
    friend void PrintTo(const TEntryRead& r, std::ostream* os) {
        *os << (r.Aborted ? "aborted" : "read") << ", " << r.Count << " entries, width " << r.Width << ", colour "
            << int(r.Colour.r) << "," << int(r.Colour.g) << "," << int(r.Colour.b) << ", hot spot " << r.HotSpotX << ","
            << r.HotSpotY;
    }
};

// Entry Index of File (an icon, or a cursor when Cursor), read alone or in Session, from Start.
TEntryRead ReadEntry(platform::TStream& File, bool Cursor, int32_t Index, const std::shared_ptr<TICOReadSession>& Session,
                     int64_t Start = 0) {
    File.SetPosition(Start);
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    TIOParamsVals params;
    params.SetImageIndex(Index);
    params.ICO_ReadSession = Session;
    TIEBitmap bitmap;
    std::unique_ptr<TIEMask> mask;
    if (Cursor)
        ReadCURStream(File, &bitmap, params, false, progress, mask, false);
    else
        ReadICOStream(File, &bitmap, params, false, progress, mask, false);
    if (aborted || bitmap.IsEmpty()) return {true, params.ImageCount()};
    return {false, params.ImageCount(), bitmap.GetWidth(), bitmap.GetPixels(0, 0), params.CUR_XHotSpot, params.CUR_YHotSpot};
}

bool EveryOther(size_t Index) { return Index % 2 == 1; }

TEST(IcoReadSession, EveryEntryReadInOneSessionReadsTheDirectoryOnce) {
    const size_t entries = 1000;
    for (const bool cursor : {false, true}) {
        SCOPED_TRACE(cursor ? "cursor" : "icon");
        // The bytes read of the directory.
        TCountingStream file(ico_test::Build(cursor ? 2 : 1, entries, cursor ? nullptr : EveryOther),
                             int64_t(ico_test::EntryAt(0)), int64_t(ico_test::EntryAt(entries)));
        const auto session = std::make_shared<TICOReadSession>();
        for (int32_t i = 0; i < int32_t(entries); ++i) {
            const TEntryRead read = ReadEntry(file, cursor, i, session);
            ASSERT_FALSE(read.Aborted) << i;
            ASSERT_EQ(read.Count, int32_t(entries));
            ASSERT_EQ(read.Width, ico_test::kSide);
            ASSERT_EQ(read.Colour, ico_test::ColourOf(size_t(i))) << i;
            if (cursor) ASSERT_EQ(std::pair(read.HotSpotX, read.HotSpotY), std::pair(i % 2, i % 3)) << i;
        }
        EXPECT_TRUE(ReadEntry(file, cursor, int32_t(entries), session).Aborted);
        EXPECT_EQ(session->DirectoriesRead(), 1);
        // Each entry alone reads the whole directory again.
        EXPECT_EQ(file.Bytes, int64_t(16 * entries));
    }
}

// Damaged directories read the same entries, and count the same, in a session as alone, whichever
// entry the session reads first.
TEST(IcoReadSession, DamagedDirectoriesReadAsTheyDoAlone) {
    const size_t entries = 6;
    const std::vector<uint8_t> good = ico_test::Build(1, entries, EveryOther);
    const auto put32 = [](std::vector<uint8_t>& b, size_t At, uint32_t V) {
        for (int k = 0; k < 4; ++k) b[At + size_t(k)] = uint8_t(V >> (8 * k));
    };
    const auto field = [](const std::vector<uint8_t>& b, size_t At) {
        return uint32_t(b[At]) | uint32_t(b[At + 1]) << 8 | uint32_t(b[At + 2]) << 16 | uint32_t(b[At + 3]) << 24;
    };
    const auto offsetAt = [](size_t Entry) { return ico_test::EntryAt(Entry) + 12; };
    struct TCase {
        std::string Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
    };
    const std::vector<TCase> cases = {
        {"offsets past the file",
         [&](std::vector<uint8_t>& b) {
             put32(b, offsetAt(1), uint32_t(b.size() + 10));
             put32(b, offsetAt(2), uint32_t(b.size() - 20));
             put32(b, offsetAt(3), 0xFFFFFFFF);
         }},
        {"entries sharing the bytes of one",
         [&](std::vector<uint8_t>& b) {
             for (size_t i = 1; i < entries; ++i) {
                 put32(b, offsetAt(i), field(b, offsetAt(0)));
                 put32(b, offsetAt(i) - 4, field(b, offsetAt(0) - 4));
             }
         }},
        {"entries within the directory", [&](std::vector<uint8_t>& b) { put32(b, offsetAt(2), 6), put32(b, offsetAt(4), 0); }},
        {"sizes that lie", [&](std::vector<uint8_t>& b) { put32(b, offsetAt(1) - 4, 0xFFFFFFFF), put32(b, offsetAt(2) - 4, 0); }},
        {"a count beyond the directory", [&](std::vector<uint8_t>& b) { b[4] = 0xFF, b[5] = 0xFF; }},
        {"a count short of the directory", [&](std::vector<uint8_t>& b) { b[4] = 3; }},
        {"a count of none", [&](std::vector<uint8_t>& b) { b[4] = 0; }},
        {"entries cut short", [&](std::vector<uint8_t>& b) { b.resize(b.size() - 30); }},
        {"the directory cut short", [&](std::vector<uint8_t>& b) { b.resize(ico_test::EntryAt(4)); }},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.Damage(bytes);
        platform::TMemoryStream file(bytes);
        std::vector<TEntryRead> alone;
        for (int32_t i = -1; i <= int32_t(entries); ++i) alone.push_back(ReadEntry(file, false, i, nullptr));
        for (const bool backwards : {false, true}) {
            SCOPED_TRACE(c.Name + (backwards ? ", backwards" : ", forwards"));
            const auto session = std::make_shared<TICOReadSession>();
            for (int32_t k = 0; k < int32_t(alone.size()); ++k) {
                const int32_t i = backwards ? int32_t(entries) - k : k - 1;
                EXPECT_EQ(ReadEntry(file, false, i, session), alone[size_t(i + 1)]) << "entry " << i;
            }
            EXPECT_LE(session->DirectoriesRead(), 1);
        }
    }
}

// A session holds the directory of the file it was given: another file, the same bytes as another
// type, or the icon further on in a stream, is read from its own directory.
TEST(IcoReadSession, AnotherFileIsReadFromItsOwnDirectory) {
    const std::vector<uint8_t> six = ico_test::Build(1, 6, EveryOther), four = ico_test::Build(1, 4);
    const std::vector<uint8_t> cursor = ico_test::Build(2, 6);
    std::vector<uint8_t> shifted(100, 0);
    shifted.insert(shifted.end(), six.begin(), six.end());
    const auto session = std::make_shared<TICOReadSession>();
    struct TFile {
        const std::vector<uint8_t>& Bytes;
        bool Cursor;
        int64_t Start;
    };
    for (const TFile& f : {TFile{six, false, 0}, TFile{four, false, 0}, TFile{cursor, true, 0}, TFile{six, false, 0},
                           TFile{shifted, false, 100}}) {
        platform::TMemoryStream file(f.Bytes);
        const int32_t count = f.Bytes[size_t(f.Start) + 4];
        for (int32_t i = 0; i < count; ++i) {
            const TEntryRead read = ReadEntry(file, f.Cursor, i, session, f.Start);
            ASSERT_FALSE(read.Aborted) << i;
            EXPECT_EQ(read.Count, count);
            EXPECT_EQ(read.Colour, ico_test::ColourOf(size_t(i))) << i;
        }
    }
    EXPECT_EQ(session->DirectoriesRead(), 5);
}

// The read of an entry ends, with the abort flag, once a stop is asked of the thread's reads: an
// entry's header may state a large picture.
TEST(IcoReadSession, AnEntrysReadAnswersAStop) {
    for (const bool cursor : {false, true}) {
        for (const bool png : {false, true}) {
            if (cursor && png) continue;
            SCOPED_TRACE(std::string(cursor ? "cursor" : "icon") + (png ? ", PNG entry" : ", bitmap entry"));
            platform::TMemoryStream file(ico_test::Build(cursor ? 2 : 1, 1, [png](size_t) { return png; }));
            EXPECT_FALSE(ReadEntry(file, cursor, 0, nullptr).Aborted);
            const TIEDecodeStopScope stop([] { return true; });
            EXPECT_TRUE(ReadEntry(file, cursor, 0, nullptr).Aborted);
        }
    }
}

} // namespace
