// A DICOM picture scaled in place keeps its data set in every native transfer syntax: patient and
// study, private elements, every item of its sequences, with the spacings following the new pixels
// and the elements of the old pixels left behind; a data set that cannot be walked whole gives no
// copy and leaves the source as it was.
#include "app/copyresize/carriedbudget.h"
#include "app/copyresize/carrieddicomelements.h"
#include "app/copyresize/filetasks.h"
#include "app/copyresize/scaledcopy.h"
#include "app/copyresize/processproperties.h"
#include "copyfixture.h"
#include "dicomcopyfixture.h"
#include "imaging/codecs/dicom/dicom.h"
#include "imaging/dicomfixture.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/metadata/iedicomtags.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;
using dicomcopytest::Value;
using dicomcopytest::WriteBytes;
using dicom_test::TDataSet;

TBytes Text(std::string s, char Pad = ' ') {
    if (s.size() % 2 != 0) s.push_back(Pad);
    return TBytes(s.begin(), s.end());
}

bool Holds(const TBytes& Data, const std::string& Text) {
    return std::search(Data.begin(), Data.end(), Text.begin(), Text.end()) != Data.end();
}

// An item of a sequence in the data set's encoding, holding the elements Fill adds.
template <typename F>
TBytes Item(const TDataSet& Outer, F Fill) {
    TDataSet inner;
    inner.BigEndian = Outer.BigEndian, inner.Implicit = Outer.Implicit;
    Fill(inner);
    TDataSet item = inner;
    item.Bytes.clear();
    item.U16(0xFFFE, item.BigEndian), item.U16(0xE000, item.BigEndian);
    item.U32(uint32_t(inner.Bytes.size()), item.BigEndian);
    item.Bytes.insert(item.Bytes.end(), inner.Bytes.begin(), inner.Bytes.end());
    return item.Bytes;
}

// An item of undefined length, ended by its delimiter, in a sequence of undefined length.
template <typename F>
TBytes OpenSequence(const TDataSet& Outer, F Fill) {
    TDataSet item;
    item.BigEndian = Outer.BigEndian, item.Implicit = Outer.Implicit;
    item.U16(0xFFFE, item.BigEndian), item.U16(0xE000, item.BigEndian), item.U32(0xFFFFFFFFu, item.BigEndian);
    Fill(item);
    for (const uint16_t delimiter : {0xE00D, 0xE0DD}) item.U16(0xFFFE, item.BigEndian), item.U16(delimiter, item.BigEndian), item.U32(0, item.BigEndian);
    return item.Bytes;
}

// A 64 x 48 grey picture with a data set of patient, study, private and sequence elements.
// Implicit: its data set in implicit VR whatever the transfer syntax says, as some writers make it.
// Extra: elements (in the data set's encoding) that go before the pixel data.
TDataSet Picture(const std::string& TransferSyntax, bool Implicit = false, const TBytes& Extra = {}) {
    TDataSet d;
    d.Preamble(TransferSyntax);
    d.Implicit = d.Implicit || Implicit;
    const bool big = d.BigEndian;
    TBytes items = Item(d, [](TDataSet& i) { i.Element(0x0008, 0x1155, "UI", Text("1.2.3.1", '\0')); });
    const TBytes second = Item(d, [](TDataSet& i) { i.Element(0x0008, 0x1155, "UI", Text("1.2.3.2", '\0')); });
    items.insert(items.end(), second.begin(), second.end());
    d.Element(0x0008, 0x0016, "UI", Text("1.2.840.10008.5.1.4.1.1.2", '\0'));
    d.Element(0x0008, 0x0018, "UI", Text("1.2.3.7", '\0'));
    const TBytes series = OpenSequence(d, [](TDataSet& i) { i.Element(0x0020, 0x000E, "UI", Text("1.2.3.9", '\0')); });
    d.Element(0x0008, 0x1115, "SQ", series, 0xFFFFFFFFu);
    d.Element(0x0008, 0x1140, "SQ", items);
    d.Element(0x0009, 0x0010, "LO", Text("ACME 1.0"));
    d.Element(0x0009, 0x1001, "LO", Text("private value"));
    d.Element(0x0010, 0x0010, "PN", Text("Doe^Jane"));
    d.Element(0x0020, 0x000D, "UI", Text("1.2.3.4.5", '\0'));
    d.Element(0x0020, 0x0032, "DS", Text("10\\20\\30")).Element(0x0020, 0x0037, "DS", Text("1\\0\\0\\0\\1\\0"));
    d.Grey(64, 48, 8, 8);
    d.Element(0x0028, 0x0030, "DS", Text("0.5\\0.25"));
    d.Element(0x0028, 0x1050, "DS", Text("100")).Element(0x0028, 0x1051, "DS", Text("200"));
    d.Element(0x0054, 0x0081, "US", dicom_test::Words({7}, big));
    // an overlay of the picture's size: a line down column 10 and a dot at row 47, column 63
    std::vector<int> overlay(64 * 48 / 16, 0);
    auto set = [&](int Row, int Column) { overlay[size_t(Row * 64 + Column) / 16] |= 1 << ((Row * 64 + Column) % 16); };
    for (int row = 0; row < 48; ++row) set(row, 10);
    set(47, 63);
    d.Element(0x6000, 0x0010, "US", dicom_test::Words({48}, big)).Element(0x6000, 0x0011, "US", dicom_test::Words({64}, big));
    d.Element(0x6000, 0x0040, "CS", Text("G")).Element(0x6000, 0x0050, "SS", dicom_test::Words({1, 1}, big));
    d.Element(0x6000, 0x0100, "US", dicom_test::Words({1}, big)).Element(0x6000, 0x0102, "US", dicom_test::Words({0}, big));
    d.Element(0x6000, 0x1301, "IS", Text("48"));
    d.Element(0x6000, 0x3000, "OW", dicom_test::Words(overlay, big));
    if (TransferSyntax == "1.2.840.10008.1.2.1" && !Implicit) {  // an icon of encapsulated fragments
        const TBytes icon = Item(d, [](TDataSet& i) {
            i.Element(0x0028, 0x4000, "LT", Text("icon pixels"));
            const TBytes fragment = {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0, 0xFE, 0xFF, 0x00, 0xE0, 2, 0, 0, 0, 1, 2};
            i.Element(0x7FE0, 0x0010, "OB", fragment, 0xFFFFFFFFu);
            i.Bytes.insert(i.Bytes.end(), {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
        });
        d.Element(0x0088, 0x0200, "SQ", icon);
    }
    d.Bytes.insert(d.Bytes.end(), Extra.begin(), Extra.end());
    TBytes pixels(64 * 48);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 64 * 4);
    d.Element(0x7FE0, 0x0010, "OB", pixels);
    return d;
}

// A DICOM file as the reader gives it: its elements are in DICOM_Tags.
std::unique_ptr<imaging::TIOParamsVals> ReadBytes(const TBytes& File) {
    platform::TMemoryStream stream(File);
    auto read = std::make_unique<imaging::TIOParamsVals>();
    imaging::TIOParamsVals& params = *read;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::ReadDICOMStream(stream, params, nullptr, true, progress);
    EXPECT_FALSE(aborting);
    return read;
}

std::unique_ptr<imaging::TIOParamsVals> Read(const QString& File) {
    const QByteArray contents = copytest::Contents(File);
    return ReadBytes(TBytes(contents.begin(), contents.end()));
}

// A sequence of one item holding the elements Fill adds (explicit VR little endian).
template <typename F>
TBytes Sequence(uint16_t Group, uint16_t Element, F Fill) {
    TDataSet d;
    d.Element(Group, Element, "SQ", Item(d, Fill));
    return d.Bytes;
}

TBytes Joined(std::initializer_list<TBytes> Parts) {
    TBytes out;
    for (const TBytes& p : Parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TDataSet& Add(TDataSet& D, const TBytes& Bytes) {
    D.Bytes.insert(D.Bytes.end(), Bytes.begin(), Bytes.end());
    return D;
}

// Functional groups of an enhanced picture: orientation and pixel measures shared by every frame,
// the plane position of each of two frames, and what Frame adds to each frame.
template <typename F>
TBytes FunctionalGroups(F Frame) {
    TDataSet d;
    const TBytes shared = Sequence(0x5200, 0x9229, [](TDataSet& i) {
        Add(i, Sequence(0x0020, 0x9116, [](TDataSet& o) { o.Element(0x0020, 0x0037, "DS", Text("1\\0\\0\\0\\1\\0")); }));
        Add(i, Sequence(0x0028, 0x9110, [](TDataSet& m) {
            m.Element(0x0018, 0x0050, "DS", Text("1.5"));
            m.Element(0x0028, 0x0030, "DS", Text("0.3\\0.2"));
        }));
    });
    TBytes frames;
    for (const char* position : {"-100\\-50\\10", "-100\\-50\\11.5"}) {
        const TBytes frame = Item(d, [&](TDataSet& i) {
            Add(i, Sequence(0x0020, 0x9113, [&](TDataSet& p) { p.Element(0x0020, 0x0032, "DS", Text(position)); }));
            Frame(i);
        });
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    d.Element(0x5200, 0x9230, "SQ", frames);
    return Joined({shared, d.Bytes});
}

class CarriedDicomElementsTest : public copytest::CopyFolderTest {
protected:
    // The failures of scaling File in place to fit Side x Side.
    QStringList ResizeInPlace(const QString& File, int Side) { return Resize(File, Side, Path("src")); }

    // The failures of scaling File to fit Side x Side into the folder Destination.
    QStringList Resize(const QString& File, int Side, const QString& Destination) {
        EXPECT_TRUE(QDir().mkpath(Destination));
        app::TImageProcessProperties options;
        options.Resize().SetActive(true);
        options.Resize().SetSize({Side, Side});
        options.SetDestination(Destination);
        app::TImageProcessTask task({File}, options, app::TFilePlacement::ScaleOrCopy);
        task.SetNotify([](const app::TFileTaskMessage&) {});
        task.Execute();
        return task.Failures();
    }

    // File, placed as src/Name and resized in place, is refused: the one failure says one of Reasons,
    // and the file stays byte for byte.
    void ExpectResizeRefused(const TBytes& File, const char* Name, std::initializer_list<const char*> Reasons) {
        const QString source = Path(QStringLiteral("src/") + QString::fromLatin1(Name));
        ASSERT_TRUE(QDir().mkpath(Path("src")));
        WriteBytes(source, File);
        const QStringList failures = ResizeInPlace(source, 32);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(std::any_of(Reasons.begin(), Reasons.end(),
                                [&](const char* r) { return failures[0].contains(QString::fromLatin1(r)); }))
            << failures[0].toStdString();
        EXPECT_EQ(copytest::Contents(source), QByteArray(reinterpret_cast<const char*>(File.data()), qsizetype(File.size())));
    }
};

TEST_F(CarriedDicomElementsTest, AResizeInPlaceKeepsTheDataSet) {
    const struct {
        const char* TransferSyntax;
        bool Implicit;
    } cases[] = {{"1.2.840.10008.1.2.1", false}, {"1.2.840.10008.1.2", false}, {"1.2.840.10008.1.2.2", false},
                 {"1.2.840.10008.1.2.1", true}};
    for (const auto& [ts, implicit] : cases) {
        SCOPED_TRACE(std::string(ts) + (implicit ? " holding implicit VR" : ""));
        const QString source = Path("src/picture.dcm");
        ASSERT_TRUE(QDir().mkpath(Path("src")));
        WriteBytes(source, Picture(ts, implicit).Bytes);
        const QStringList failures = ResizeInPlace(source, 32);
        ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();

        const copytest::TPictureSize size = copytest::ReadPicture(source);
        EXPECT_TRUE(size.Complete);
        EXPECT_EQ(size.Width, 32);
        EXPECT_EQ(size.Height, 24);
        const QByteArray contents = copytest::Contents(source);
        const TBytes copy(contents.begin(), contents.end());
        platform::TMemoryStream stream(copy);
        imaging::TIOParamsVals params;
        bool aborting = false;
        imaging::TProgressRec progress;
        progress.Aborting = &aborting;
        imaging::ReadDICOMStream(stream, params, nullptr, true, progress);
        ASSERT_FALSE(aborting);
        const imaging::TIEDICOMTags& tags = params.DICOM_Tags;
        EXPECT_EQ(Value(tags, 0x0010, 0x0010), "Doe^Jane");
        EXPECT_EQ(Value(tags, 0x0009, 0x1001), "private value");
        EXPECT_EQ(Value(tags, 0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.2");
        EXPECT_EQ(Value(tags, 0x0002, 0x0010), "1.2.840.10008.1.2.1");  // the copy's own
        const imaging::TIEDICOMTag* slices = tags.GetTag(0x0054, 0x0081);
        ASSERT_NE(slices, nullptr);
        EXPECT_EQ(slices->Data, (TBytes{7, 0}));  // little endian, as the copy is written
        const imaging::TIEDICOMTag* sequence = tags.GetTag(0x0008, 0x1140);
        ASSERT_NE(sequence, nullptr);
        ASSERT_TRUE(sequence->Childs);
        EXPECT_TRUE(Holds(copy, "1.2.3.1"));  // both items
        EXPECT_TRUE(Holds(copy, "1.2.3.2"));
        EXPECT_TRUE(Holds(copy, "1.2.3.9"));  // the item of undefined length
        // In place too the copy's pixels are not the source's: it is an object of its own, and its
        // meta group says which.
        const std::string uid = Value(tags, 0x0008, 0x0018);
        EXPECT_NE(uid, "1.2.3.7");
        EXPECT_EQ(uid.rfind("2.25.", 0), 0u) << uid;
        EXPECT_EQ(Value(tags, 0x0002, 0x0003), uid);
        EXPECT_EQ(Value(tags, 0x0002, 0x0002), "1.2.840.10008.5.1.4.1.1.2");
        // The copy covers the area the source did: its first pixel's centre lies half its larger
        // pixel from the corner.
        EXPECT_EQ(Value(tags, 0x0020, 0x0032), "10.125\\20.25\\30");
        // The pixel structure is the copy's; what described the old pixels stayed behind, what the
        // stored values mean (kept in their own range) came along.
        const imaging::TIEDICOMTag* columns = tags.GetTag(0x0028, 0x0011);
        ASSERT_NE(columns, nullptr);
        EXPECT_EQ(columns->Data, (TBytes{32, 0}));
        EXPECT_EQ(Value(tags, 0x0028, 0x0030), "1\\0.5");
        EXPECT_EQ(Value(tags, 0x0028, 0x1050), "100");
        EXPECT_EQ(Value(tags, 0x0028, 0x1051), "200");
        EXPECT_FALSE(Holds(copy, "icon pixels"));
        // The overlay is drawn on the copy's grid: the line down column 5, the dot at its corner.
        ASSERT_NE(tags.GetTag(0x6000, 0x0010), nullptr);
        EXPECT_EQ(tags.GetTag(0x6000, 0x0010)->Data, (TBytes{24, 0}));
        EXPECT_EQ(tags.GetTag(0x6000, 0x0011)->Data, (TBytes{32, 0}));
        EXPECT_EQ(tags.GetTag(0x6000, 0x0050)->Data, (TBytes{1, 0, 1, 0}));
        EXPECT_EQ(tags.IndexOf(0x6000, 0x1301), -1);  // an area of the old pixels
        const imaging::TIEDICOMTag* bitmap = tags.GetTag(0x6000, 0x3000);
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(bitmap->Data.size(), size_t(32 * 24 / 8));
        for (int row = 0; row < 24; ++row)
            for (int column = 0; column < 32; ++column) {
                const size_t i = size_t(row * 32 + column);
                const bool drawn = column == 5 || (row == 23 && column == 31);
                EXPECT_EQ((bitmap->Data[i / 8] >> (i % 8) & 1) != 0, drawn) << "row " << row << ", column " << column;
            }
    }
}

// Elements after the pixel data, which the reader never reaches, that cannot be walked: the copy is
// refused with the reason and the source stays byte for byte.
TEST_F(CarriedDicomElementsTest, ADataSetThatCannotBeWalkedGivesNoCopy) {
    TDataSet shape;
    shape.Preamble("1.2.840.10008.1.2.1");
    // 40 sequences of undefined length, each in an item of the one before, all closed as they should be
    TBytes deep;
    const TBytes close = {0xFE, 0xFF, 0x0D, 0xE0, 0, 0, 0, 0, 0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
    for (int i = 0; i < 40; ++i) {
        TDataSet level = shape;
        level.Bytes.clear();
        level.Element(0x0009, 0x1003, "SQ", {}, 0xFFFFFFFFu);
        level.U16(0xFFFE, false), level.U16(0xE000, false), level.U32(0xFFFFFFFFu, false);
        deep.insert(deep.begin(), level.Bytes.begin(), level.Bytes.end());
        deep.insert(deep.end(), close.begin(), close.end());
    }
    TDataSet pastEnd = shape, itemPastSequence = shape, unterminated = shape;
    pastEnd.Bytes.clear(), itemPastSequence.Bytes.clear(), unterminated.Bytes.clear();
    pastEnd.Element(0x0009, 0x1002, "LO", Text("ab"), 0x7000);
    const TBytes item = {0xFE, 0xFF, 0x00, 0xE0, 100, 0, 0, 0};
    itemPastSequence.Element(0x0009, 0x1004, "SQ", item, 8);
    const TBytes open = {0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0x00, 0x05, 0x10, 'L', 'O', 2, 0, 'a', 'b'};
    unterminated.Element(0x0009, 0x1005, "SQ", open, 0xFFFFFFFFu);
    const struct {
        const char* Name;
        TBytes After;
    } cases[] = {
        {"length past the end", pastEnd.Bytes},
        {"sequences nested deeper than any data set", deep},
        {"an item longer than its sequence", itemPastSequence.Bytes},
        {"an item without its end", unterminated.Bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBytes file = Picture("1.2.840.10008.1.2.1").Bytes;
        file.insert(file.end(), c.After.begin(), c.After.end());
        const QString source = Path("src/crafted.dcm");
        ASSERT_TRUE(QDir().mkpath(Path("src")));
        WriteBytes(source, file);
        ASSERT_TRUE(copytest::ReadPicture(source).Complete);
        const QStringList failures = ResizeInPlace(source, 32);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains(QStringLiteral("crafted.dcm"))) << failures[0].toStdString();
        EXPECT_EQ(copytest::Contents(source), QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())));
    }
}

} // namespace

namespace {

// A copy beside its source is another object: it gets an identity of its own, which its meta group
// names too; the source keeps its own.
TEST_F(CarriedDicomElementsTest, ACopyBesideItsSourceGetsAnIdentityOfItsOwn) {
    const QString source = Path("src/picture.dcm");
    ASSERT_TRUE(QDir().mkpath(Path("src")));
    WriteBytes(source, Picture("1.2.840.10008.1.2.1").Bytes);
    std::string first;
    for (const char* folder : {"one", "two"}) {
        const QStringList failures = Resize(source, 32, Path(folder));
        ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
        const auto read = Read(Path(folder) + QStringLiteral("/picture.dcm"));
        const imaging::TIEDICOMTags& tags = read->DICOM_Tags;
        const std::string uid = Value(tags, 0x0008, 0x0018);
        EXPECT_NE(uid, "1.2.3.7");
        EXPECT_NE(uid, first);  // each copy is an object of its own
        EXPECT_LE(uid.size(), 64u);
        EXPECT_EQ(uid.find_first_not_of("0123456789."), std::string::npos) << uid;
        EXPECT_EQ(uid.rfind("2.25.", 0), 0u) << uid;
        EXPECT_EQ(Value(tags, 0x0002, 0x0003), uid);
        first = uid;
    }
    EXPECT_EQ(Value(Read(source)->DICOM_Tags, 0x0008, 0x0018), "1.2.3.7");
}

// The frame functional groups of an enhanced picture describe the copy's pixels: the pixel spacing
// scaled as the picture was, each frame's first pixel centred half a larger pixel from the corner the
// source's was, the rest as it was.
TEST_F(CarriedDicomElementsTest, FunctionalGroupsDescribeTheCopysPixels) {
    const QString source = Path("src/enhanced.dcm");
    ASSERT_TRUE(QDir().mkpath(Path("src")));
    const TBytes groups = FunctionalGroups([](TDataSet& i) {
        Add(i, Sequence(0x0020, 0x9111, [](TDataSet& c) { c.Element(0x0020, 0x9156, "US", dicom_test::Words({3})); }));
    });
    WriteBytes(source, Picture("1.2.840.10008.1.2.1", false, groups).Bytes);
    const QStringList failures = Resize(source, 32, Path("out"));
    ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    const QByteArray contents = copytest::Contents(Path("out/enhanced.dcm"));
    const TBytes copy(contents.begin(), contents.end());
    EXPECT_TRUE(Holds(copy, "0.6\\0.4"));          // twice the spacing, as the copy is half the size
    EXPECT_FALSE(Holds(copy, "0.3\\0.2"));
    EXPECT_TRUE(Holds(copy, "1\\0\\0\\0\\1\\0"));  // orientation
    EXPECT_TRUE(Holds(copy, "1.5"));                // slice thickness
    EXPECT_TRUE(Holds(copy, "-99.9\\-49.85\\10 "));
    EXPECT_TRUE(Holds(copy, "-99.9\\-49.85\\11.5"));
    const TBytes frameContent = {0x20, 0x00, 0x56, 0x91, 'U', 'S', 2, 0, 3, 0};
    EXPECT_NE(std::search(copy.begin(), copy.end(), frameContent.begin(), frameContent.end()), copy.end());
}

// Functional groups that state the old pixels in a way the copy cannot bring up to date: the copy
// is refused with the reason and the source stays byte for byte.
TEST_F(CarriedDicomElementsTest, FunctionalGroupsOfTheOldGridGiveNoCopy) {
    TDataSet noOrientation;
    Add(noOrientation, Sequence(0x5200, 0x9230, [](TDataSet& i) {
        Add(i, Sequence(0x0028, 0x9110, [](TDataSet& m) { m.Element(0x0028, 0x0030, "DS", Text("0.3\\0.2")); }));
        Add(i, Sequence(0x0020, 0x9113, [](TDataSet& p) { p.Element(0x0020, 0x0032, "DS", Text("1\\2\\3")); }));
    }));
    const struct {
        const char* Name;
        TBytes Groups;
    } cases[] = {
        {"a shutter in pixels of the old grid", FunctionalGroups([](TDataSet& i) {
             Add(i, Sequence(0x0018, 0x9472, [](TDataSet& s) { s.Text(0x0018, 0x1600, "CS", "RECTANGULAR"); }));
         })},
        {"a pixel spacing that does not read", FunctionalGroups([](TDataSet& i) {
             Add(i, Sequence(0x0028, 0x9110, [](TDataSet& m) { m.Element(0x0028, 0x0030, "DS", Text("wide")); }));
         })},
        {"a plane position without an orientation", noOrientation.Bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectResizeRefused(Picture("1.2.840.10008.1.2.1", false, c.Groups).Bytes, "enhanced.dcm", {"old pixels"});
    }
}

} // namespace

namespace {

// The source's old pixels are walked over, never converted or charged as carried metadata: a
// picture of more pixel data than a copy carries of metadata (kMaxCarriedBytes) is copied with its
// data set, and the copy keeps its own pixels.
TEST(CarriedDicomElements, TheOldPixelsAreNotCarriedMetadata) {
    TDataSet small = Picture("1.2.840.10008.1.2.1");
    TDataSet big;
    big.Preamble("1.2.840.10008.1.2.1");
    big.Element(0x0010, 0x0010, "PN", Text("Doe^Jane"));
    big.Grey(11600, 11600, 8, 8);
    const size_t pixels = size_t{11600} * 11600;
    ASSERT_GT(int64_t(pixels), app::kMaxCarriedBytes);
    big.Element(0x7FE0, 0x0010, "OB", {}, uint32_t(pixels));
    big.Bytes.resize(big.Bytes.size() + pixels, 0x55);
    platform::TMemoryStream source(std::move(big.Bytes));
    platform::TMemoryStream copy(small.Bytes);
    app::TScaledPictureFacts facts;
    facts.Width = 64, facts.Height = 48, facts.LoadedWidth = 11600, facts.LoadedHeight = 11600;
    ASSERT_NO_THROW(app::CarryDicomElements(source, copy, facts));
    const TBytes& carried = copy.Data();
    EXPECT_TRUE(Holds(carried, "Doe^Jane"));
    EXPECT_LT(carried.size(), small.Bytes.size() + 4096);
    // the copy's own pixel data, as its writer made it, at the end
    const TBytes tail(small.Bytes.end() - 64 * 48 - 12, small.Bytes.end());
    ASSERT_GE(carried.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), carried.end() - std::ptrdiff_t(tail.size())));
}

// Only what a copy carries of its source is read: the old pixels are passed over. The elements after
// pixel data of some megabytes (a private group) go with the copy whole, wherever they fall in the
// file, their bytes as they were.
TEST(CarriedDicomElements, TheElementsAfterLargePixelDataAreCarriedWhole) {
    constexpr size_t MiB = size_t{1} << 20;
    const struct {
        const char* name;
        size_t after;  // where the elements after the pixel data start
        size_t value;  // the bytes of the private value among them
    } cases[] = {
        {"a header across a megabyte's end", 2 * MiB - 4, 64},
        {"a header at a megabyte's start", 2 * MiB, 64},
        {"a value over several megabytes", 3 * MiB / 2 + 2, 5 * MiB / 2},
    };
    const TDataSet small = Picture("1.2.840.10008.1.2.1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDataSet big;
        big.Preamble("1.2.840.10008.1.2.1");
        big.Element(0x0010, 0x0010, "PN", Text("Doe^Jane"));
        big.Grey(64, 48, 8, 8);
        const size_t pixels = c.after - (big.Bytes.size() + 12);
        ASSERT_EQ(pixels % 2, 0u);
        big.Element(0x7FE0, 0x0010, "OB", {}, uint32_t(pixels));
        big.Bytes.resize(big.Bytes.size() + pixels, 0x55);
        ASSERT_EQ(big.Bytes.size(), c.after);
        TBytes value(c.value);
        for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i % 251);
        big.Element(0x7FE1, 0x0010, "LO", Text("ACME 1.0"));
        big.Element(0x7FE1, 0x1001, "OB", value);
        platform::TMemoryStream source(std::move(big.Bytes));
        platform::TMemoryStream copy(small.Bytes);
        app::TScaledPictureFacts facts;
        facts.Width = facts.LoadedWidth = 64, facts.Height = facts.LoadedHeight = 48;
        ASSERT_NO_THROW(app::CarryDicomElements(source, copy, facts));
        const TBytes& carried = copy.Data();
        EXPECT_TRUE(Holds(carried, "Doe^Jane"));
        EXPECT_TRUE(Holds(carried, "ACME 1.0"));
        EXPECT_NE(std::search(carried.begin(), carried.end(), value.begin(), value.end()), carried.end());
        EXPECT_LT(carried.size(), small.Bytes.size() + c.value + 4096) << "no old pixels";
    }
}

// Items and elements within sequences are carried up to kMaxCarriedInnerBlocks: the functional
// groups of many thousands of frames go with the copy, a flood of millions of empty items refuses it
// with the reason, and the source stays byte for byte.
TEST_F(CarriedDicomElementsTest, AFloodOfItemsWithinASequenceGivesNoCopy) {
    const auto privateSequence = [](int64_t Items) {
        TDataSet d;
        d.Element(0x0009, 0x0010, "LO", Text("ACME 1.0"));
        d.Element(0x0009, 0x1010, "SQ", {}, uint32_t(8 * Items));
        const TBytes empty = {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0};
        for (int64_t i = 0; i < Items; ++i) d.Bytes.insert(d.Bytes.end(), empty.begin(), empty.end());
        return d.Bytes;
    };
    const struct {
        int64_t Items;
        bool Copied;
    } cases[] = {{100000, true}, {app::kMaxCarriedInnerBlocks + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Items);
        const TBytes file = Picture("1.2.840.10008.1.2.1", false, privateSequence(c.Items)).Bytes;
        const QString source = Path("src/flood.dcm");
        ASSERT_TRUE(QDir().mkpath(Path("src")));
        WriteBytes(source, file);
        const QStringList failures = ResizeInPlace(source, 32);
        if (c.Copied) {
            ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
            EXPECT_EQ(copytest::ReadPicture(source).Width, 32);
            continue;
        }
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains(QStringLiteral("elements within"))) << failures[0].toStdString();
        EXPECT_EQ(copytest::Contents(source), QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())));
    }
}

// The value of the first element Group, Element of representation VR in a file of explicit VR little
// endian (at any depth); empty when there is none.
TBytes ValueIn(const TBytes& File, uint16_t Group, uint16_t Element, const char* VR) {
    const TBytes head = {uint8_t(Group), uint8_t(Group >> 8), uint8_t(Element), uint8_t(Element >> 8), uint8_t(VR[0]), uint8_t(VR[1])};
    const auto at = std::search(File.begin(), File.end(), head.begin(), head.end());
    if (at == File.end() || File.end() - at < 8) return {};
    const size_t start = size_t(at - File.begin()) + 8, length = size_t(File[start - 2] | File[start - 1] << 8);
    return start + length <= File.size() ? TBytes(File.begin() + std::ptrdiff_t(start), File.begin() + std::ptrdiff_t(start + length)) : TBytes{};
}

uint64_t Little(const TBytes& Value) {
    uint64_t v = 0;
    for (size_t i = Value.size(); i-- > 0;) v = v << 8 | Value[i];
    return v;
}

TBytes LittleBytes(uint64_t V, size_t Size) {
    TBytes out;
    for (size_t i = 0; i < Size; ++i) out.push_back(uint8_t(V >> (8 * i)));
    return out;
}

TBytes Double(double V) { return LittleBytes(std::bit_cast<uint64_t>(V), 8); }

// An ultrasound region of the 64 x 48 picture, calibrated in centimetres; Delta its physical width of
// a pixel.
TBytes UltrasoundRegions(double Delta = 0.025) {
    return Sequence(0x0018, 0x6011, [&](TDataSet& r) {
        r.Element(0x0018, 0x6018, "UL", LittleBytes(4, 4)).Element(0x0018, 0x601A, "UL", LittleBytes(2, 4));
        r.Element(0x0018, 0x601C, "UL", LittleBytes(59, 4)).Element(0x0018, 0x601E, "UL", LittleBytes(45, 4));
        r.Element(0x0018, 0x6020, "SL", LittleBytes(10, 4)).Element(0x0018, 0x6022, "SL", LittleBytes(0, 4));
        r.Element(0x0018, 0x6024, "US", dicom_test::Words({3})).Element(0x0018, 0x6026, "US", dicom_test::Words({3}));
        r.Element(0x0018, 0x6028, "FD", Double(0)).Element(0x0018, 0x602A, "FD", Double(0));
        r.Element(0x0018, 0x602C, "FD", Double(Delta)).Element(0x0018, 0x602E, "FD", Double(0.03));
    });
}

// What is placed in pixels of the source is placed in the copy's: a display shutter and a collimator
// (rows and columns from 1), ultrasound regions (their bounds, reference pixel and the physical size
// of a pixel, which doubles when the pixels do), the spacing and position of a radiotherapy image.
TEST_F(CarriedDicomElementsTest, PlacesInPixelsFollowTheCopysGrid) {
    TDataSet places;
    places.Text(0x0018, 0x1600, "CS", "RECTANGULAR\\CIRCULAR\\POLYGONAL");
    places.Text(0x0018, 0x1602, "IS", "11").Text(0x0018, 0x1604, "IS", "54");
    places.Text(0x0018, 0x1606, "IS", "5").Text(0x0018, 0x1608, "IS", "44");
    places.Text(0x0018, 0x1610, "IS", "24\\32").Text(0x0018, 0x1612, "IS", "20");
    places.Text(0x0018, 0x1620, "IS", "1\\1\\48\\64\\48\\1");
    places.Text(0x0018, 0x1702, "IS", "3");
    Add(places, UltrasoundRegions());
    places.Text(0x3002, 0x0011, "DS", "0.4\\0.5").Text(0x3002, 0x0012, "DS", "-12.6\\9.4");
    const QString source = Path("src/places.dcm");
    ASSERT_TRUE(QDir().mkpath(Path("src")));
    WriteBytes(source, Picture("1.2.840.10008.1.2.1", false, places.Bytes).Bytes);
    const QStringList failures = Resize(source, 32, Path("out"));
    ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    const QByteArray contents = copytest::Contents(Path("out/places.dcm"));
    const TBytes copy(contents.begin(), contents.end());
    const auto text = [&](uint16_t Group, uint16_t Element, const char* VR) {
        const TBytes v = ValueIn(copy, Group, Element, VR);
        std::string s(v.begin(), v.end());
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    // a pixel's centre goes to the copy's pixel nearest it; the radius along a row is halved
    EXPECT_EQ(text(0x0018, 0x1602, "IS"), "6");
    EXPECT_EQ(text(0x0018, 0x1604, "IS"), "27");
    EXPECT_EQ(text(0x0018, 0x1606, "IS"), "3");
    EXPECT_EQ(text(0x0018, 0x1608, "IS"), "22");
    EXPECT_EQ(text(0x0018, 0x1610, "IS"), "12\\16");
    EXPECT_EQ(text(0x0018, 0x1612, "IS"), "10");
    EXPECT_EQ(text(0x0018, 0x1620, "IS"), "1\\1\\24\\32\\24\\1");
    EXPECT_EQ(text(0x0018, 0x1702, "IS"), "2");
    EXPECT_EQ(text(0x0018, 0x1600, "CS"), "RECTANGULAR\\CIRCULAR\\POLYGONAL");
    // the region runs from the edge before its first pixel to the edge after its last
    EXPECT_EQ(Little(ValueIn(copy, 0x0018, 0x6018, "UL")), 2u);
    EXPECT_EQ(Little(ValueIn(copy, 0x0018, 0x601A, "UL")), 1u);
    EXPECT_EQ(Little(ValueIn(copy, 0x0018, 0x601C, "UL")), 29u);
    EXPECT_EQ(Little(ValueIn(copy, 0x0018, 0x601E, "UL")), 22u);
    // The reference pixel (from the region's corner) goes to the nearest pixel of the copy, whose
    // physical value is that of its place: a quarter of the copy's pixel to the right of the old centre,
    // and a quarter below it.
    EXPECT_EQ(Little(ValueIn(copy, 0x0018, 0x6020, "SL")), 5u);
    EXPECT_EQ(Little(ValueIn(copy, 0x0018, 0x6022, "SL")), 0u);
    EXPECT_DOUBLE_EQ(std::bit_cast<double>(Little(ValueIn(copy, 0x0018, 0x602C, "FD"))), 0.05);
    EXPECT_DOUBLE_EQ(std::bit_cast<double>(Little(ValueIn(copy, 0x0018, 0x602E, "FD"))), 0.06);
    EXPECT_DOUBLE_EQ(std::bit_cast<double>(Little(ValueIn(copy, 0x0018, 0x6028, "FD"))), 0.0125);
    EXPECT_DOUBLE_EQ(std::bit_cast<double>(Little(ValueIn(copy, 0x0018, 0x602A, "FD"))), 0.015);
    EXPECT_EQ(Little(ValueIn(copy, 0x0018, 0x6024, "US")), 3u);
    // the receptor plane's y runs up the picture: the first centre moves right and down
    EXPECT_EQ(text(0x3002, 0x0011, "DS"), "0.8\\1");
    EXPECT_EQ(text(0x3002, 0x0012, "DS"), "-12.35\\9.2");
}

// A decimal string holds 16 characters: each value a copy states is written in them, in exponent
// form where that reads back nearer, with as many digits as fit. The texts expected are the nearest
// of all that fit, found by exact decimal arithmetic apart from this code; a value whose nearest
// rounding would read as infinity is rounded toward zero.
TEST(CarriedDicomElements, DecimalStringsFitTheirSixteenCharacters) {
    const struct {
        double Value;
        const char* Text;
    } cases[] = {
        {-1.2345678901234567e20, "-1.2345678901E20"},
        {1.2345678901234568e17, "1.23456789012E17"},
        {1e17, "1E17"},
        {9999999999999998, "9999999999999998"},
        {1e15, "1000000000000000"},
        {-999999999999999.9, "-1E15"},  // no fixed form fits: the rounding carries into the exponent
        {9.9999999999999982, "10"},     // the rounding carries
        {1234567.891234567, "1234567.89123457"},
        {1.0 / 3, "0.33333333333333"},
        {-0.1234567890123456, "-0.1234567890123"},
        {0.1, "0.1"},
        {0.000012345678901234, "1.23456789012E-5"},
        {-2.0 / 3 * 1e-5, "-6.6666666667E-6"},
        {-1.5e-7, "-0.00000015"},
        {2.5e-5, "0.000025"},
        {1e-300, "1E-300"},
        {-9.876543219876543e-100, "-9.87654322E-100"},
        {5e-324, "4.940656458E-324"},
        {1.7976931348623157e308, "1.7976931348E308"},
        {-1.7976931348623157e308, "-1.797693134E308"},
        {0.0, "0"},
        {-0.0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::string text = app::DicomDecimal(c.Value);
        EXPECT_LE(text.size(), 16u);
        EXPECT_EQ(text, c.Text);
    }
}

// A position far from the origin and one close to it keep their digits within the 16 characters of
// their decimal strings when a copy moves them to its first pixel.
TEST_F(CarriedDicomElementsTest, PositionsOfAnyMagnitudeFitTheirDecimalStrings) {
    TDataSet places;
    places.Text(0x3002, 0x0011, "DS", "0\\0.5").Text(0x3002, 0x0012, "DS", "-1.2345678901234567e20\\1.2345678901234567e-20");
    const QString source = Path("src/far.dcm");
    ASSERT_TRUE(QDir().mkpath(Path("src")));
    WriteBytes(source, Picture("1.2.840.10008.1.2.1", false, places.Bytes).Bytes);
    const QStringList failures = Resize(source, 32, Path("out"));
    ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    const QByteArray contents = copytest::Contents(Path("out/far.dcm"));
    const TBytes position = ValueIn(TBytes(contents.begin(), contents.end()), 0x3002, 0x0012, "DS");
    EXPECT_EQ(std::string(position.begin(), position.end()), "-1.2345678901E20\\1.2345678901E-20 ");  // padded to even
}

// Elements that say what the values mean, and facts of the picture that hold for any grid, travel;
// the colour profile reaches copies in other formats too.
TEST_F(CarriedDicomElementsTest, WhatTheValuesMeanTravels) {
    imaging::TIEICC icc;
    icc.Assign_AdobeRGB1998();
    const TBytes profile(icc.Raw(), icc.Raw() + icc.RawLength());
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.1");
    d.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    d.US(0x0002, 3).Text(0x0028, 0x0004, "CS", "RGB").US(0x0006, 0);
    d.Element(0x0028, 0x0009, "AT", {0x18, 0x00, 0x63, 0x10});  // frame time
    d.US(0x0010, 48).US(0x0011, 64).US(0x0100, 8).US(0x0101, 8).US(0x0102, 7).US(0x0103, 0);
    d.Text(0x0028, 0x1040, "CS", "LIN").Element(0x0028, 0x1041, "SS", dicom_test::Words({1}));
    d.Text(0x0028, 0x1300, "CS", "NO").Element(0x0028, 0x2000, "OB", profile);
    TBytes pixels(64 * 48 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 % 251);
    d.Element(0x7FE0, 0x0010, "OB", pixels);
    const QString source = Path("src/colour.dcm");
    ASSERT_TRUE(QDir().mkpath(Path("src")));
    WriteBytes(source, d.Bytes);
    const QStringList failures = Resize(source, 32, Path("out"));
    ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    const QByteArray contents = copytest::Contents(Path("out/colour.dcm"));
    const TBytes copy(contents.begin(), contents.end());
    EXPECT_EQ(ValueIn(copy, 0x0028, 0x0009, "AT"), (TBytes{0x18, 0x00, 0x63, 0x10}));
    EXPECT_EQ(ValueIn(copy, 0x0028, 0x1040, "CS"), Text("LIN"));
    EXPECT_EQ(ValueIn(copy, 0x0028, 0x1041, "SS"), (TBytes{1, 0}));
    EXPECT_EQ(ValueIn(copy, 0x0028, 0x1300, "CS"), Text("NO"));
    EXPECT_NE(std::search(copy.begin(), copy.end(), profile.begin(), profile.end()), copy.end());
    for (const char* name : {"colour.jpg", "colour.tif"}) {
        SCOPED_TRACE(name);
        QString target = Path("out/") + QString::fromLatin1(name);
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, target), app::TScaledCopyResult::Written);
        const QByteArray other = copytest::Contents(target);
        EXPECT_TRUE(other.contains(QByteArray(reinterpret_cast<const char*>(profile.data()) + 128, 256)));
    }
}

// Places and spacings the copy cannot state: "nan" or "inf", spacings that grow past what a number
// holds, an overlay kept in the pixel data's unused bits, a place that does not read. The copy is
// refused with the reason and the source stays byte for byte.
TEST_F(CarriedDicomElementsTest, PlacesTheCopyCannotStateGiveNoCopy) {
    TDataSet overlay;
    overlay.Element(0x6002, 0x0010, "US", dicom_test::Words({48})).Element(0x6002, 0x0011, "US", dicom_test::Words({64}));
    overlay.Element(0x6002, 0x0100, "US", dicom_test::Words({16})).Element(0x6002, 0x0102, "US", dicom_test::Words({12}));
    TDataSet positionWithoutSpacing;
    positionWithoutSpacing.Text(0x3002, 0x0012, "DS", "-12.6\\9.4");
    const auto one = [](uint16_t Group, uint16_t Element, const char* VR, const char* Value) {
        TDataSet d;
        d.Text(Group, Element, VR, Value);
        return d.Bytes;
    };
    const struct {
        const char* Name;
        TBytes Extra;
    } cases[] = {
        {"an imager pixel spacing of nan", one(0x0018, 0x1164, "DS", "nan\\nan")},
        {"a scanned pixel spacing past a double when doubled", one(0x0018, 0x2010, "DS", "1e308\\1e308")},
        {"a radiotherapy position of inf", Joined({one(0x3002, 0x0011, "DS", "1\\1"), one(0x3002, 0x0012, "DS", "inf\\0")})},
        {"a radiotherapy position without its spacing", positionWithoutSpacing.Bytes},
        {"a shutter edge that does not read", one(0x0018, 0x1602, "IS", "left")},
        {"a shutter edge past the 32 bits of an integer string", one(0x0018, 0x1604, "IS", "99999999999")},
        {"an ultrasound pixel size past a double when doubled", UltrasoundRegions(1e308)},
        {"an overlay in the pixel data's unused bits", overlay.Bytes},
        {"text boxed in pixels of the picture", Sequence(0x0070, 0x0001, [&](TDataSet& a) {
             Add(a, Sequence(0x0070, 0x0008, [&](TDataSet& t) {
                 t.Text(0x0070, 0x0003, "CS", "PIXEL").Text(0x0070, 0x0006, "ST", "lesion");
             }));
         })},
        {"a displayed area", Sequence(0x0070, 0x005A, [](TDataSet& a) {
             a.Element(0x0070, 0x0052, "SL", LittleBytes(uint64_t(1) | uint64_t(1) << 32, 8));
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectResizeRefused(Picture("1.2.840.10008.1.2.1", false, c.Extra).Bytes, "crafted.dcm", {"old pixels"});
    }
}

// The values of a curve's data in representation Rep (0 unsigned and 1 signed 16 bits, 2 and 3
// floating point of 32 and 64 bits, 4 signed 32 bits).
TBytes CurveValues(int Rep, const std::vector<double>& Values, bool Big = false) {
    TBytes out;
    for (const double v : Values) {
        TBytes one;
        switch (Rep) {
            case 0: case 1: one = LittleBytes(uint16_t(int64_t(v)), 2); break;
            case 2: one = LittleBytes(std::bit_cast<uint32_t>(float(v)), 4); break;
            case 3: one = Double(v); break;
            default: one = LittleBytes(uint32_t(int64_t(v)), 4);
        }
        if (Big) std::reverse(one.begin(), one.end());
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// A retired curve in group 5000 of Dimensions dimensions, in the data set's encoding, with the
// smallest and largest coordinates 0 and 100; Extra adds elements of the group.
TBytes Curve(const TDataSet& Outer, const char* Units, int Dimensions, int Rep, const TBytes& Data,
             void (*Extra)(TDataSet&) = nullptr) {
    TDataSet d;
    d.BigEndian = Outer.BigEndian, d.Implicit = Outer.Implicit;
    const bool big = d.BigEndian;
    const int points = int(Data.size()) / std::max(1, Dimensions) / (Rep == 3 ? 8 : Rep >= 2 ? 4 : 2);
    d.Element(0x5000, 0x0005, "US", dicom_test::Words({Dimensions}, big));
    d.Element(0x5000, 0x0010, "US", dicom_test::Words({points}, big));
    d.Text(0x5000, 0x0020, "CS", "POLY").Text(0x5000, 0x0030, "SH", Units);
    d.Element(0x5000, 0x0103, "US", dicom_test::Words({Rep}, big));
    d.Element(0x5000, 0x0104, "US", dicom_test::Words({0}, big)).Element(0x5000, 0x0105, "US", dicom_test::Words({100}, big));
    if (Extra) Extra(d);
    d.Element(0x5000, 0x3000, "OW", Data);
    return d.Bytes;
}

// A curve drawn in pixels of the source is drawn in the copy's: each point's column and row (from 1
// at the first pixel's centre) go where that place lies on the copy's grid, in every representation
// and encoding, and the smallest and largest coordinates of the old places stay behind. A curve on
// other axes travels as it was. The copy's pixels are twice as wide and four times as high as the
// source's, so that a column taken for a row shows.
TEST(CarriedDicomElements, CurvesInPixelsFollowTheCopysGrid) {
    const struct {
        const char* Name;
        const char* TransferSyntax;
        const char* Units;
        int Rep;
        std::vector<double> Points, Expected;  // column, row of each point; nothing when they travel as they were
    } cases[] = {
        {"unsigned 16 bits", "1.2.840.10008.1.2.1", "PIXL\\PIXL", 0, {11, 5, 54, 44, 12, 48}, {6, 2, 27, 11, 6, 12}},
        {"signed 16 bits", "1.2.840.10008.1.2.1", "PIXL\\PIXL", 1, {-3, 1, 64, 2}, {-1, 1, 32, 1}},
        {"32-bit floating point", "1.2.840.10008.1.2.1", "PIXL\\PIXL", 2, {11, 5, 54.5, 44}, {5.75, 1.625, 27.5, 11.375}},
        {"64-bit floating point", "1.2.840.10008.1.2.1", "PIXL \\PIXL", 3, {11, 5, 0.5, 44}, {5.75, 1.625, 0.5, 11.375}},
        {"signed 32 bits", "1.2.840.10008.1.2.1", "PIXL\\PIXL", 4, {100000, -7}, {50000, -1}},
        {"implicit VR", "1.2.840.10008.1.2", "PIXL\\PIXL", 0, {11, 5, 54, 44}, {6, 2, 27, 11}},
        {"big endian", "1.2.840.10008.1.2.2", "PIXL\\PIXL", 1, {11, 5, 54, 44}, {6, 2, 27, 11}},
        {"a time course", "1.2.840.10008.1.2.1", "S\\MV", 0, {11, 5, 54, 44}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDataSet shape;
        shape.Preamble(c.TransferSyntax);
        const TBytes curve = Curve(shape, c.Units, 2, c.Rep, CurveValues(c.Rep, c.Points, shape.BigEndian));
        platform::TMemoryStream source(Picture(c.TransferSyntax, false, curve).Bytes);
        platform::TMemoryStream copy(Picture("1.2.840.10008.1.2.1").Bytes);
        app::TScaledPictureFacts facts;
        facts.Width = 32, facts.Height = 12, facts.LoadedWidth = 64, facts.LoadedHeight = 48;
        ASSERT_NO_THROW(app::CarryDicomElements(source, copy, facts));
        const auto read = ReadBytes(copy.Data());
        const imaging::TIEDICOMTag* data = read->DICOM_Tags.GetTag(0x5000, 0x3000);
        ASSERT_NE(data, nullptr);
        const bool moved = !c.Expected.empty();
        EXPECT_EQ(data->Data, CurveValues(c.Rep, moved ? c.Expected : c.Points));
        EXPECT_EQ(read->DICOM_Tags.IndexOf(0x5000, 0x0104) == -1, moved);
        EXPECT_EQ(read->DICOM_Tags.IndexOf(0x5000, 0x0105) == -1, moved);
        EXPECT_EQ(Value(read->DICOM_Tags, 0x5000, 0x0030), c.Units);
    }
}

// Curves in pixels the copy cannot redraw: the copy is refused with the reason and the source stays
// byte for byte.
TEST_F(CarriedDicomElementsTest, CurvesInPixelsTheCopyCannotRedrawGiveNoCopy) {
    const TDataSet little = [] { TDataSet d; d.Preamble("1.2.840.10008.1.2.1"); return d; }();
    const TDataSet big = [] { TDataSet d; d.Preamble("1.2.840.10008.1.2.2"); return d; }();
    const std::vector<double> points{11, 5, 54, 44};
    const struct {
        const char* Name;
        const char* TransferSyntax;
        TBytes Extra;
    } cases[] = {
        {"a profile: pixels along one axis", "1.2.840.10008.1.2.1", Curve(little, "PIXL\\DPIX", 2, 0, CurveValues(0, points))},
        {"a representation of no known size", "1.2.840.10008.1.2.1", Curve(little, "PIXL\\PIXL", 2, 5, CurveValues(0, points))},
        {"data shorter than its points", "1.2.840.10008.1.2.1", [&] {
             TBytes b = Curve(little, "PIXL\\PIXL", 2, 0, CurveValues(0, points));
             b[b.size() - 12] = 2;  // the length of the data: one value of eight
             b.resize(b.size() - 6);
             return b;
         }()},
        {"values made from a start and a step", "1.2.840.10008.1.2.1",
         Curve(little, "PIXL\\PIXL", 2, 0, CurveValues(0, points), [](TDataSet& d) {
             d.Element(0x5000, 0x0110, "US", dicom_test::Words({1, 0})).Element(0x5000, 0x0112, "US", dicom_test::Words({1}));
         })},
        {"floating point a big-endian source wrote as words", "1.2.840.10008.1.2.2",
         Curve(big, "PIXL\\PIXL", 2, 2, CurveValues(2, points, true))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectResizeRefused(Picture(c.TransferSyntax, false, c.Extra).Bytes, "crafted.dcm", {"old pixels", "read whole"});
    }
}

TBytes One(uint16_t Group, uint16_t Element, const char* VR, const char* Value) {
    TDataSet d;
    d.Text(Group, Element, VR, Value);
    return d.Bytes;
}

// What the source says that held only for its own grid is restated for the copy's: the aspect of its
// pixels (rows to columns), when they grow unlike along rows and columns, and that the pixels lie where
// those of the pictures it was made from did (at the top level and in the items naming those pictures,
// at any depth). Annotations placed as fractions of the display hold for any grid and travel.
TEST(CarriedDicomElements, WhatHeldForTheOldGridIsRestated) {
    const auto within = [](uint16_t Group, uint16_t Element, const TBytes& Inner) {
        return Sequence(Group, Element, [&](TDataSet& i) { Add(i, Inner); });
    };
    const TBytes sourcePicture = One(0x0008, 0x1155, "UI", "1.2.3.5");
    const TBytes displayGraphic = Joined({One(0x0070, 0x0005, "CS", "DISPLAY"), [] {
        TDataSet d;
        d.Element(0x0070, 0x0022, "FL", LittleBytes(std::bit_cast<uint32_t>(0.25f) | uint64_t(std::bit_cast<uint32_t>(0.75f)) << 32, 8));
        return d.Bytes;
    }()});
    const struct {
        const char* Name;
        TBytes Extra;
        int Height;  // of the copy, 32 pixels wide: 24 keeps the source's aspect
        std::vector<TBytes> Present, Absent;
    } cases[] = {
        {"square pixels grown twice as high as wide", One(0x0028, 0x0034, "IS", "1\\1"), 12,
         {One(0x0028, 0x0034, "IS", "2\\1")}, {One(0x0028, 0x0034, "IS", "1\\1")}},
        {"an aspect in terms of a common factor", One(0x0028, 0x0034, "IS", "10\\8"), 12, {One(0x0028, 0x0034, "IS", "5\\2")}, {}},
        {"pixels grown alike keep the aspect as written", One(0x0028, 0x0034, "IS", "10\\8"), 24,
         {One(0x0028, 0x0034, "IS", "10\\8")}, {}},
        {"locations preserved, at the top level", One(0x0028, 0x135A, "CS", "YES"), 24,
         {One(0x0028, 0x135A, "CS", "NO")}, {One(0x0028, 0x135A, "CS", "YES")}},
        {"only reoriented, in a source picture's item",
         within(0x0008, 0x2112, Joined({sourcePicture, One(0x0028, 0x135A, "CS", "REORIENTED_ONLY")})), 24,
         {One(0x0028, 0x135A, "CS", "NO"), sourcePicture}, {One(0x0028, 0x135A, "CS", "REORIENTED_ONLY")}},
        {"locations preserved, in a frame's derivation",
         within(0x5200, 0x9230, within(0x0008, 0x9124, within(0x0008, 0x2112, One(0x0028, 0x135A, "CS", "YES")))), 24,
         {One(0x0028, 0x135A, "CS", "NO")}, {One(0x0028, 0x135A, "CS", "YES")}},
        {"graphics placed in the display", within(0x0070, 0x0001, within(0x0070, 0x0009, displayGraphic)), 24, {displayGraphic}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream source(Picture("1.2.840.10008.1.2.1", false, c.Extra).Bytes);
        platform::TMemoryStream copy(Picture("1.2.840.10008.1.2.1").Bytes);
        app::TScaledPictureFacts facts;
        facts.Width = 32, facts.Height = c.Height, facts.LoadedWidth = 64, facts.LoadedHeight = 48;
        ASSERT_NO_THROW(app::CarryDicomElements(source, copy, facts));
        const TBytes& carried = copy.Data();
        for (const TBytes& e : c.Present) EXPECT_NE(std::search(carried.begin(), carried.end(), e.begin(), e.end()), carried.end());
        for (const TBytes& e : c.Absent) EXPECT_EQ(std::search(carried.begin(), carried.end(), e.begin(), e.end()), carried.end());
    }
}

} // namespace
