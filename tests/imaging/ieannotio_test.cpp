// Annotations in the parameter record: through TIFF and JPEG files, the parameter stream, the
// conversion to vector objects and the drawing onto a picture.
#include "corpusfiles.h"
#include "tempfolder.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ieannot.h"
#include "imaging/io/ieio.h"
#include "imaging/io/ioinit.h"
#include "imaging/io/params/ioparamsstream.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

using namespace imaging;

namespace {

// Sends annotation marks and the library's own object bytes out of the parameter record and back:
// through TIFF and JPEG files, the parameter stream, record assignment and vector objects, and
// draws the marks onto a picture. The fixture prepares the I/O library and a white picture for
// each test, AddMarks supplies the same four marks and ExpectSameMarks compares them field by
// field. The file tests read with a second component and bitmap, so what they find comes from the
// file.
class AnnotIOTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        IEIOInitialize();
        fPicture.Allocate(64, 48, TIEPixelFormat::ie24RGB);
        fPicture.Fill(0xFFFFFF);
    }
    void TearDown() override {
        // Finalised before the base class cleans up, the reverse of the order in SetUp.
        IEIOFinalize();
        TempFolderTest::TearDown();
    }
    // A mark of every kind with content: freehand line, filled rectangle (highlighting), text, image.
    static void AddMarks(TIEImagingAnnot& A) {
        TIEImagingObject& line = A.AddObject();
        line.SetType(TIEImagingObject::kFreehandLine);
        line.SetBounds(2, 3, 40, 30);
        line.SetColor1(0x000000FF);  // blue (RGBQUAD: blue, green, red, 0)
        line.SetLineSize(2);
        // Points count from the top left corner of the bounds: {10, 5} lies at (12, 8) in the
        // picture.
        line.points = {{0, 0}, {10, 5}, {30, 20}};
        TIEImagingObject& box = A.AddObject();
        box.SetType(TIEImagingObject::kFilledRect);
        box.SetBounds(10, 10, 30, 20);
        box.SetColor1(0x00FFFF00);  // yellow
        box.SetHighlighting(true);
        TIEImagingObject& text = A.AddObject();
        text.SetType(TIEImagingObject::kTypedText);
        text.SetBounds(0, 30, 60, 45);
        text.SetFontHeight(-75);
        text.text = "note";
        TIEImagingObject& image = A.AddObject();
        image.SetType(TIEImagingObject::kImage);
        image.SetBounds(40, 0, 48, 8);
        image.image = std::make_unique<TIEBitmap>(8, 8, TIEPixelFormat::ie24RGB);
        image.image->Fill(0);
    }
    static void ExpectSameMarks(TIEImagingAnnot& A, TIEImagingAnnot& B) {
        // Leaves the helper before the loop indexes B with the count of A.
        ASSERT_EQ(A.ObjectsCount(), B.ObjectsCount());
        for (int32_t i = 0; i < A.ObjectsCount(); ++i) {
            EXPECT_EQ(A.GetObject(i).attrib, B.GetObject(i).attrib) << i;
            EXPECT_EQ(A.GetObject(i).points, B.GetObject(i).points) << i;
            EXPECT_EQ(A.GetObject(i).text, B.GetObject(i).text) << i;
            // Checks that both have a picture or neither has; the pixels are not compared.
            EXPECT_EQ(A.GetObject(i).image != nullptr, B.GetObject(i).image != nullptr) << i;
        }
    }
    static std::array<int, 3> Bgr(TIEBitmap& B, int x, int y) {
        // Three bytes per pixel, so this holds for ie24RGB pictures only; the order is blue,
        // green, red.
        const uint8_t* p = B.GetScanLine(y) + x * 3;
        return {p[0], p[1], p[2]};
    }
    TIEBitmap fPicture;
};

// Arbitrary bytes that must come back unchanged; 250 would show a mix-up with signed characters.
const std::vector<uint8_t> kObjects{1, 2, 3, 4, 5, 250};

TEST_F(AnnotIOTest, TIFFFilesCarryBothAnnotationsThroughASaveAndLoad) {
    for (const int32_t objectsTag : {40101, 40200}) {
        // The setting is global and must be the same for the save and the load, so each pass does
        // both under one tag number.
        GlobalSettingsInstance()->ObjectsTIFFTag = objectsTag;
        const std::string path = fFolder + "a" + std::to_string(objectsTag) + ".tif";
        auto io = TRovodErIO::CreateFromBitmap(&fPicture);
        TIEImagingAnnot marks;
        AddMarks(marks);
        io->Params().ImagingAnnot()->Assign(marks);
        io->Params().RovodErAnnot.SetData(kObjects);
        io->SaveToFile(path);
        // The result of the save is read from the aborting flag.
        ASSERT_FALSE(io->GetAborting());
        // The tags are where a TIFF reader of its own finds them.
        const std::string dump = imaging_test::CommandOutput("tiffdump '" + path + "'");
        // With no output from the tool these two checks are left out, so the test does not depend
        // on it.
        if (!dump.empty()) {
            EXPECT_NE(dump.find("32932"), std::string::npos);
            EXPECT_NE(dump.find(std::to_string(objectsTag)), std::string::npos);
        }
        TIEBitmap back;
        auto reader = TRovodErIO::CreateFromBitmap(&back);
        ASSERT_TRUE(reader->LoadFromFile(path));
        // Asked before ImagingAnnot() is called, as that call also works on a record that has no
        // marks yet and so proves nothing about the file.
        ASSERT_TRUE(reader->Params().HasImagingAnnot());
        ExpectSameMarks(*reader->Params().ImagingAnnot(), marks);
        EXPECT_EQ(reader->Params().RovodErAnnot.Data(), kObjects);
        // Parameters alone read them too; the next load of a file without them forgets them.
        reader->ParamsFromFile(path);
        EXPECT_EQ(reader->Params().ImagingAnnot()->ObjectsCount(), marks.ObjectsCount());
        // The same file is written again without either annotation. The reader still holds both
        // from its last load, so the checks below show that loading drops them.
        io->Params().FreeImagingAnnot();
        io->Params().RovodErAnnot.Clear();
        io->SaveToFile(path);
        ASSERT_TRUE(reader->LoadFromFile(path));
        EXPECT_FALSE(reader->Params().HasImagingAnnot());
        EXPECT_TRUE(reader->Params().RovodErAnnot.IsEmpty());
    }
}

TEST_F(AnnotIOTest, JPEGKeepsOneAnnotationMarkerThroughRepeatedSaves) {
    const std::string path = fFolder + "a.jpg";
    auto io = TRovodErIO::CreateFromBitmap(&fPicture);
    io->Params().RovodErAnnot.SetData(kObjects);
    io->SaveToFile(path);
    ASSERT_FALSE(io->GetAborting());
    TIEBitmap back;
    auto reader = TRovodErIO::CreateFromBitmap(&back);
    ASSERT_TRUE(reader->LoadFromFile(path));
    EXPECT_EQ(reader->Params().RovodErAnnot.Data(), kObjects);
    // Saved again from the loaded record (its marker list holds the block already), then changed.
    const std::vector<uint8_t> changed{9, 8, 7};
    // Three bytes in place of six: a leftover of the older block would show in the length as well
    // as in the values.
    reader->Params().RovodErAnnot.SetData(changed);
    reader->SaveToFile(path);
    TIEBitmap again;
    auto third = TRovodErIO::CreateFromBitmap(&again);
    ASSERT_TRUE(third->LoadFromFile(path));
    EXPECT_EQ(third->Params().RovodErAnnot.Data(), changed);
    int blocks = 0;
    // The markers are counted in the record loaded from the second save. Had the save added a
    // block beside the one already listed, the count would be 2.
    const TIEMarkerList& list = third->Params().JPEG_MarkerList;
    for (int32_t i = 0; i < list.Count(); ++i)
        blocks += TIERovodErAnnot::BufferContainsRovodErAnnot(list.GetMarkerData(i).data(),
                                                              int64_t(list.GetMarkerData(i).size()));
    EXPECT_EQ(blocks, 1);
}

TEST_F(AnnotIOTest, ParameterStreamRecordAssignAndReset) {
    TIOParamsVals params;
    AddMarks(*params.ImagingAnnot());
    params.RovodErAnnot.SetData(kObjects);
    platform::TMemoryStream s;
    params.SaveToStream(s);
    TIOParamsVals back;
    // Writing leaves the position at the end, so it is set back before reading.
    s.SetPosition(0);
    back.LoadFromStream(s);
    EXPECT_EQ(back.RovodErAnnot.Data(), kObjects);
    ASSERT_TRUE(back.HasImagingAnnot());  // through the metadata block's TIFF
    ExpectSameMarks(*back.ImagingAnnot(), *params.ImagingAnnot());

    TIOParamsVals copy;
    copy.Assign(params);
    ExpectSameMarks(*copy.ImagingAnnot(), *params.ImagingAnnot());
    EXPECT_EQ(copy.RovodErAnnot.Data(), kObjects);
    copy.ResetInfo();
    EXPECT_FALSE(copy.HasImagingAnnot());
    EXPECT_TRUE(copy.RovodErAnnot.IsEmpty());
    TIOParamsVals empty;
    // Gives the copy a mark list again after the reset, so that assigning a record without one has
    // something to remove.
    copy.ImagingAnnot();
    copy.Assign(empty);
    EXPECT_FALSE(copy.HasImagingAnnot());
}

TEST_F(AnnotIOTest, MarksBecomeVectorObjectsAndBack) {
    using K = TIEVectorObject::TKind;
    TIEImagingAnnot marks;
    AddMarks(marks);
    TIEImagingObject& note = marks.AddObject();
    note.SetType(TIEImagingObject::kAttachANote);
    note.SetBounds(5, 5, 25, 15);
    note.SetColor1(0x00FFFFFF);
    note.SetColor2(0x00FF0000);  // red
    note.SetFontHeight(-150);
    note.text = "a\r\nb";
    marks.AddObject().SetType(12);  // kept as attributes only: no object
    const std::vector<TIEVectorObject> objects = marks.CopyToVectorObjects();
    // Six marks go in and five objects come out; the mark of type 12 has no counterpart.
    ASSERT_EQ(objects.size(), 5u);
    struct Want {
        K Kind;
        platform::TColor Pen, Brush;
        bool BrushClear;
    };
    // Marks keep blue in the low byte, vector objects red: the line's 0x0000FF becomes 0xFF0000
    // and the box's 0xFFFF00 becomes 0x00FFFF. For the box and the note Color1 is the brush, and
    // the note's Color2 is the pen.
    const Want want[] = {{K::iekPOLYLINE, 0xFF0000, 0xFFFFFF, true}, {K::iekBOX, 0, 0x00FFFF, false},
                         {K::iekMEMO, 0, 0xFFFFFF, true}, {K::iekBITMAP, 0, 0xFFFFFF, true},
                         {K::iekMEMO, 0x0000FF, 0xFFFFFF, false}};
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].Kind, want[i].Kind) << i;
        EXPECT_EQ(objects[i].PenColor, want[i].Pen) << i;
        // The brush colour is compared only where the object is filled.
        if (!want[i].BrushClear) {
            EXPECT_EQ(objects[i].BrushColor, want[i].Brush) << i;
        }
        EXPECT_EQ(objects[i].BrushClear, want[i].BrushClear) << i;
    }
    // The corner (2, 3) is added to each point: {30, 20} becomes {32, 23}.
    EXPECT_EQ(objects[0].Points, (std::vector<TIEVectorObject::TPoint>{{2, 3}, {12, 8}, {32, 23}}));
    EXPECT_EQ(objects[0].Transparency, 255);
    EXPECT_TRUE(objects[1].BoxHighlight);
    // The height is divided by 7.5 and loses its sign: -75 gives 10, and -150 gives 20 for the
    // note.
    EXPECT_EQ(objects[2].FontHeight, 10);
    EXPECT_EQ(objects[4].FontHeight, 20);

    TIEImagingAnnot back;
    back.CopyFromVectorObjects(objects);
    ASSERT_EQ(back.ObjectsCount(), 5);
    // In the order of the objects: line, box, text, image, note. Text and note are both iekMEMO
    // objects, yet each must return as its own type.
    const int32_t types[] = {4, 6, 7, 1, 10};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(back.GetObject(i).Type(), types[i]) << i;
        EXPECT_EQ(back.GetObject(i).Bounds(), marks.GetObject(i).Bounds()) << i;
        EXPECT_TRUE(back.GetObject(i).Visible());
        EXPECT_EQ(back.GetObject(i).Get(120), 0xFF83F);
    }
    // The corner is taken off again, so the points equal the original relative ones.
    EXPECT_EQ(back.GetObject(0).points, marks.GetObject(0).points);
    EXPECT_EQ(back.GetObject(0).Color1(), marks.GetObject(0).Color1());
    EXPECT_EQ(back.GetObject(1).Color1(), marks.GetObject(1).Color1());
    EXPECT_EQ(back.GetObject(2).FontHeight(), -75);
    EXPECT_EQ(back.GetObject(4).Color1(), note.Color1());
    EXPECT_EQ(back.GetObject(4).Color2(), note.Color2());
    EXPECT_EQ(back.GetObject(4).text, "a\r\r\nb");  // the memo kept the carriage return of the mark
    ASSERT_NE(back.GetObject(3).image, nullptr);
    EXPECT_EQ(back.GetObject(3).image->GetWidth(), 8);
}

TEST_F(AnnotIOTest, DrawToBitmapDrawsEachMarkWhereItBelongs) {
    TIEImagingAnnot marks;
    AddMarks(marks);
    TIEImagingObject& frame = marks.AddObject();
    frame.SetType(TIEImagingObject::kHollowRect);
    frame.SetBounds(50, 20, 60, 40);
    frame.SetColor1(0x0000FF00);  // green
    frame.SetLineSize(1);
    // A black pixel under the highlighting box stays black: it darkens, it does not cover.
    fPicture.GetScanLine(15)[20 * 3] = fPicture.GetScanLine(15)[20 * 3 + 1] = fPicture.GetScanLine(15)[20 * 3 + 2] = 0;
    marks.DrawToBitmap(&fPicture, false);
    // Yellow over white leaves red and green at 255 and takes blue to 0.
    EXPECT_EQ(Bgr(fPicture, 25, 12), (std::array<int, 3>{0, 255, 255}));   // yellow box
    EXPECT_EQ(Bgr(fPicture, 20, 15), (std::array<int, 3>{0, 0, 0}));       // black under it
    EXPECT_EQ(Bgr(fPicture, 44, 4), (std::array<int, 3>{0, 0, 0}));        // the image
    EXPECT_EQ(Bgr(fPicture, 2, 3)[0], 255);                                // the blue line starts
    // The red of the line's first pixel only has to be clearly darkened, which leaves room for
    // soft edges.
    EXPECT_LT(Bgr(fPicture, 2, 3)[2], 128);
    EXPECT_EQ(Bgr(fPicture, 50, 30), (std::array<int, 3>{0, 255, 0}));     // the frame's edge
    EXPECT_EQ(Bgr(fPicture, 55, 30), (std::array<int, 3>{255, 255, 255}));  // inside stays
    // Just right of the text's bounds, which end at 60, and below their end at 45.
    EXPECT_EQ(Bgr(fPicture, 62, 46), (std::array<int, 3>{255, 255, 255}));  // outside every mark

    // Smaller than the area the marks cover: the image starts at x 40 and the frame at x 50, so
    // drawing has to cope with marks wholly outside the picture.
    TIEBitmap grey(20, 20, TIEPixelFormat::ie8g);
    grey.Fill(0xFFFFFF);
    marks.DrawToBitmap(&grey, true);
    // The caller's own bitmap changes its format from 8 bit grey to 24 bit colour.
    EXPECT_EQ(grey.GetPixelFormat(), TIEPixelFormat::ie24RGB);
    TIERovodErAnnot objects;
    // Drawing the signed block throws here even though it holds no data, so a caller has to expect
    // the exception.
    EXPECT_THROW(objects.DrawToBitmap(&fPicture, false), EIEException);
}

} // namespace
