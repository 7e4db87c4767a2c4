#include "imaging/io/metadata/ietagshandler.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include "imaging/tiffifdbytes.h"
#include "corpusfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace imaging;
using namespace tifftest;

namespace {

using Base = TIEEXIFMakerNoteBase;

struct NoteKind {
    const char* what;
    std::string signature;
    char header;  // 0 none, 'T' TIFF header, 'O' IFD offset
    bool le;      // the note's byte order
    Base base;
    bool exifLittleEndian;  // the byte order of the Exif block it came in
};

const NoteKind kKinds[] = {
    {"no signature", "", 0, true, Base::iemnAbsolute, true},
    {"no signature in a big-endian Exif block", "", 0, false, Base::iemnAbsolute, false},
    {"QVC (big-endian)", std::string("QVC\0\0\0", 6), 0, false, Base::iemnAbsolute, true},
    {"SONY DSC", std::string("SONY DSC \0\0\0", 12), 0, true, Base::iemnAbsolute, true},
    {"Nikon with MM header", std::string("Nikon\0\x02\x10\0\0", 10), 'T', false, Base::iemnTIFFHeader, true},
    {"Nikon with II header", std::string("Nikon\0\x02\x10\0\0", 10), 'T', true, Base::iemnTIFFHeader, false},
    {"FUJIFILM", "FUJIFILM", 'O', true, Base::iemnTIFFHeader, false},
    {"LEICA", std::string("LEICA\0\0\0", 8), 0, true, Base::iemnTIFFHeader, true},
    {"OLYMP", std::string("OLYMP\0\x02\0", 8), 0, true, Base::iemnEXIFSegment, true},
};

// The note lies at this position of its stream, and at kNotePos counted from the origin of the
// Exif block's offsets: the block does not start the stream.
constexpr int64_t kStreamPos = 40, kNotePos = 25;

std::vector<Entry> NoteEntries(bool le) {
    return {
        Shorts(le, 1, {0x0102}),
        Shorts(le, 2, {3, 0xFFFE}),
        Longs(le, 3, {0x01020304}),
        Longs(le, 4, {7, 0x80000000, 9}),
        Rationals(le, 5, {10, 4}),
        Text(6, std::string("Model X100\0", 11)),
        Double(le, 7, 1.25),  // 8 bytes: out of line although the count is 1
        Text(8, "ABCD", 7),
        Entry{9, 1, 6, {1, 2, 3, 4, 5, 6}},
    };
}

// The note as it lies at position `at` from the origin of the Exif block's offsets.
Bytes BuildNote(const NoteKind& k, int64_t at, const std::vector<Entry>& entries) {
    Bytes note(k.signature.begin(), k.signature.end());
    if (k.header == 'T') {
        const Bytes h = Header(k.le, false, 8);
        note.insert(note.end(), h.begin(), h.end());
    } else if (k.header == 'O') {
        PutN(note, note.size() + 4, 4, true);
    }
    // Where the note's first byte lies in the coordinates of its offsets.
    int64_t noteStart = 0;
    if (k.base == Base::iemnTIFFHeader) {
        noteStart = k.header == 'T' ? -static_cast<int64_t>(k.signature.size()) : 0;
    } else {
        noteStart = at;
    }
    const Bytes dir = Directory(k.le, false, entries, noteStart + static_cast<int64_t>(note.size()), 0, 0);
    note.insert(note.end(), dir.begin(), dir.end());
    return note;
}

// A stream holding `prefix` bytes and then the note; the stream is left at the note.
void PlaceNote(platform::TMemoryStream& stream, int64_t prefix, const Bytes& note) {
    Bytes file(static_cast<size_t>(prefix), 0x5A);
    file.insert(file.end(), note.begin(), note.end());
    stream = platform::TMemoryStream(file);
    stream.SetPosition(prefix);
}

void ExpectNoteValues(TIETagsHandler& h, int32_t tags = 9) {
    EXPECT_EQ(h.IFD().NumTags, tags);
    EXPECT_EQ(h.GetInteger(1), 0x0102);
    EXPECT_EQ(h.GetIntegerIndexed(2, 0), 3);
    EXPECT_EQ(h.GetIntegerIndexed(2, 1), 0xFFFE);
    EXPECT_EQ(h.GetInteger(3) & 0xFFFFFFFF, 0x01020304);
    std::vector<int64_t> longs;
    EXPECT_EQ(h.GetIntegerArray(4, longs), 3);
    ASSERT_EQ(longs.size(), 3u);
    EXPECT_EQ(longs[0], 7);
    EXPECT_EQ(longs[1] & 0xFFFFFFFF, 0x80000000);
    EXPECT_EQ(h.GetRational(5, 0), 2.5);
    EXPECT_EQ(h.GetString(6), "Model X100");
    const int64_t bits = h.GetInteger(7);
    double d;
    std::memcpy(&d, &bits, 8);
    EXPECT_EQ(d, 1.25);
    EXPECT_EQ(h.TagLength(7), 8);
    EXPECT_EQ(h.GetRawData(8), (Bytes{'A', 'B', 'C', 'D'}));
    EXPECT_EQ(h.GetRawData(9), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(h.TagExists(10));
}

Bytes Slice(const Bytes& in, size_t from, size_t to) {
    return Bytes(in.begin() + static_cast<ptrdiff_t>(from), in.begin() + static_cast<ptrdiff_t>(to));
}

uint64_t GetN(const Bytes& in, size_t at, int n, bool le) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t{in[at + static_cast<size_t>(le ? i : n - 1 - i)]} << (8 * i);
    return v;
}

// A JPEG's first Exif segment: where its TIFF structure starts and ends in the file, and where the
// maker note's entry lies in it. Only the well-formed corpus files are read, so the checks are light.
struct TExifInJpeg {
    size_t blockAt = 0, blockEnd = 0;
    bool le = true;
    size_t noteEntry = 0;  // position in the block of the maker note's entry
    int64_t noteAt = 0, noteLength = 0;
};

bool FindMakerNote(const Bytes& jpeg, TExifInJpeg& x) {
    for (size_t i = 2; i + 10 < jpeg.size() && jpeg[i] == 0xFF; i += 2 + GetN(jpeg, i + 2, 2, false)) {
        if (jpeg[i + 1] != 0xE1 || std::memcmp(&jpeg[i + 4], "Exif\0", 6) != 0) continue;
        x.blockAt = i + 10;
        x.blockEnd = i + 2 + GetN(jpeg, i + 2, 2, false);
        const Bytes block = Slice(jpeg, x.blockAt, x.blockEnd);
        x.le = block[0] == 'I';
        auto find = [&](size_t ifd, uint16_t tag) -> size_t {
            const uint64_t n = GetN(block, ifd, 2, x.le);
            for (size_t e = ifd + 2; e < ifd + 2 + 12 * n; e += 12)
                if (GetN(block, e, 2, x.le) == tag) return e;
            return 0;
        };
        const size_t exifPointer = find(GetN(block, 4, 4, x.le), 34665);
        if (exifPointer == 0) return false;
        x.noteEntry = find(GetN(block, exifPointer + 8, 4, x.le), 37500);
        if (x.noteEntry == 0) return false;
        x.noteLength = static_cast<int64_t>(GetN(block, x.noteEntry + 4, 4, x.le));
        x.noteAt = static_cast<int64_t>(GetN(block, x.noteEntry + 8, 4, x.le));
        return true;
    }
    return false;
}

std::string ExifToolMakerNotes(const std::string& path) {
    // PreviewImageStart is reported as a position in the file, which moves with the note; some
    // cameras also keep it as a plain number (inside a sub-directory, or pointing past the note) that
    // no reader without their tag lists can recognise as a position.
    return imaging_test::CommandOutput("exiftool -n -s -MakerNotes:all --MakerNotes:PreviewImageStart '" + path + "'");
}

} // namespace

TEST(TIETagsHandler, CameraNotesMovedInsideTheirExifBlockReadTheSameInExifTool) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed";
    const std::filesystem::path dir = std::filesystem::path(GLIMMER_CORPUS_DIR) / "metadata-samples";
    int compared = 0;
    for (const char* name : {"NikonD70.jpg", "OlympusE1.jpg", "Casio2.jpg", "Canon.jpg", "FujiFilm.jpg"}) {
        const std::filesystem::path path = dir / name;
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(name);
        std::ifstream in(path, std::ios::binary);
        const Bytes jpeg{std::istreambuf_iterator<char>(in), {}};
        TExifInJpeg x;
        ASSERT_TRUE(FindMakerNote(jpeg, x));
        Bytes block = Slice(jpeg, x.blockAt, x.blockEnd);
        platform::TMemoryStream source(block);
        source.SetPosition(x.noteAt);
        TIETagsHandler h;
        h.ReadFromStream(source, static_cast<int32_t>(x.noteLength), x.le, x.noteAt);
        ASSERT_GT(h.IFD().NumTags, 0);

        // The note is written at the end of the block and the old one is blanked, so that nothing
        // can still be read from its old place.
        std::fill(block.begin() + x.noteAt, block.begin() + x.noteAt + x.noteLength, 0);
        if (block.size() % 2 != 0) block.push_back(0);
        platform::TMemoryStream moved(block);
        moved.SetPosition(moved.GetSize());
        const int64_t newAt = moved.GetSize();
        const int32_t length = h.WriteToStream(moved, newAt);
        ASSERT_GT(length, 0);
        block = moved.Data();
        PokeN(block, x.noteEntry + 4, static_cast<uint64_t>(length), 4, x.le);
        PokeN(block, x.noteEntry + 8, static_cast<uint64_t>(newAt), 4, x.le);

        Bytes file = Slice(jpeg, 0, x.blockAt - 10);
        file.insert(file.end(), {0xFF, 0xE1});
        PutN(file, block.size() + 8, 2, false);
        file.insert(file.end(), {'E', 'x', 'i', 'f', 0, 0});
        file.insert(file.end(), block.begin(), block.end());
        file.insert(file.end(), jpeg.begin() + static_cast<ptrdiff_t>(x.blockEnd), jpeg.end());
        std::string temp = (std::filesystem::temp_directory_path() / "notemove-XXXXXX").string();
        const int fd = ::mkstemp(temp.data());
        ASSERT_GE(fd, 0);
        const bool written = ::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
        ::close(fd);
        const std::string original = ExifToolMakerNotes(path.string());
        EXPECT_TRUE(written);
        EXPECT_FALSE(original.empty());
        EXPECT_EQ(ExifToolMakerNotes(temp), original);
        std::filesystem::remove(temp);
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no corpus";
}

TEST(TIETagsHandler, EveryKnownLayoutReadsAndReadsBackAfterWriting) {
    for (const NoteKind& k : kKinds) {
        SCOPED_TRACE(k.what);
        const Bytes note = BuildNote(k, kNotePos, NoteEntries(k.le));
        platform::TMemoryStream stream;
        PlaceNote(stream, kStreamPos, note);
        TIETagsHandler h;
        h.ReadFromStream(stream, static_cast<int32_t>(note.size()), k.exifLittleEndian, kNotePos);
        EXPECT_EQ(h.MakerInfo().signature, k.signature);
        EXPECT_EQ(h.MakerInfo().base, k.base);
        EXPECT_EQ(h.IFD().LittleEndian, k.le);
        EXPECT_EQ(h.UnparsedDataLength(), static_cast<int32_t>(note.size()));
        ExpectNoteValues(h);

        // Written after other bytes of a stream (so absolute offsets are not distances), then read
        // again from there as an Exif block written by this library (little-endian) gives it.
        platform::TMemoryStream out;
        out.Write("0123456789", 10);
        const int32_t length = h.WriteToStream(out, 10);
        ASSERT_GT(length, 0);
        EXPECT_EQ(out.GetPosition(), 10 + length);
        EXPECT_EQ(std::memcmp(out.Memory() + 10, k.signature.data(), k.signature.size()), 0);
        out.SetPosition(10);
        TIETagsHandler again;
        again.ReadFromStream(out, length, true, 10);
        EXPECT_EQ(again.MakerInfo().signature, k.signature);
        // A note with its own header or a fixed order keeps its order; others take the Exif block's.
        const bool ownOrder = k.header == 'T' || k.signature.starts_with("QVC");
        EXPECT_EQ(again.IFD().LittleEndian, ownOrder ? k.le : true);
        ExpectNoteValues(again);
    }
}

TEST(TIETagsHandler, OffsetsFollowTheNoteToItsFinalPlace) {
    // The Exif writer puts the note into a temporary stream of the Exif directory's values and
    // appends that stream after the directory: offsets counted from the Exif block's origin must be
    // rebased by where the temporary data finally start.
    for (const NoteKind& k : {kKinds[0], kKinds[2], kKinds[4], kKinds[8]}) {
        SCOPED_TRACE(k.what);
        const Bytes note = BuildNote(k, 12, NoteEntries(k.le));
        platform::TMemoryStream source;
        PlaceNote(source, 12, note);
        TIETagsHandler h;
        h.ReadFromStream(source, static_cast<int32_t>(note.size()), k.exifLittleEndian, 12);

        platform::TMemoryStream temporary;
        temporary.Write("value", 6);  // an earlier value of the directory
        const int64_t notePos = temporary.GetPosition();
        const int32_t length = h.WriteToStream(temporary, notePos);
        ASSERT_GT(length, 0);
        const int64_t dataStart = 150;  // where the directory's values finally begin
        h.RebaseOffsets(temporary, notePos, dataStart);
        EXPECT_EQ(temporary.GetPosition(), notePos + length);

        Bytes final(static_cast<size_t>(dataStart), 0);
        final.insert(final.end(), temporary.Data().begin(), temporary.Data().end());
        platform::TMemoryStream block(final);
        block.SetPosition(dataStart + notePos);
        TIETagsHandler placed;
        placed.ReadFromStream(block, length, true, dataStart + notePos);
        ExpectNoteValues(placed);
    }
}

TEST(TIETagsHandler, NoteWithItsOwnOffsetsKeepsWhatNoEntryValueCovers) {
    // A note with its own big-endian TIFF header whose tag 0x11 is an inline pointer to a preview
    // directory that lies after the values, covered by no entry's value.
    const NoteKind& k = kKinds[4];
    const int64_t sig = static_cast<int64_t>(k.signature.size());
    std::vector<Entry> entries = NoteEntries(k.le);
    entries.push_back(Longs(k.le, 0x11, {0}));
    Bytes note = BuildNote(k, 0, entries);
    if (note.size() % 2 != 0) note.push_back(0);
    const int64_t previewAt = static_cast<int64_t>(note.size()) - sig;  // counted from the note's header
    const Bytes preview =
        Directory(k.le, false, {Shorts(k.le, 0x103, {6}), Text(0x201, std::string("preview bytes\0", 14), 7)},
                  previewAt, 0, 0);
    note.insert(note.end(), preview.begin(), preview.end());
    PokeN(note, static_cast<size_t>(sig + 8 + 2 + 9 * 12 + 8), static_cast<uint64_t>(previewAt), 4, k.le);

    platform::TMemoryStream stream;
    PlaceNote(stream, kStreamPos, note);
    TIETagsHandler h;
    h.ReadFromStream(stream, static_cast<int32_t>(note.size()), true, kNotePos);
    ExpectNoteValues(h, 10);

    platform::TMemoryStream out;
    out.Write("0123456789", 10);
    const int32_t length = h.WriteToStream(out, 10);
    ASSERT_EQ(length, static_cast<int32_t>(note.size()));
    // The preview directory is still where the pointer says, read as any reader of the note would.
    TIETIFFIFDReader reader;
    reader.Stream = &out;
    reader.StreamBase = 10 + sig;
    reader.LittleEndian = k.le;
    int32_t pages = 0;
    ASSERT_TRUE(reader.ReadIFD(0, 8, pages));
    ASSERT_TRUE(reader.ReadIFD(0, reader.ReadInteger(0x11, 0, 0), pages));
    EXPECT_EQ(reader.ReadInteger(0x103, 0, 0), 6);
    EXPECT_EQ(reader.ReadString(0x201, true), "preview bytes");

    // Entries changed after reading are written: the note is built again from them.
    Bytes data = h.Data().Data();
    PokeN(data, 2 + 8, 0x0A0B, 2, k.le);  // the inline value of tag 1
    h.Data() = platform::TMemoryStream(data);
    h.Update();
    platform::TMemoryStream edited;
    const int32_t editedLength = h.WriteToStream(edited, 0);
    edited.SetPosition(0);
    TIETagsHandler again;
    again.ReadFromStream(edited, editedLength, true, 0);
    EXPECT_EQ(again.GetInteger(1), 0x0A0B);
    EXPECT_EQ(again.GetString(6), "Model X100");
}

TEST(TIETagsHandler, SubDirectoriesStoredAsValuesMoveWithThem) {
    // Tag 0x2010 holds, as an UNDEFINED value, a directory whose own values are counted from the
    // same origin as the note's: written elsewhere (and in another byte order), its offsets still
    // reach its values.
    for (const NoteKind& k : {kKinds[8], kKinds[1]}) {
        SCOPED_TRACE(k.what);
        const int64_t sig = static_cast<int64_t>(k.signature.size());
        const std::vector<Entry> sub = {Shorts(k.le, 1, {7}), Text(2, std::string("Lens 14-54mm\0", 13)),
                                        Longs(k.le, 3, {5, 6})};
        const Bytes placeholder = Directory(k.le, false, sub, 0, 0, 0);
        std::vector<Entry> entries = NoteEntries(k.le);
        entries.push_back(Entry{0x2010, 7, placeholder.size(), placeholder});
        Bytes note = BuildNote(k, kNotePos, entries);
        const size_t field = static_cast<size_t>(sig + 2 + 9 * 12 + 8);
        int64_t subAt = 0;  // where the directory lies, counted from the Exif block's origin
        for (int b = 0; b < 4; ++b) subAt |= int64_t{note[field + static_cast<size_t>(k.le ? b : 3 - b)]} << (8 * b);
        const Bytes dir = Directory(k.le, false, sub, subAt, 0, 0);
        std::copy(dir.begin(), dir.end(), note.begin() + (subAt - kNotePos));

        platform::TMemoryStream source;
        PlaceNote(source, kNotePos, note);
        TIETagsHandler h;
        h.ReadFromStream(source, static_cast<int32_t>(note.size()), k.exifLittleEndian, kNotePos);
        ExpectNoteValues(h, 10);

        // Placed the way the Exif writer places it: in a temporary stream, then moved.
        platform::TMemoryStream temporary;
        temporary.Write("value", 6);
        const int32_t length = h.WriteToStream(temporary, 6);
        ASSERT_GT(length, 0);
        const int64_t dataStart = 150;
        h.RebaseOffsets(temporary, 6, dataStart);
        Bytes final(static_cast<size_t>(dataStart), 0);
        final.insert(final.end(), temporary.Data().begin(), temporary.Data().end());
        platform::TMemoryStream block(final);

        TIETIFFIFDReader reader;  // the block is little-endian, as this library writes it
        reader.Stream = &block;
        int32_t pages = 0;
        ASSERT_TRUE(reader.ReadIFD(0, dataStart + 6 + sig, pages));
        ASSERT_TRUE(reader.ReadIFD(0, reader.GetDataPos(reader.FindTAG(0x2010)), pages));
        EXPECT_EQ(reader.ReadInteger(1, 0, 0), 7);
        EXPECT_EQ(reader.ReadString(2, true), "Lens 14-54mm");
        EXPECT_EQ(reader.ReadInteger(3, 1, 0), 6);
    }
}

TEST(TIETagsHandler, LayoutsItCannotFollowLeaveItEmpty) {
    const NoteKind fuji = kKinds[6];
    const NoteKind nikon = kKinds[4];
    auto manyEntries = [](int n) {
        Bytes note;
        PutN(note, static_cast<uint64_t>(n), 2, true);
        note.resize(2 + 12 * static_cast<size_t>(std::min(n, 300)) + 4, 0);
        return note;
    };
    Bytes fujiFar = BuildNote(fuji, 0, NoteEntries(true));
    PokeN(fujiFar, 8, 5000, 4, true);  // directory offset beyond the note
    Bytes nikonShort(nikon.signature.begin(), nikon.signature.end());
    nikonShort.insert(nikonShort.end(), {'M', 'M', 0});  // header cut short
    struct Case {
        const char* what;
        Bytes note;
    } cases[] = {
        {"one byte", Bytes{1}},
        {"257 entries", manyEntries(257)},
        {"more entries than bytes", Bytes{50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"directory offset outside", fujiFar},
        {"header cut short", nikonShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::TMemoryStream stream(c.note);
        TIETagsHandler h;
        h.ReadFromStream(stream, static_cast<int32_t>(c.note.size()), true, 0);
        EXPECT_EQ(h.IFD().NumTags, 0);
        EXPECT_TRUE(h.Data().Data().empty());
        EXPECT_EQ(h.UnparsedDataLength(), 0);
        EXPECT_EQ(h.MakerInfo().signature, "");
    }
}

TEST(TIETagsHandler, ValuesOutsideTheNoteAreDroppedAndCopiesAreBounded) {
    // A value that does not lie wholly inside the note is dropped: its entry stays, with count 0.
    // Tag 4 holds three longs (12 bytes).
    const Bytes plain = BuildNote(kKinds[0], 0, NoteEntries(true));
    const auto size = static_cast<int64_t>(plain.size());
    struct Case {
        const char* what;
        int64_t offset, length;
    } cases[] = {
        {"far outside", 0x7FFFFFF0, 0},
        {"starts inside, runs past the end", size - 4, 0},
        {"ends exactly at the end", size - 12, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes note = plain;
        PokeN(note, 2 + 3 * 12 + 8, static_cast<uint64_t>(c.offset), 4, true);  // tag 4's offset
        platform::TMemoryStream stream(note);
        TIETagsHandler h;
        h.ReadFromStream(stream, static_cast<int32_t>(note.size()), true, 0);
        EXPECT_EQ(h.IFD().NumTags, 9);
        EXPECT_TRUE(h.TagExists(4));
        EXPECT_EQ(h.TagLength(4), c.length);
        EXPECT_EQ(h.GetString(6), "Model X100");
    }

    // 256 entries that all point at the same 200 KB block: the normalised copy stays bounded by
    // the note's size plus a fixed allowance instead of growing 256-fold.
    const int64_t blockSize = 200000;
    Bytes big;
    PutN(big, 256, 2, true);
    for (int i = 0; i < 256; ++i) {
        PutN(big, static_cast<uint64_t>(i + 1), 2, true);
        PutN(big, 7, 2, true);
        PutN(big, blockSize, 4, true);
        PutN(big, 2 + 256 * 12 + 4, 4, true);
    }
    big.resize(big.size() + 4 + static_cast<size_t>(blockSize), 0x11);
    platform::TMemoryStream bigStream(big);
    TIETagsHandler bounded;
    bounded.ReadFromStream(bigStream, static_cast<int32_t>(big.size()), true, 0);
    EXPECT_EQ(bounded.IFD().NumTags, 256);
    EXPECT_EQ(bounded.TagLength(1), blockSize);
    EXPECT_EQ(bounded.TagLength(256), 0);
    EXPECT_LE(static_cast<int64_t>(bounded.Data().Data().size()), 2 + 256 * 12 + static_cast<int64_t>(big.size()) + (1 << 20));
}

TEST(TIETagsHandler, NotesLongerThan65000BytesAreNotWritten) {
    for (const int64_t valueSize : {int64_t{64000}, int64_t{65000}}) {
        SCOPED_TRACE(valueSize);
        std::vector<Entry> entries = {Entry{1, 7, static_cast<uint64_t>(valueSize), Bytes(static_cast<size_t>(valueSize), 3)}};
        const Bytes note = BuildNote(kKinds[0], 0, entries);
        platform::TMemoryStream stream(note);
        TIETagsHandler h;
        h.ReadFromStream(stream, static_cast<int32_t>(note.size()), true, 0);
        ASSERT_EQ(h.TagLength(1), valueSize);
        platform::TMemoryStream out;
        out.Write("ab", 2);
        const int32_t length = h.WriteToStream(out, 0);
        if (valueSize == 65000) {
            EXPECT_EQ(length, 0);
            EXPECT_EQ(out.GetPosition(), 2);
            EXPECT_EQ(out.GetSize(), 2);
        } else {
            EXPECT_EQ(length, 2 + 12 + 4 + valueSize);
        }
    }
}

TEST(TIETagsHandler, CopiesRewrittenDataAndTheParameterRecord) {
    const Bytes note = BuildNote(kKinds[2], 0, NoteEntries(false));
    platform::TMemoryStream stream(note);
    TIOParamsVals source;
    source.EXIF_MakerNote.ReadFromStream(stream, static_cast<int32_t>(note.size()), true, 0);
    TIOParamsVals copy;
    copy.Assign(source);
    EXPECT_EQ(copy.EXIF_MakerNote.MakerInfo().signature, source.EXIF_MakerNote.MakerInfo().signature);
    EXPECT_EQ(copy.EXIF_MakerNote.UnparsedDataLength(), static_cast<int32_t>(note.size()));
    ExpectNoteValues(copy.EXIF_MakerNote);
    source.ResetInfo();
    EXPECT_EQ(source.EXIF_MakerNote.IFD().NumTags, 0);
    EXPECT_EQ(source.EXIF_MakerNote.UnparsedData(), nullptr);
    ExpectNoteValues(copy.EXIF_MakerNote);  // the copy owns its own data

    // A block rebuilt in Data by hand (little-endian, offsets inside Data) is read after Update.
    TIETagsHandler& h = copy.EXIF_MakerNote;
    h.Clear();
    Bytes data;
    PutN(data, 2, 2, true);
    const Bytes entries[] = {{1, 0, 3, 0, 1, 0, 0, 0, 0x34, 0x12, 0, 0}, {4, 0, 3, 0, 3, 0, 0, 0, 26, 0, 0, 0}};
    for (const Bytes& e : entries) data.insert(data.end(), e.begin(), e.end());
    for (uint16_t v : {10, 20, 30}) PutN(data, v, 2, true);
    h.Data().Write(data.data(), static_cast<int64_t>(data.size()));
    h.Update();
    EXPECT_EQ(h.GetInteger(1), 0x1234);
    std::vector<int64_t> values;
    EXPECT_EQ(h.GetIntegerArray(4, values), 3);
    EXPECT_EQ(values, (std::vector<int64_t>{10, 20, 30}));
}

TEST(TIETagsHandler, DamagedNotesNeverFailTheHandler) {
    // Known layouts with bytes overwritten at random are read, written and read again without
    // raising (and, under the sanitizers, without reading out of bounds).
    uint32_t seed = 777;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const NoteKind& k : kKinds) {
        SCOPED_TRACE(k.what);
        const Bytes valid = BuildNote(k, 0, NoteEntries(k.le));
        for (int round = 0; round < 300; ++round) {
            Bytes note = valid;
            for (int m = 0; m < 3; ++m) note[next() % note.size()] = static_cast<uint8_t>(next() >> 24);
            platform::TMemoryStream stream(note);
            TIETagsHandler h;
            h.ReadFromStream(stream, static_cast<int32_t>(note.size()), k.exifLittleEndian, 0);
            for (uint16_t tag = 0; tag < 12; ++tag) {
                std::vector<int64_t> values;
                h.GetIntegerArray(tag, values);
                h.GetRawData(tag);
                h.GetString(tag);
                h.GetRational(tag, 0);
            }
            platform::TMemoryStream out;
            const int32_t length = h.WriteToStream(out, 0);
            h.RebaseOffsets(out, 0, 64);
            out.SetPosition(0);
            TIETagsHandler again;
            again.ReadFromStream(out, length, true, 64);
        }
    }
}
