// The PDF object model: the text of each kind of value (in a decimal-comma locale too), what arrays
// and dictionaries free, stream objects in memory and in their temporary file, and a document
// written by the routines with its cross-reference table.
#include "imaging/codecs/pdf/pdfobjects.h"

#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "common/decimalcommalocale.h"

#include <ctime>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// The bytes are copied one for one, so zeros and bytes above 127 reach the comparison unchanged.
std::string Text(const platform::TMemoryStream& Stream) {
    const std::vector<uint8_t>& d = Stream.Data();
    return std::string(d.begin(), d.end());
}

std::string Text(TIEPDFObject& Object) {
    platform::TMemoryStream s;
    Object.Write(s);
    return Text(s);
}

// Records when it is freed.
class TCounted final : public TIEPDFObject {
public:
    // Log is kept by reference and written to in the destructor, so it has to outlive the object.
    TCounted(int Id, std::vector<int>& Log) : fId(Id), fLog(Log) {}
    ~TCounted() override { fLog.push_back(fId); }
    void Write(platform::TStream& Stream) override { IEPDFWriteString(Stream, "x"); }

private:
    int fId;
    std::vector<int>& fLog;
};

// Builds a rectangle that starts at the origin: Box(595, 842) holds the numbers 0 0 595 842, each
// an object owned by the array.
std::unique_ptr<TIEPDFArrayObject> Box(double W, double H) {
    auto box = std::make_unique<TIEPDFArrayObject>();
    for (const double v : {0.0, 0.0, W, H}) box->Add(IEPDFNumberValue(v));
    return box;
}

} // namespace

TEST(PdfObjects, TextFormsInEveryLocale) {
    // Declared first so that the comma stays the decimal sign until the test ends; 1.25 and 0.5
    // must still come out with a point.
    const testing_locale::TDecimalCommaLocale german;
    ASSERT_TRUE(german.Active()) << german.Missing();
    auto catalog = std::make_unique<TIEPDFDictionaryObject>();
    catalog->Set("Type", IEPDFNameValue("Catalog"));
    // Set takes ownership and hands back the stored array, so the reference can be added after the
    // move.
    catalog->Set("Kids", std::make_unique<TIEPDFArrayObject>())->Add(IEPDFRefValue(4));
    catalog->Set("Scale", IEPDFNumberValue(1.25));

    std::vector<std::pair<std::unique_ptr<TIEPDFObject>, std::string>> cases;
    cases.emplace_back(std::make_unique<TIEPDFRefObject>(3, 0), "3 0 R");
    cases.emplace_back(std::make_unique<TIEPDFRefObject>(12, 2), "12 2 R");
    cases.emplace_back(std::make_unique<TIEPDFBooleanObject>(true), "true");
    cases.emplace_back(std::make_unique<TIEPDFBooleanObject>(false), "false");
    cases.emplace_back(IEPDFNumberValue(595), "595");
    cases.emplace_back(IEPDFNumberValue(0.5), "0.5");
    cases.emplace_back(IEPDFNumberValue(-1), "-1");
    // Large whole numbers are written out without an exponent; the third below stops at 15
    // significant digits.
    cases.emplace_back(IEPDFNumberValue(72000000), "72000000");
    cases.emplace_back(IEPDFNumberValue(1.0 / 3), "0.333333333333333");
    cases.emplace_back(std::make_unique<TIEPDFStringObject>("a(b)"), "(a\\(b\\))");
    cases.emplace_back(std::make_unique<TIEPDFStringObject>("\b\t\n\f\r\\"), "(\\b\\t\\n\\f\\r\\\\)");
    cases.emplace_back(IEPDFNameValue("A B"), "/A#20B");
    cases.emplace_back(IEPDFNameValue("DeviceRGB"), "/DeviceRGB");
    // Such bytes become # and two hex digits. The # itself (23 in hex) has to be escaped too,
    // since it would otherwise read as the start of an escape.
    cases.emplace_back(IEPDFNameValue("\xE9#\x7F"), "/#E9#23#7F");
    // Each element is followed by a blank, so a filled array ends in " ]" while an empty one is
    // just "[]".
    cases.emplace_back(Box(595, 842), "[0 0 595 842 ]");
    cases.emplace_back(std::make_unique<TIEPDFArrayObject>(), "[]");
    cases.emplace_back(std::make_unique<TIEPDFDictionaryObject>(), "<< >>");
    cases.emplace_back(std::move(catalog), "<< /Type /Catalog\n/Kids [4 0 R ]\n/Scale 1.25\n>>");
    // Creation dates: every field of a known time in its place (months count from 0, years from 1900).
    std::tm late{};
    // Month 10 is November and prints as 11; the one-digit day, hour, minute and second check the
    // padding, 9 becoming 09.
    late.tm_year = 2031 - 1900, late.tm_mon = 10, late.tm_mday = 9, late.tm_hour = 8, late.tm_min = 7, late.tm_sec = 5;
    std::tm early{};
    early.tm_year = 1999 - 1900, early.tm_mon = 0, early.tm_mday = 31, early.tm_hour = 23, early.tm_min = 59;
    early.tm_sec = 58;
    cases.emplace_back(std::make_unique<TIEPDFStringObject>(IEPDFDate(late)), "(D:20311109080705)");
    cases.emplace_back(std::make_unique<TIEPDFStringObject>(IEPDFDate(early)), "(D:19990131235958)");
    for (auto& [object, text] : cases) EXPECT_EQ(Text(*object), text);

    // Each object records where it was written.
    platform::TMemoryStream s;
    // Three bytes go first so that the expected position differs from the start of the stream.
    IEPDFWriteString(s, "abc");
    TIEPDFNameObject name("N");
    name.Write(s);
    EXPECT_EQ(name.Position, 3);
}

TEST(PdfObjects, ContainersFreeWhatTheyOwnLastFirst) {
    std::vector<int> log;
    {
        TCounted held(9, log);  // outlives the containers
        {
            TIEPDFDictionaryObject d;
            d.Set("A", std::make_unique<TCounted>(1, log));
            // SetHeld stores the object without owning it, so 9 must stay out of the log when the
            // dictionary dies.
            d.SetHeld("H", held);
            d.Set("B", std::make_unique<TCounted>(2, log));
            d.Set("A", std::make_unique<TCounted>(3, log));  // replaces 1 in its place
            EXPECT_EQ(log, std::vector<int>{1});
            // The old value of B, 2, is freed at once and its entry leaves its old place, which
            // gives the order B, A, H.
            d.Insert(0, "B", std::make_unique<TCounted>(4, log));  // moves B to the front
            EXPECT_EQ(log, (std::vector<int>{1, 2}));
            ASSERT_EQ(d.Items().size(), 3u);
            EXPECT_EQ(d.Items()[0].Key, "B");
            EXPECT_EQ(d.Items()[1].Key, "A");
            EXPECT_EQ(d.Items()[2].Key, "H");
            EXPECT_EQ(d.Find("H"), &held);
            EXPECT_EQ(d.Find("Z"), nullptr);
        }
        // Freed from the back: H is only held, then A logs 3, then B logs 4.
        EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4}));
        log.clear();
        {
            TIEPDFArrayObject a;
            a.Add(std::make_unique<TCounted>(1, log));
            a.AddHeld(held);
            a.Add(std::make_unique<TCounted>(2, log));
            EXPECT_EQ(Text(a), "[x x x ]");
        }
        EXPECT_EQ(log, (std::vector<int>{2, 1}));
    }
    EXPECT_EQ(log, (std::vector<int>{2, 1, 9}));
}

TEST(PdfObjects, StreamObjectsWriteTheirLengthFromMemoryOrCache) {
    std::vector<uint8_t> bytes(100);
    // The values 0 to 99 include zero, line feed, parentheses and the backslash, so the test
    // notices data that is escaped or cut short.
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    auto stream = TIEPDFStreamObject::CreateCopy(bytes.data(), static_cast<int64_t>(bytes.size()));
    // 7 is not the real size: writing puts 100 there instead and keeps the entry's place between
    // Type and Width.
    stream->Dict().Set("Length", IEPDFNumberValue(7));
    stream->Dict().Insert(0, "Type", IEPDFNameValue("XObject"));
    stream->Dict().Set("Width", IEPDFNumberValue(10));
    const std::string expected = "<< /Type /XObject\n/Length 100\n/Width 10\n>>\nstream\n" +
                                 std::string(bytes.begin(), bytes.end()) + "\nendstream";
    EXPECT_EQ(Text(*stream), expected);

    // Flushing empties the memory copy, so from here the length and the text can no longer come
    // from Data().
    stream->FlushToCache();
    EXPECT_TRUE(stream->Cached());
    EXPECT_TRUE(stream->Data().empty());
    EXPECT_EQ(stream->Length(), 100);
    EXPECT_EQ(Text(*stream), expected);
    EXPECT_THROW(stream->FlushToCache(), EIEException);
    EXPECT_EQ(Text(*stream), expected);  // the first cache is still there, read from its start

    // A dictionary without a Length gets one, and the line feeds around the data stay even when
    // there is none.
    TIEPDFStreamObject empty;
    EXPECT_EQ(Text(empty), "<< /Length 0\n>>\nstream\n\nendstream");
    TIEPDFStreamObject taken(std::vector<uint8_t>{'a', 'b'});
    EXPECT_EQ(Text(taken), "<< /Length 2\n>>\nstream\nab\nendstream");
}

// Catalog, a page, its page tree and the information dictionary: five objects, numbered as added,
// written after a few bytes of something else (the offsets are the stream's).
TEST(PdfObjects, DocumentWithCrossReferenceTable) {
    // The list owns the objects and numbers them from 1; the pointers returned below stay usable
    // while it lives.
    TIEPDFObjectList objects;
    TIEPDFPageList pages;
    TIEPDFDictionaryObject* catalog = IEPDFCreateCatalog(objects);
    const std::string draw = "q Q";
    TIEPDFStreamObject* content =
        IEPDFAddObject(objects, TIEPDFStreamObject::CreateCopy(draw.data(), static_cast<int64_t>(draw.size())));
    // The content stream has to be in the list already, because the page refers to it by its
    // Index. Without resources (nullptr) the page has no /Resources entry.
    TIEPDFDictionaryObject* page = IEPDFCreatePage(objects, pages, nullptr, content->Index, Box(200, 100));
    // Comes after the pages it collects. The catalog and the page were made before the tree had
    // its number, yet both refer to 4 0 R afterwards.
    TIEPDFDictionaryObject* tree = IEPDFCreatePages(objects, pages);
    auto info = std::make_unique<TIEPDFDictionaryObject>();
    info->Set("Title", std::make_unique<TIEPDFStringObject>("T"));
    TIEPDFDictionaryObject* infoObject = IEPDFAddObject(objects, std::move(info));
    EXPECT_EQ(catalog->Index, 1);
    EXPECT_EQ(content->Index, 2);
    EXPECT_EQ(page->Index, 3);
    EXPECT_EQ(tree->Index, 4);
    EXPECT_EQ(infoObject->Index, 5);
    EXPECT_EQ(pages, TIEPDFPageList{page});
    EXPECT_EQ(Text(*page), "<< /Type /Page\n/MediaBox [0 0 200 100 ]\n/Contents 2 0 R\n/Parent 4 0 R\n>>");
    EXPECT_EQ(Text(*tree), "<< /Type /Pages\n/Kids [3 0 R ]\n/Count 1\n>>");
    EXPECT_EQ(Text(*catalog), "<< /Type /Catalog\n/Pages 4 0 R\n>>");

    platform::TMemoryStream s;
    IEPDFWriteString(s, "junk\n");
    IEPDFWriteHeader(s);
    IEPDFWriteObjects(s, objects);
    IEPDFWriteXRefAndTrailer(s, objects, *infoObject);
    const std::string text = Text(s);
    EXPECT_EQ(text.substr(5, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
    EXPECT_NE(text.find("1 0 obj\n<< /Type /Catalog\n/Pages 4 0 R\n>>\nendobj\n2 0 obj\n<< /Length 3\n>>\nstream\n"
                        "q Q\nendstream\nendobj\n"),
              std::string::npos);

    // The first match is the table itself; "startxref" contains the same letters but comes later.
    const size_t xref = text.find("xref\n");
    ASSERT_NE(xref, std::string::npos);
    // Six entries for five objects: entry 0 is the head of the free list.
    std::string expectedTable = "xref\n0 6\n0000000000 65535 f \n";
    for (size_t i = 0; i < objects.size(); ++i) {
        // IEPDFWriteObjects leaves in Position the offset of the "n 0 obj" line, not that of the
        // value after it. The earlier Text calls wrote to other streams, so Position is read only
        // now.
        const auto at = static_cast<size_t>(objects[i]->Position);
        EXPECT_EQ(text.substr(at, 8), std::to_string(i + 1) + " 0 obj\n") << i;
        std::string offset = std::to_string(at);
        // Offsets are padded to ten digits: 20 becomes 0000000020.
        expectedTable += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
    }
    EXPECT_EQ(text.substr(xref),
              expectedTable + "trailer\n<< /Size 6\n/Root 1 0 R\n/Info 5 0 R\n>>\nstartxref\n" + std::to_string(xref) +
                  "\n%%EOF\n");
    // "xref\n" is 5 bytes, "0 6\n" is 4, and each entry takes exactly 20, counting the blank
    // before its line feed.
    EXPECT_EQ(expectedTable.size(), 5 + 4 + 6 * 20u);
}
