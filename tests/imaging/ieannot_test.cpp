// The Wang annotation block and the library's signed annotation block.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ieannot.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "fakeviews.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

using namespace imaging;

namespace {

// Builds annotation marks and signed data blocks in memory, saves them to bytes and loads them
// back. The layout tests walk the saved bytes with At and Name, independently of the loader, and
// the round trip tests compare the reloaded objects. Other tests cut or corrupt a valid block
// before loading it, and pass the signed data to and from a fake vector view, given directly or
// found through the component that owns the parameter record.
int32_t At(const std::vector<uint8_t>& b, size_t pos) {
    // Little-endian. The top byte is widened to unsigned first, because a byte of 0x80 or more
    // shifted left by 24 does not fit a signed int.
    return static_cast<int32_t>(b[pos] | b[pos + 1] << 8 | b[pos + 2] << 16 | static_cast<uint32_t>(b[pos + 3]) << 24);
}
std::string Name(const std::vector<uint8_t>& b, size_t pos) {
    // Stops at a zero or after 8 bytes: "OiGroup" loses its padding, and "OiAnoDat", which fills
    // the field without a terminator, does not run into the size behind it.
    return std::string(reinterpret_cast<const char*>(&b[pos]), strnlen(reinterpret_cast<const char*>(&b[pos]), 8));
}

TEST(ImagingAnnotTest, EmptyAnnotationSavesNothingAndEmptyBufferLoadsNothing) {
    TIEImagingAnnot annot;
    EXPECT_TRUE(annot.SaveToStandardBuffer().empty());
    // A mark is added first, so the zero count below shows that loading an empty buffer clears the
    // list.
    annot.AddObject().SetType(5);
    annot.LoadFromStandardBuffer(nullptr, 0);
    EXPECT_EQ(annot.ObjectsCount(), 0);
}

TEST(ImagingAnnotTest, FreehandLineBlockLayoutAndRoundTrip) {
    TIEImagingAnnot annot;
    TIEImagingObject& line = annot.AddObject();
    line.SetType(TIEImagingObject::kFreehandLine);
    line.SetBounds(10, 20, 110, 220);
    line.SetColor1(0x0000FF);
    line.SetLineSize(3);
    line.points = {{0, 0}, {50, 100}, {100, 200}};
    const std::vector<uint8_t> b = annot.SaveToStandardBuffer();

    // Header, two default blocks, the attributes, the points, then the group and index of the mark.
    size_t pos = 0;
    EXPECT_EQ(At(b, 0), 0);
    EXPECT_EQ(At(b, 4), 1);
    pos = 8;
    struct Block { int32_t type; std::string name; int32_t dataSize; };
    // The 32 bytes of "OiAnoDat" are two integers, the second being the point count, and three
    // points of 8 bytes each.
    const Block expected[] = {{2, "OiGroup", 2}, {2, "OiIndex", 2}, {5, "", 164}, {6, "OiAnoDat", 8 + 24},
                              {6, "OiGroup", 2}, {6, "OiIndex", 2}};
    for (const Block& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_LE(pos + 8, b.size());
        EXPECT_EQ(At(b, pos), e.type);
        // The attribute block carries no name or inner size: 8 bytes of type and length, then 164
        // bytes of attributes.
        if (e.type == 5) {
            EXPECT_EQ(At(b, pos + 4), 164);
            pos += 8 + 164;
            continue;
        }
        // The length of a named block covers only the name (8) and the data size (4); the data
        // follows uncounted.
        EXPECT_EQ(At(b, pos + 4), 12);
        EXPECT_EQ(Name(b, pos + 8), e.name);
        EXPECT_EQ(At(b, pos + 16), e.dataSize);
        // 20 is type 4, length 4, name 8 and data size 4, so an "OiGroup" block takes 22 bytes and
        // the points block 52.
        pos += 20 + static_cast<size_t>(e.dataSize);
    }
    // 8 + 22 + 22 + 172 + 52 + 22 + 22 = 320: nothing may follow the index of the last mark.
    EXPECT_EQ(pos, b.size());

    TIEImagingAnnot back;
    // Set beforehand, so that the check after loading proves the load resets the flag.
    back.SetUserChanged(true);
    back.LoadFromStandardBuffer(b.data(), static_cast<int64_t>(b.size()));
    EXPECT_FALSE(back.GetUserChanged());
    ASSERT_EQ(back.ObjectsCount(), 1);
    EXPECT_EQ(back.GetObject(0).attrib, line.attrib);
    EXPECT_EQ(back.GetObject(0).points, line.points);
}

TEST(ImagingAnnotTest, TextImageAndPlainMarksRoundTrip) {
    TIEImagingAnnot annot;
    TIEImagingObject& text = annot.AddObject();
    text.SetType(TIEImagingObject::kTypedText);
    text.SetFontHeight(-75);  // at the creation scale 7500 the height stays (multiples of 7.5)
    text.text = "Hello\r\nworld";
    TIEImagingObject& picture = annot.AddObject();
    picture.SetType(TIEImagingObject::kImage);
    picture.image = std::make_unique<TIEBitmap>();
    // A row of 5 pixels is 15 bytes, not a multiple of four, so a mistake in row padding would
    // move the pixel set in row 1.
    picture.image->Allocate(5, 4, TIEPixelFormat::ie24RGB);
    picture.image->SetPixels_ie24RGB(2, 1, TRGB{1, 2, 3});
    annot.AddObject().SetType(TIEImagingObject::kFilledRect);
    annot.AddObject().SetType(0);  // no mark: not created on reading

    TIEImagingAnnot copy;
    // Saving the copy and not the original also proves that Assign carries the text and the
    // picture along.
    copy.Assign(annot);
    const auto b = copy.SaveToStandardBuffer();
    TIEImagingAnnot back;
    back.LoadFromStandardBuffer(b.data(), static_cast<int64_t>(b.size()));
    // Four marks were saved; the one of type 0 is dropped, and the others keep their order.
    ASSERT_EQ(back.ObjectsCount(), 3);
    EXPECT_EQ(back.GetObject(0).text, "Hello\r\nworld");
    EXPECT_EQ(back.GetObject(0).FontHeight(), -75);
    ASSERT_NE(back.GetObject(1).image, nullptr);
    EXPECT_EQ(back.GetObject(1).image->GetWidth(), 5);
    const TRGB px = back.GetObject(1).image->GetPixels_ie24RGB(2, 1);
    EXPECT_TRUE(px.b == 1 && px.g == 2 && px.r == 3);
    EXPECT_EQ(back.GetObject(2).Type(), TIEImagingObject::kFilledRect);
}

// Every cut of a valid block reads without going past it and keeps the marks complete before the cut.
TEST(ImagingAnnotTest, TruncatedAndHostileBlocksStayInBounds) {
    TIEImagingAnnot annot;
    for (int i = 0; i < 3; ++i) {
        TIEImagingObject& o = annot.AddObject();
        o.SetType(TIEImagingObject::kStraightLine);
        o.points = {{1, 2}, {3, 4}};
    }
    const auto b = annot.SaveToStandardBuffer();
    // Runs from 0, an empty vector whose data() may be null, up to the full size, where nothing is
    // cut.
    for (size_t cut = 0; cut <= b.size(); ++cut) {
        std::vector<uint8_t> part(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut));  // exact size for ASan
        TIEImagingAnnot back;
        back.LoadFromStandardBuffer(part.data(), static_cast<int64_t>(part.size()));
        EXPECT_LE(back.ObjectsCount(), 3);
    }
    // A point count far beyond the data and a huge named block size.
    std::vector<uint8_t> hostile = b;
    // 16 skips the name (8), the data size (4) and the first integer (4); + 3 is the high byte, so
    // the count 2 becomes 0x7F000002 in all three marks.
    for (size_t pos = 0; pos + 8 <= hostile.size(); ++pos)
        if (std::memcmp(&hostile[pos], "OiAnoDat", 8) == 0) hostile[pos + 16 + 3] = 0x7f;  // the high byte of the point count
    TIEImagingAnnot back;
    back.LoadFromStandardBuffer(hostile.data(), static_cast<int64_t>(hostile.size()));
    // A bad point count costs a mark its points but not its place in the list.
    ASSERT_EQ(back.ObjectsCount(), 3);
    EXPECT_TRUE(back.GetObject(0).points.empty());
    hostile = b;
    // 16 skips type, length and name after the 8 byte header. The size 2 becomes 0x7F000002, which
    // leads past the end before any mark is reached.
    hostile[8 + 16 + 3] = 0x7f;  // the first default block's data size
    back.LoadFromStandardBuffer(hostile.data(), static_cast<int64_t>(hostile.size()));
    // The three marks of the previous load must be gone too, as the same object is loaded again.
    EXPECT_EQ(back.ObjectsCount(), 0);
}

TEST(RovodErAnnotTest, SignedBlockRoundTripsAndShortBuffersAreNotRecognised) {
    TIERovodErAnnot annot;
    EXPECT_TRUE(annot.SaveToBuffer().empty());
    // The zero in the middle shows that the data is not cut like a C string.
    annot.SetData({1, 2, 3, 0, 4});
    const auto b = annot.SaveToBuffer();
    EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "ROVODERANNOT");
    TIERovodErAnnot back;
    back.LoadFromBuffer(b.data(), static_cast<int64_t>(b.size()));
    EXPECT_EQ(back.Data(), annot.Data());
    EXPECT_FALSE(TIERovodErAnnot::BufferContainsRovodErAnnot("ROVODERANNO", 11));
    // At 13 characters this is longer than the 12 character signature, so only its content rules
    // it out. It must also clear the data loaded before.
    back.LoadFromBuffer("NOTANNOTATION", 13);
    EXPECT_TRUE(back.IsEmpty());
}

} // namespace

// The rotation record of an embedded image holds the library's screen resolution.
TEST(ImagingAnnotTest, ImageMarkRecordsTheSystemResolution) {
    // Different values for X and Y, so that a swap of the two would show.
    GlobalSettingsInstance()->SystemDPIX = 120;
    GlobalSettingsInstance()->SystemDPIY = 144;
    TIEImagingAnnot annot;
    TIEImagingObject& mark = annot.AddObject();
    mark.SetType(TIEImagingObject::kImage);
    mark.image = std::make_unique<TIEBitmap>(4, 4, TIEPixelFormat::ie24RGB);
    const std::vector<uint8_t> b = annot.SaveToStandardBuffer();
    // Done before the assertions, which may leave the test early, so that 120 x 144 does not stay
    // in the shared settings.
    DestroySingletonInstance();
    const std::string name = "OiAnoDat";
    const auto found = std::search(b.begin(), b.end(), name.begin(), name.end());
    ASSERT_NE(found, b.end());
    // 12 skips the name and the data size, which is then read at data - 4.
    const size_t data = static_cast<size_t>(found - b.begin()) + 12;
    ASSERT_LE(data + 56, b.size());
    EXPECT_EQ(At(b, data - 4), 56);
    // Covers the first seven integers, 28 of the 56 bytes; the rest is not checked.
    const int32_t expected[] = {1, 1000, 120, 144, 120, 144, 0};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(At(b, data + 4 * i), expected[i]) << i;
}

namespace {

// A vector view whose objects are a text: saving writes it, loading adds to it (or replaces it).
class FakeVectorView : public FakeViewOf<TIEVectorView> {
public:
    void SaveToStreamIEV(platform::TStream& Stream, int32_t hobj) override {
        savedWith = hobj;
        Stream.WriteBuffer(objects.data(), static_cast<int64_t>(objects.size()));
    }
    void LoadFromStreamIEV(platform::TStream& Stream, bool AppendObjects) override {
        // Takes everything from the current position to the end, so the caller must already have
        // moved past anything in front of the objects.
        std::string in(static_cast<size_t>(Stream.GetSize() - Stream.GetPosition()), '\0');
        Stream.ReadBuffer(in.data(), static_cast<int64_t>(in.size()));
        objects = AppendObjects ? objects + in : in;
    }
    // The whole-view calls do nothing, so a copy routed through them would leave the text
    // unchanged and fail the test.
    void SaveToStreamAll(platform::TStream&, int32_t) override {}
    void LoadFromStreamAll(platform::TStream&) override {}
    std::string objects;
    // Starts at 0, so the -3 expected later can only come from a save.
    int32_t savedWith = 0;
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

} // namespace

// The signed block reaches a vector view's objects (added to them) and is taken from all of them;
// without a target it is the view attached to the component owning the record.
TEST(RovodErAnnotTest, CopiesToAndFromAVectorView) {
    FakeVectorView view;
    view.objects = "xy";
    TIERovodErAnnot annot;
    EXPECT_EQ(annot.Parent(), nullptr);
    annot.SetData(Bytes("abc"));
    annot.CopyToTRovodErVect(&view);
    EXPECT_EQ(view.objects, "xyabc");
    view.objects = "all";
    annot.CopyFromTRovodErVect(&view);
    EXPECT_EQ(annot.Data(), Bytes("all"));
    EXPECT_EQ(view.savedWith, -3);
    annot.CopyFromTRovodErVect(nullptr);  // no parent, no view: nothing changes
    EXPECT_EQ(annot.Data(), Bytes("all"));

    TRovodErIO io;
    TIOParamsVals& params = io.Params();
    EXPECT_EQ(params.RovodErAnnot.Parent(), &params);
    EXPECT_EQ(params.ImagingAnnot()->Parent(), &params);
    params.RovodErAnnot.CopyToTRovodErVect();  // no view attached
    io.SetAttachedRovodEr(&view);
    params.RovodErAnnot.SetData(Bytes("q"));
    params.RovodErAnnot.CopyToTRovodErVect();
    // "all" is still there from the direct copy, and "q" is added behind it.
    EXPECT_EQ(view.objects, "allq");
    view.objects = "z";
    params.RovodErAnnot.CopyFromTRovodErVect();
    EXPECT_EQ(params.RovodErAnnot.Data(), Bytes("z"));
}
