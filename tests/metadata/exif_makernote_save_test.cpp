// Saving maker notes and the entries around them: where the note goes when an earlier writer moved it,
// the positions in the file it holds, and entries read damaged.
#include "metadata/exif_data.h"
#include "metadata/bytebuilder.h"
#include "metadata/exif_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace metadata {
namespace {

using testing::ByteBuilder;

uint32_t LittleLong(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void PutLittleLong(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

size_t Find(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& what) {
    const auto it = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
    return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

// The Exif sub-directory of a saved block or TIFF file, and the maker note's place and OffsetSchema.
struct SavedNote {
    int64_t Position = -1;
    int32_t Count = 0;
    int32_t Schema = 0;
    bool HasSchema = false;
};

SavedNote ReadSavedNote(const std::vector<uint8_t>& bytes) {
    platform::TMemoryStream stream(bytes);
    ITiffParserPtr parser = ParseTiff(stream);
    TTiffParserEnumerator directories = parser->GetEnumerator();
    ITiffTagPtr pointer;
    IFoundTiffDirectoryPtr details;
    SavedNote result;
    if (!directories.MoveNext() || !directories.Current()->FindTag(34665, pointer) ||
        !parser->ParseSubDirectory(*pointer, details))
        return result;
    for (const TTiffTagInfo& info : details->TagInfo()) {
        if (info.ID == 37500) {
            result.Position = info.DataOffset;
            result.Count = info.ElementCount;
        }
        if (info.ID == 59933) {
            result.HasSchema = true;
            result.Schema = static_cast<int32_t>(LittleLong(bytes, info.HeaderOffset + 8));
        }
    }
    return result;
}

// A maker note whose offsets count from the block's start, recorded (OffsetSchema) as moved `shift`
// bytes on from where they count from: its one value, "VALUE123", lies 18 bytes into the note, and its
// entry says so for the note's original place. The note lies at 300, in a block or in a TIFF file with
// one pixel; the note's value is found in the saved output where the saved entry says.
TEST(MakerNoteSave, ANoteMovedByAnEarlierWriterGoesBackWhereItsOffsetsCountFrom) {
    constexpr uint32_t kNoteAt = 300;
    struct Case {
        const char* name;
        bool tiff;
        int32_t shift;
        int64_t notePosition;  // in the output
        int32_t schema;        // in the output (absent counts as 0)
    };
    const Case cases[] = {
        {"block, moved back", false, 62, kNoteAt - 62, 0},
        {"TIFF, moved back", true, 62, kNoteAt - 62, 0},
        // back there the note would cover the header: it stays, and the schema still says so
        {"block, original place in the header", false, 295, kNoteAt, 295},
        {"TIFF, original place in the header", true, 295, kNoteAt, 295},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t original = kNoteAt - static_cast<uint32_t>(c.shift);
        ByteBuilder note(TEndianness::SmallEndian);
        note.Word(1).Entry(1, 7, 8, original + 18).Long(0).Text("VALUE123");
        ByteBuilder b(TEndianness::SmallEndian);
        b.Text("II").Word(42).Long(8);
        uint32_t exifAt = 26;
        if (c.tiff) {
            exifAt = 8 + 2 + 5 * 12 + 4;
            b.Word(5).Entry(256, 3, 1, 1).Entry(257, 3, 1, 1).Entry(273, 4, 1, exifAt + 30).Entry(279, 4, 1, 1);
            b.Entry(34665, 4, 1, exifAt).Long(0);
        } else {
            b.Word(1).Entry(34665, 4, 1, exifAt).Long(0);
        }
        ASSERT_EQ(b.Size(), exifAt);
        b.Word(2).Entry(37500, 7, static_cast<uint32_t>(note.Size()), kNoteAt);
        b.Entry(59933, 9, 1, static_cast<uint32_t>(c.shift)).Long(0);
        b.Bytes({0x80});  // the TIFF's pixel
        b.Zeros(kNoteAt - b.Size()).Append(note);

        platform::TMemoryStream stream(b.Data());
        TExifData data;
        std::vector<uint8_t> saved;
        if (c.tiff) {
            ASSERT_TRUE(data.LoadFromGraphic(stream));
            data.SaveToGraphic(stream);
            saved = testing::AllBytes(stream);
        } else {
            data.LoadFromStream(stream);
            platform::TMemoryStream block;
            data.SaveToStream(block);
            saved = testing::AllBytes(block);
            // the object is as loaded: a second save writes the same block
            platform::TMemoryStream again;
            data.SaveToStream(again);
            EXPECT_EQ(testing::AllBytes(again), saved);
        }
        const SavedNote back = ReadSavedNote(saved);
        EXPECT_EQ(back.Position, c.notePosition);
        EXPECT_EQ(back.HasSchema ? back.Schema : 0, c.schema);
        if (back.Position < 0) continue;
        const uint32_t valueAt = LittleLong(saved, static_cast<size_t>(back.Position) + 2 + 8) + back.Schema;
        EXPECT_LE(valueAt + 8, saved.size());
        if (valueAt + 8 > saved.size()) continue;
        EXPECT_EQ(std::string(saved.begin() + valueAt, saved.begin() + valueAt + 8), "VALUE123");
    }
}

// A maker note whose offsets count from the block's start and whose value lies past its count (an
// earlier writer moved the note without its offsets): it keeps those bytes of the block behind it, so
// that a save that puts the thumbnail's directory behind the note leaves the value where the note
// points. Its count stays: readers find a footer (Canon's says where the note was) at its end.
TEST(MakerNoteSave, ANoteCountingFromTheBlockKeepsWhatItsValuesReachPastItsCount) {
    ByteBuilder b(TEndianness::SmallEndian);
    b.Text("II").Word(42).Long(8);
    b.Word(1).Entry(34665, 4, 1, 26).Long(0);
    b.Word(1).Entry(37500, 7, 26, 44).Long(0);
    b.Word(1).Entry(1, 7, 8, 70).Long(0).Text("INSIDE..");  // the note, 44 to 70
    b.Text("PASTNOTE");
    platform::TMemoryStream source(b.Data());
    TExifData data;
    data.LoadFromStream(source);
    data.SetThumbnail(testing::MakeJpeg({}));
    platform::TMemoryStream block;
    data.SaveToStream(block);
    const std::vector<uint8_t> saved = testing::AllBytes(block);
    const SavedNote back = ReadSavedNote(saved);
    EXPECT_EQ(back.Position, 44);
    EXPECT_EQ(back.Count, 26);
    ASSERT_GE(saved.size(), 78u);
    EXPECT_EQ(std::string(saved.begin() + 70, saved.begin() + 78), "PASTNOTE");
    block.SetPosition(0);
    TExifData reread;
    reread.LoadFromStream(block);
    EXPECT_FALSE(reread.ThumbnailData().empty());
}

// Canon's original decision data lies inside the maker note, which gives its place as a position in
// the JPEG file. Saved into a JPEG where the Exif block lies elsewhere (behind an APP0 the source did
// not have), the position follows the note; a position outside the note would point at whatever the new
// file holds there, and becomes none (0); none stays none; saved in place, the position stays.
TEST(MakerNoteSave, FilePositionsInACanonNoteFollowTheNote) {
    const std::vector<uint8_t> decisionData = {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 'O', 'D', 'D', '!'};
    enum class Points { Nowhere, IntoTheNote, OutsideTheNote };
    struct Case {
        const char* name;
        Points points;
        bool inPlace;
    };
    const Case cases[] = {
        {"into the note, another file", Points::IntoTheNote, false},
        {"into the note, in place", Points::IntoTheNote, true},
        {"outside the note", Points::OutsideTheNote, false},
        {"none", Points::Nowhere, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuilder note(TEndianness::SmallEndian);
        note.Word(1).Entry(0x0083, 4, 1, 0xA5A5A5A5).Long(0).Append(decisionData);
        testing::ExifBuilder exif(TEndianness::SmallEndian);
        exif.main = {exif.Ascii(271, "Canon")};
        exif.exif = {testing::ExifBuilder::Raw(37500, 7, note)};
        std::vector<uint8_t> source = testing::MakeJpeg({{0xE1, exif.App1Payload()}});
        const size_t entryValue = Find(source, {0xA5, 0xA5, 0xA5, 0xA5});
        ASSERT_NE(entryValue, std::string::npos);
        const uint32_t position = c.points == Points::IntoTheNote      ? static_cast<uint32_t>(Find(source, decisionData))
                                  : c.points == Points::OutsideTheNote ? static_cast<uint32_t>(source.size() - 4)
                                                                       : 0;
        PutLittleLong(source, entryValue, position);

        platform::TMemoryStream in(source);
        TExifData data;
        ASSERT_TRUE(data.LoadFromGraphic(in));
        platform::TMemoryStream target(c.inPlace ? source : testing::MakeJpeg({{0xE0, testing::BytesOf("JFIF0123456789")}}));
        data.SaveToGraphic(target);
        const std::vector<uint8_t> copy = testing::AllBytes(target);

        TExifData back;
        target.SetPosition(0);
        ASSERT_TRUE(back.LoadFromGraphic(target));
        const TExifTag* savedNote = back[TExifSectionKind::esDetails].Find(37500);
        ASSERT_NE(savedNote, nullptr);
        const uint32_t saved = LittleLong(savedNote->Bytes(), 2 + 8);
        if (c.points == Points::IntoTheNote) {
            EXPECT_LE(saved + decisionData.size(), copy.size());
            if (saved + decisionData.size() <= copy.size())
                EXPECT_EQ(std::vector<uint8_t>(copy.begin() + saved, copy.begin() + saved + decisionData.size()), decisionData);
            if (c.inPlace) EXPECT_EQ(saved, position);
        } else {
            EXPECT_EQ(saved, 0u);
        }
        // only the file changed: the note in memory is as it was read
        EXPECT_EQ(LittleLong(data[TExifSectionKind::esDetails].Find(37500)->Bytes(), 2 + 8), position);
    }
}

// An entry read damaged (no known type, a value outside the data) is kept in memory, holding nothing;
// a save leaves it out, unless a value was given to it since.
TEST(MakerNoteSave, EntriesReadDamagedAreLeftOutOfTheSavedBlock) {
    struct Case {
        const char* name;
        bool giveMakeAValue;
        std::vector<TTiffTagID> written;
    };
    const Case cases[] = {
        {"as read", false, {0x0112, 0x0128}},
        {"one given a value", true, {0x010F, 0x0112, 0x0128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuilder b(TEndianness::SmallEndian);
        b.Text("II").Word(42).Long(8);
        b.Word(4);
        b.Entry(0x0000, 0, 0, 0);         // no type
        b.Entry(0x0112, 3, 1, 1);         // Orientation
        b.Entry(0x010F, 2, 100, 5000);    // Make, its value outside the data
        b.Entry(0x0128, 3, 1, 2);         // ResolutionUnit
        b.Long(0);
        platform::TMemoryStream source(b.Data());
        TExifData data;
        data.LoadFromStream(source);
        ASSERT_EQ(data[TExifSectionKind::esGeneral].Count(), 4);
        if (c.giveMakeAValue) data.SetCameraMake("Maker");
        platform::TMemoryStream block;
        data.SaveToStream(block);
        block.SetPosition(0);
        TTiffParserEnumerator directories = ParseTiff(block)->GetEnumerator();
        ASSERT_TRUE(directories.MoveNext());
        EXPECT_TRUE(directories.Current()->LoadErrors().Empty());
        std::vector<TTiffTagID> ids;
        for (const TTiffTagInfo& info : directories.Current()->TagInfo()) ids.push_back(info.ID);
        EXPECT_EQ(ids, c.written);
    }
}

} // namespace
} // namespace metadata
