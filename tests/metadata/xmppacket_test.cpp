// The XMP packet: parsing, the model's operations, updates under the write policy, serialisation.
#include "metadata/xmppacket.h"
#include "metadata/exif_data.h"
#include "metadata/jpegsegments.h"
#include "metadata/streamhelper.h"
#include "metadata/metadatablock.h"
#include "metadata/bytebuilder.h"
#include "metadata/exif_fixture.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/xmlmarkup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace metadata {
namespace {

namespace fs = std::filesystem;

const char* const kPacket = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"
      xmlns:t="http://ns.adobe.com/tiff/1.0/" t:Make="Maker">
   <dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li><rdf:li>c</rdf:li></rdf:Bag></dc:subject>
   <dc:title><rdf:Alt><rdf:li xml:lang="de">Titel</rdf:li><rdf:li>no language</rdf:li></rdf:Alt></dc:title>
   <dc:rights><rdf:Alt><rdf:li xml:lang="x-default"/></rdf:Alt></dc:rights>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:exif="http://ns.adobe.com/exif/1.0/">
   <exif:Flash rdf:parseType="Resource"><exif:Fired>True</exif:Fired><exif:Mode>3</exif:Mode></exif:Flash>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
)";

std::string Padded() { return std::string(kPacket) + std::string(200, '\0') + "<?xpacket end=\"w\"?>"; }

void Load(TXMPPacket& packet, const std::string& text, bool withIdentifier = false) {
    std::string bytes = withIdentifier ? std::string(kXMPHeader) + text : text;
    platform::TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    packet.LoadFromStream(stream);
}

TXMPProperty& Prop(TXMPPacket& packet, TXMPNamespace kind, const std::string& name) {
    TXMPSchema* schema;
    EXPECT_TRUE(packet.FindSchema(kind, schema));
    TXMPProperty* prop;
    EXPECT_TRUE(schema->FindProperty(name, prop));
    return *prop;
}

std::string Saved(TXMPPacket& packet) {
    platform::TMemoryStream stream;
    packet.SaveToStream(stream);
    return {reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize())};
}

TEST(XMPPacket, ParsesTheModel) {
    for (bool withIdentifier : {false, true}) {
        TXMPPacket packet;
        Load(packet, Padded(), withIdentifier);
        EXPECT_EQ(packet.SchemaCount(), 3);
        TXMPProperty& subject = Prop(packet, TXMPNamespace::xsDublinCore, "subject");
        EXPECT_EQ(subject.Kind(), TXMPPropertyKind::xpBagArray);
        EXPECT_EQ(subject.ReadValue(), "a,b,c");
        TXMPProperty& title = Prop(packet, TXMPNamespace::xsDublinCore, "title");
        EXPECT_EQ(title.SubPropertyCount(), 1);  // an item without a language is not read
        EXPECT_EQ(title.SubProperties(0).Name(), "de");
        TXMPProperty& rights = Prop(packet, TXMPNamespace::xsDublinCore, "rights");
        ASSERT_EQ(rights.SubPropertyCount(), 1);
        EXPECT_EQ(rights.SubProperties(0).Kind(), TXMPPropertyKind::xpSimple);
        TXMPProperty& make = Prop(packet, TXMPNamespace::xsTIFF, "Make");
        EXPECT_EQ(make.ReadValue(), "Maker");
        TXMPSchema* tiff;
        ASSERT_TRUE(packet.FindSchema("HTTP://NS.ADOBE.COM/TIFF/1.0/", tiff));
        EXPECT_EQ(tiff->PreferredPrefix(), "t");  // a known namespace keeps the prefix it was read with
        TXMPProperty& flash = Prop(packet, TXMPNamespace::xsExif, "Flash");
        EXPECT_EQ(flash.Kind(), TXMPPropertyKind::xpStructure);
        EXPECT_TRUE(flash.SubProperties("Fired").ReadValue(false));
        EXPECT_EQ(flash.SubProperties("Mode").ReadValue(0), 3);
    }
}

// A file holding Bytes, removed with the object.
class TFileWith {
public:
    explicit TFileWith(const std::string& bytes)
        : fPath(fs::temp_directory_path() / ("xmp-file-" + std::to_string(::getpid()) + "-" + std::to_string(++fCount))) {
        std::ofstream(fPath, std::ios::binary) << bytes;
    }
    ~TFileWith() {
        std::error_code ec;
        fs::remove(fPath, ec);
    }
    std::string Path() const { return fPath.string(); }

private:
    static inline int fCount = 0;
    fs::path fPath;
};

// A sidecar packet file, and a JPEG's APP1 packet by the JPEG name.
TEST(XMPPacket, LoadsASidecarFileAndAJPEGFile) {
    TXMPPacket packet;
    TFileWith sidecar(kPacket);
    packet.LoadFromFile(sidecar.Path());
    EXPECT_EQ(Prop(packet, TXMPNamespace::xsTIFF, "Make").ReadValue(), "Maker");
    EXPECT_EQ(packet.RawXML(), kPacket);
    TFileWith text("plain text");
    EXPECT_THROW(packet.LoadFromFile(text.Path()), EInvalidXMPPacket);
    EXPECT_THROW(packet.LoadFromFile(sidecar.Path() + ".missing"), platform::EFOpenError);

    const std::string app1 = std::string(kXMPHeader) + kPacket;
    const std::vector<uint8_t> jpeg = testing::MakeJpeg({{0xE1, testing::BytesOf(app1)}});
    TFileWith photo(std::string(jpeg.begin(), jpeg.end()));
    TXMPPacket fromJPEG;
    fromJPEG.LoadFromJPEG(photo.Path());
    EXPECT_EQ(fromJPEG.SchemaCount(), 3);
    EXPECT_EQ(Prop(fromJPEG, TXMPNamespace::xsTIFF, "Make").ReadValue(), "Maker");
}

// A packet may be stored in UTF-16 or UTF-32 of either byte order, told by a byte-order mark or by
// its first character: it is read from a JPEG's APP1 segment as one in UTF-8, and written as UTF-8.
TEST(XMPPacket, APacketInAWideEncodingIsReadAndWrittenAsUtf8) {
    const std::u32string packet = U"<?xpacket begin='\uFEFF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                                  U"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                                  U"<rdf:Description rdf:about='' xmlns:t='http://ns.adobe.com/tiff/1.0/' t:Make='Z\u00FCrich \U0001D11E'/>"
                                  U"</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
    const std::string utf8 = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                             "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                             "<rdf:Description rdf:about='' xmlns:t='http://ns.adobe.com/tiff/1.0/' t:Make='Z\xC3\xBCrich \xF0\x9D\x84\x9E'/>"
                             "</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
    struct Case {
        const char* name;
        TEndianness order;
        int width;
        bool mark;
    };
    const Case cases[] = {
        {"UTF-16 big-endian", TEndianness::BigEndian, 2, false},
        {"UTF-16 little-endian", TEndianness::SmallEndian, 2, false},
        {"UTF-16 big-endian with its mark", TEndianness::BigEndian, 2, true},
        {"UTF-16 little-endian with its mark", TEndianness::SmallEndian, 2, true},
        {"UTF-32 big-endian", TEndianness::BigEndian, 4, false},
        {"UTF-32 little-endian with its mark", TEndianness::SmallEndian, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> app1 =
            testing::ByteBuilder(c.order).Text(kXMPHeader).Wide(c.mark ? U"\uFEFF" + packet : packet, c.width).Data();
        const std::vector<uint8_t> jpeg = testing::MakeJpeg({{0xE1, app1}});
        TFileWith photo(std::string(jpeg.begin(), jpeg.end()));
        TXMPPacket read;
        read.LoadFromJPEG(photo.Path());
        ASSERT_FALSE(read.Empty());
        EXPECT_EQ(Prop(read, TXMPNamespace::xsTIFF, "Make").ReadValue(), "Z\xC3\xBCrich \xF0\x9D\x84\x9E");
        EXPECT_EQ(read.RawXML(), utf8);
    }
}

// Phone cameras write the APP1 packet without its wrapper. Such a packet is the photo's XMP: it is
// read, and a save through the packet or the Exif data replaces it instead of adding a second one.
TEST(XMPPacket, APacketWithoutTheWrapperIsReadAndReplaced) {
    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Adobe XMP Core 5.1.0-jc003'>\n"
                               "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
                               "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
                               " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='1'>\n"
                               "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Beach</rdf:li></rdf:Alt></dc:title>\n"
                               "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
    const std::vector<uint8_t> jpeg = testing::MakeJpeg(
        {{0xE0, testing::BytesOf(std::string_view("JFIF\0\1\1", 7))},
         {0xE1, testing::BytesOf(std::string(kXMPHeader) + packet)}});
    auto packetsIn = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        platform::TMemoryStream stream(std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}));
        int count = 0;
        for (auto segments = JPEGHeader(stream, JPEGMarkers({jmApp1})); segments->MoveNext();) {
            TStream& data = segments->Current()->Data();
            data.SetPosition(0);
            count += TryReadHeader(data, kXMPHeader) ? 1 : 0;
        }
        return count;
    };
    auto check = [&](TXMPPacket& read, const std::string& rating) {
        TXMPSchema *dc, *basic;
        ASSERT_TRUE(read.FindSchema(TXMPNamespace::xsDublinCore, dc) && read.FindSchema(TXMPNamespace::xsXMPBasic, basic));
        EXPECT_EQ(dc->Properties("title").ReadValue(), "Beach");
        EXPECT_EQ(basic->Properties("Rating").ReadValue(), rating);
    };
    {
        SCOPED_TRACE("packet");
        TFileWith photo(std::string(jpeg.begin(), jpeg.end()));
        TXMPPacket xmp;
        ASSERT_TRUE(xmp.LoadFromGraphic(photo.Path()));
        check(xmp, "1");
        xmp.UpdateProperty(TXMPNamespace::xsXMPBasic, "Rating", 4);
        xmp.SaveToGraphic(photo.Path());
        EXPECT_EQ(packetsIn(photo.Path()), 1);
        TXMPPacket back;
        back.LoadFromGraphic(photo.Path());
        check(back, "4");
    }
    {
        SCOPED_TRACE("Exif data");
        TFileWith photo(std::string(jpeg.begin(), jpeg.end()));
        TExifData exif;
        exif.LoadFromGraphic(photo.Path());
        EXPECT_TRUE(exif.MetadataInSource().Contains(TJPEGMetaDataKind::mkXMP));
        check(exif.XMPPacket(), "1");
        exif.XMPPacket().UpdateProperty(TXMPNamespace::xsXMPBasic, "Rating", 5);
        exif.SaveToGraphic(photo.Path());
        EXPECT_EQ(packetsIn(photo.Path()), 1);
        TXMPPacket back;
        back.LoadFromGraphic(photo.Path());
        check(back, "5");
    }
}

// Assign: none clears, a pending packet shares its block unparsed, any other gives its raw XML; a
// string list is loaded as the raw XML of its text and receives the raw XML as lines.
TEST(XMPPacket, AssignsPacketsAndStringLists) {
    TXMPPacket source;
    Load(source, kPacket);
    TXMPPacket copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.RawXML(), kPacket);
    EXPECT_EQ(Prop(copy, TXMPNamespace::xsTIFF, "Make").ReadValue(), "Maker");

    // A changed packet gives its new text, not the one it was read from.
    Prop(source, TXMPNamespace::xsTIFF, "Make").WriteValue("Other");
    copy.Assign(&source);
    EXPECT_EQ(Prop(copy, TXMPNamespace::xsTIFF, "Make").ReadValue(), "Other");

    TXMPPacket pending;
    platform::TMemoryStream bytes(testing::BytesOf(kPacket));
    const IMetadataBlockPtr block = std::make_shared<TMetadataBlock>(bytes, bytes.GetSize());
    pending.SetDataToLazyLoad(block);
    copy.Assign(&pending);
    EXPECT_EQ(copy.DataToLazyLoad(), block);
    EXPECT_TRUE(pending.HasLazyData());
    EXPECT_EQ(copy.SchemaCount(), 3);

    copy.Assign(static_cast<TXMPPacket*>(nullptr));
    EXPECT_TRUE(copy.Empty());

    std::vector<std::string> lines;
    source.AssignTo(lines);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines.front(), R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>)");
    TXMPPacket fromLines;
    fromLines.Assign(lines);
    EXPECT_EQ(Prop(fromLines, TXMPNamespace::xsTIFF, "Make").ReadValue(), "Other");
    std::vector<std::string> again;
    fromLines.AssignTo(again);
    EXPECT_EQ(again, lines);

    // Lines end at CR LF and CR as well; no lines clear the packet.
    TXMPPacket crlf;
    Load(crlf, "<?xpacket begin=''?>\r\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>\r"
               "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>\n</x:xmpmeta>\r\n");
    crlf.AssignTo(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"<?xpacket begin=''?>", "<x:xmpmeta xmlns:x='adobe:ns:meta/'>",
                                               "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>",
                                               "</x:xmpmeta>"}));
    fromLines.Assign(std::vector<std::string>{});
    EXPECT_TRUE(fromLines.Empty());
}

TEST(XMPPacket, ReadingAnAlternativeArrayDoesNotChangeThePacket) {
    TXMPPacket packet;
    Load(packet, Padded());
    int changes = 0;
    packet.SetOnChange([&](TXMPPacket&) { ++changes; });
    TXMPProperty& title = Prop(packet, TXMPNamespace::xsDublinCore, "title");
    EXPECT_EQ(title.ReadValue("none"), "none");
    EXPECT_EQ(title.SubPropertyCount(), 1);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(packet.NeedsWriting());
    // an unchanged packet is written back as read, padding included, plus one blank
    EXPECT_EQ(Saved(packet), [] {
        std::string s = Padded();
        std::replace(s.begin(), s.end(), '\0', ' ');
        return s + " ";
    }());
}

TEST(XMPPacket, RejectsWhatIsNoPacket) {
    const char* const cases[] = {
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><nothing/></x:xmpmeta>",
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><unclosed></rdf:RDF>",
        "plain text",
        "",
    };
    for (const char* text : cases) {
        TXMPPacket packet;
        EXPECT_THROW(Load(packet, text), EInvalidXMPPacket) << text;
        int errors = 0;
        packet.SetOnLoadError([&](TXMPPacket&, platform::TStream&) { ++errors; });
        Load(packet, text);
        EXPECT_EQ(errors, 1);
    }
}

TEST(XMPPacket, EntitiesFromADocumentTypeAreNotExpanded) {
    fs::path secret = fs::temp_directory_path() / ("xmp-secret-" + std::to_string(::getpid()));
    std::ofstream(secret) << "SECRET";
    const std::string text = "<!DOCTYPE x [<!ENTITY ext SYSTEM 'file://" + secret.string() +
                             "'><!ENTITY in 'inner'>]>"
                             "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                             "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                             "<dc:format>&ext;&in;</dc:format></rdf:Description></rdf:RDF>";
    TXMPPacket packet;
    packet.SetOnLoadError([](TXMPPacket&, platform::TStream&) {});
    Load(packet, text);
    fs::remove(secret);
    if (packet.SchemaCount() == 0) return;  // refused outright: also safe
    const std::string value = Prop(packet, TXMPNamespace::xsDublinCore, "format").ReadValue();
    EXPECT_EQ(value.find("SECRET"), std::string::npos);
    EXPECT_EQ(value.find("inner"), std::string::npos);
}

TEST(XMPPacket, NewPacketSavesInTheDocumentedLayout) {
    TXMPPacket packet;
    packet.UpdateProperty(TXMPNamespace::xsXMPBasic, "Rating", 3);
    EXPECT_EQ(Saved(packet),
              "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" VeskExifVersion=\"1.5.1\">\n"
              "\t<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              "\t\t<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
              "\t\t\t<xmp:Rating>3</xmp:Rating>\n"
              "\t\t</rdf:Description>\n"
              "\t</rdf:RDF>\n"
              "</x:xmpmeta>\n"
              "<?xpacket end=\"w\"?> ");
}

TEST(XMPPacket, EveryAttributeIsEscapedAndReadsBack) {
    TXMPPacket packet;
    packet.SetAboutAttributeValue("uuid:\"a\"&<b>");
    packet.UpdateProperty(TXMPNamespace::xsDublinCore, "title", "x < y & z", TXMPPropertyKind::xpAltArray);
    TXMPProperty& title = Prop(packet, TXMPNamespace::xsDublinCore, "title");
    title.SubProperties(0).SetName("en\"&");
    TXMPSchema& custom = packet.FindOrAddSchema("http://example.com/a?b=1&c=\"2\"");
    custom.NamespaceInfo().SetPrefix("ex");
    custom.AddProperty("Field").WriteValue("v");
    const std::string text = Saved(packet);
    EXPECT_NE(text.find("&lt;"), std::string::npos);

    TXMPPacket back;
    Load(back, text);
    EXPECT_EQ(back.AboutAttributeValue(), "uuid:\"a\"&<b>");
    EXPECT_EQ(Prop(back, TXMPNamespace::xsDublinCore, "title").SubProperties(0).Name(), "en\"&");
    EXPECT_EQ(Prop(back, TXMPNamespace::xsDublinCore, "title").SubProperties(0).ReadValue(), "x < y & z");
    TXMPSchema* again;
    ASSERT_TRUE(back.FindSchema("http://example.com/a?b=1&c=\"2\"", again));
    EXPECT_EQ(again->Properties("Field").ReadValue(), "v");
}

TEST(XMPPacket, UpdatesFollowThePolicy) {
    TXMPPacket packet;
    packet.SetUpdatePolicy(TXMPWritePolicy::xwUpdateIfExists);
    packet.UpdateProperty(TXMPNamespace::xsTIFF, "Make", "Maker");
    packet.UpdateProperty(TXMPNamespace::xsTIFF, "Make", "");
    EXPECT_TRUE(packet.Empty());

    packet.SetUpdatePolicy(TXMPWritePolicy::xwAlwaysUpdate);
    packet.UpdateProperty(TXMPNamespace::xsTIFF, "Make", "Maker  \n");
    TXMPSchema& tiff = packet.FindOrAddSchema(TXMPNamespace::xsTIFF);
    TXMPProperty* prop;
    EXPECT_TRUE(tiff.FindProperty("Make", prop));
    EXPECT_EQ(prop->ReadValue(), "Maker");
    EXPECT_FALSE(tiff.FindProperty("make", prop));  // a lower-case twin is never created...
    tiff.AddProperty("make").WriteValue("old");
    packet.UpdateProperty(TXMPNamespace::xsTIFF, "Make", "New");
    EXPECT_EQ(tiff.Properties("make").ReadValue(), "New");  // ...but kept in step

    packet.UpdateBagProperty(TXMPNamespace::xsDublinCore, "subject", {"one"});
    TXMPProperty& subject = Prop(packet, TXMPNamespace::xsDublinCore, "subject");
    subject.WriteValue("a;b,c");
    EXPECT_EQ(subject.SubPropertyCount(), 3);
    packet.UpdateProperty(TXMPNamespace::xsDublinCore, "title", "T", TXMPPropertyKind::xpAltArray);
    EXPECT_EQ(Prop(packet, TXMPNamespace::xsDublinCore, "title").SubProperties("x-default").ReadValue(), "T");

    TXMPProperty& flash = packet.FindOrAddSchema(TXMPNamespace::xsExif).AddProperty("ISOSpeedRatings");
    flash.SetKind(TXMPPropertyKind::xpStructure);
    EXPECT_THROW(flash.WriteValue("1"), EInvalidXMPOperation);
    packet.UpdateSeqProperty(TXMPNamespace::xsExif, "ISOSpeedRatings", {"100", "200"});
    EXPECT_EQ(Prop(packet, TXMPNamespace::xsExif, "ISOSpeedRatings").Kind(), TXMPPropertyKind::xpSeqArray);
    EXPECT_EQ(Prop(packet, TXMPNamespace::xsExif, "ISOSpeedRatings").ReadValue(), "100,200");

    packet.SetUpdatePolicy(TXMPWritePolicy::xwRemove);
    packet.UpdateProperty(TXMPNamespace::xsTIFF, "Make", "x");
    EXPECT_FALSE(tiff.FindProperty("Make", prop));
}

TEST(XMPPacket, DateTimeText) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    const auto value = platform::TryEncodeDateTime({2013, 5, 6}, {7, 8, 9, 500}).value();
    EXPECT_EQ(DateTimeToXMPString(value, false), "2013-05-06T07:08:09.500");
    EXPECT_EQ(DateTimeToXMPString(value, true), "2013-05-06T07:08:09.500-05:00");
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(XMPPacket, ExifRatingFallsBackToXMPWithoutChangingIt) {
    TExifData data;
    Load(data.XMPPacket(), "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                           "<rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4'/></rdf:RDF>");
    EXPECT_EQ(data.UserRating(), TWindowsStarRating::urFourStars);
    EXPECT_FALSE(data.XMPPacket().NeedsWriting());
    data.SetUserRating(TWindowsStarRating::urTwoStars);  // an existing property follows the tag
    EXPECT_EQ(Prop(data.XMPPacket(), TXMPNamespace::xsXMPBasic, "Rating").ReadValue(), "2");
    TXMPSchema* ms;
    EXPECT_FALSE(data.XMPPacket().FindSchema(TXMPNamespace::xsMicrosoftPhoto, ms));  // and none is created
}

TEST(XMPPacket, ExifViewsKeepExistingPropertiesInStep) {
    TExifData data;
    Load(data.XMPPacket(),
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:tiff='http://ns.adobe.com/tiff/1.0/'"
         " exif:GPSLatitude='1,2,3S' tiff:XResolution='300'><exif:Flash rdf:parseType='Resource'>"
         "<exif:Fired>False</exif:Fired></exif:Flash></rdf:Description></rdf:RDF>");
    data.GPSLatitude().Assign(TTiffLongWordFraction(51, 1), TTiffLongWordFraction(30, 1), TTiffLongWordFraction(15, 1),
                              TGPSLatitudeRef::ltNorth);
    data.Resolution().SetX(TTiffLongWordFraction(72, 1));
    data.Flash().SetBitSet(0x19);
    data.Resolution().SetY(TTiffLongWordFraction(72, 1));
    EXPECT_EQ(Prop(data.XMPPacket(), TXMPNamespace::xsExif, "GPSLatitude").ReadValue(), "51,30,15N");
    EXPECT_EQ(Prop(data.XMPPacket(), TXMPNamespace::xsTIFF, "XResolution").ReadValue(), "72");
    TXMPProperty& flash = Prop(data.XMPPacket(), TXMPNamespace::xsExif, "Flash");
    EXPECT_TRUE(flash.SubProperties("Fired").ReadValue(false));
    EXPECT_EQ(flash.SubProperties("Mode").ReadValue(0), 3);
    TXMPProperty* absent;
    TXMPSchema* tiff;
    ASSERT_TRUE(data.XMPPacket().FindSchema(TXMPNamespace::xsTIFF, tiff));
    EXPECT_FALSE(tiff->FindProperty("YResolution", absent));  // the Exif object never adds one
    data.Flash().SetBitSet(0);
    TXMPSchema* exif;
    ASSERT_TRUE(data.XMPPacket().FindSchema(TXMPNamespace::xsExif, exif));
    EXPECT_FALSE(exif->FindProperty("Flash", absent));
}

// How a test packet nests: the property itself, what each level opens and closes, the innermost text.
struct TNesting {
    const char* name;
    const char* first;
    const char* open;
    const char* inner;
    const char* close;
    const char* last;
};
const TNesting kStructures{"structures", "", "<dc:s><rdf:Description>", "<dc:v>x</dc:v>",
                           "</rdf:Description></dc:s>", ""};
const TNesting kResourceStructures{"resource structures", "", "<dc:s rdf:parseType='Resource'>", "<dc:v>x</dc:v>",
                                   "</dc:s>", ""};
const TNesting kArrays{"arrays", "<dc:s>", "<rdf:Bag><rdf:li>", "x", "</rdf:li></rdf:Bag>", "</dc:s>"};
const TNesting kPlainElements{"plain elements", "<dc:s>", "<a>", "x", "</a>", "</dc:s>"};

std::string NestedPacket(const TNesting& nesting, int depth) {
    std::string text = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                       "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'>";
    text += nesting.first;
    for (int i = 0; i < depth; ++i) text += nesting.open;
    text += nesting.inner;
    for (int i = 0; i < depth; ++i) text += nesting.close;
    return text + nesting.last + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Nesting far beyond any real packet (tens of thousands of levels, as crafted files have) is refused
// as a damaged packet, whatever nests: structures, arrays, or elements the model does not read; from
// text, a sidecar file, and a TIFF's tag, where the Exif values stay readable and save into a copy.
TEST(XMPPacket, NestingBeyondAnyRealPacketIsRefused) {
    for (const TNesting* nesting : {&kStructures, &kResourceStructures, &kArrays, &kPlainElements}) {
        SCOPED_TRACE(nesting->name);
        const std::string text = NestedPacket(*nesting, 50000);
        TXMPPacket packet;
        EXPECT_THROW(Load(packet, text), EInvalidXMPPacket);
        int errors = 0;
        packet.SetOnLoadError([&](TXMPPacket&, platform::TStream&) { ++errors; });
        Load(packet, text);
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(packet.SchemaCount(), 0);
    }

    TFileWith sidecar(NestedPacket(kStructures, 20000));
    TXMPPacket packet;
    EXPECT_THROW(packet.LoadFromFile(sidecar.Path()), EInvalidXMPPacket);

    testing::ExifBuilder tiff(TEndianness::SmallEndian);
    tiff.main = {tiff.Ascii(271, "Maker"),
                 testing::ExifBuilder::Raw(700, 1, testing::BytesOf("<?xpacket begin=''?>" + NestedPacket(kStructures, 25000)))};
    platform::TMemoryStream source(tiff.Build());
    TExifData exif;
    ASSERT_TRUE(exif.LoadFromGraphic(source));
    ASSERT_TRUE(exif.XMPPacket().HasLazyData());
    EXPECT_EQ(exif.XMPPacket().SchemaCount(), 0);  // dropped when first read
    EXPECT_EQ(exif.CameraMake(), "Maker");
    exif.SetOrientation(TTiffOrientation::toTopLeft);
    platform::TMemoryStream copy(testing::MakeJpeg({}));
    exif.SaveToGraphic(copy);
    copy.SetPosition(0);
    TExifData back;
    ASSERT_TRUE(back.LoadFromGraphic(copy));
    EXPECT_EQ(back.CameraMake(), "Maker");
    EXPECT_EQ(back.Orientation(), TTiffOrientation::toTopLeft);
}

// Structures nested a hundred deep read, change and write back (the written packet nests two
// elements per level); nesting the model does not hold is refused though the XML itself is shallow
// enough.
TEST(XMPPacket, DeepButReadableNestingWritesBack) {
    auto innermost = [](TXMPPacket& packet, int& depth) -> TXMPProperty* {
        TXMPProperty* prop = &Prop(packet, TXMPNamespace::xsDublinCore, "s");
        for (depth = 1; prop->Kind() == TXMPPropertyKind::xpStructure; ++depth) {
            TXMPProperty* next;
            if (!prop->FindSubProperty("s", next)) return prop;
            prop = next;
        }
        return prop;
    };
    TXMPPacket packet;
    Load(packet, NestedPacket(kResourceStructures, 100));
    int depth = 0;
    TXMPProperty* deepest = innermost(packet, depth);
    EXPECT_EQ(depth, 100);
    deepest->UpdateSubProperty("v", "changed");
    TXMPPacket back;
    Load(back, Saved(packet));
    EXPECT_EQ(innermost(back, depth)->SubProperties("v").ReadValue(), "changed");
    EXPECT_EQ(depth, 100);

    TXMPPacket tooDeep;
    EXPECT_THROW(Load(tooDeep, NestedPacket(kResourceStructures, 200)), EInvalidXMPPacket);
}

// The depth limits hold to the level: 512 nested elements (the packet's own three and the property
// among them) and 128 nested properties, whether structures or array items, read (and what is read
// writes back); one level more is a damaged packet.
TEST(XMPPacket, DepthLimitsHoldToTheLevel) {
    struct Case {
        const char* name;
        std::string text;
        int properties;  // nested properties read; 0: refused
    };
    const Case cases[] = {
        {"512 elements", NestedPacket(kPlainElements, 512 - 4), 1},
        {"513 elements", NestedPacket(kPlainElements, 513 - 4), 0},
        {"128 structures", NestedPacket(kResourceStructures, 127), 128},
        {"129 structures", NestedPacket(kResourceStructures, 128), 0},
        {"128 array items", NestedPacket(kArrays, 127), 128},
        {"129 array items", NestedPacket(kArrays, 128), 0},
    };
    auto nested = [](TXMPPacket& packet) {
        int depth = 1;
        for (TXMPProperty* p = &Prop(packet, TXMPNamespace::xsDublinCore, "s"); p->SubPropertyCount() > 0;
             p = &p->SubProperties(0))
            ++depth;
        return depth;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXMPPacket packet;
        if (c.properties == 0) {
            EXPECT_THROW(Load(packet, c.text), EInvalidXMPPacket);
            EXPECT_EQ(packet.SchemaCount(), 0);
            continue;
        }
        EXPECT_NO_THROW(Load(packet, c.text));
        if (packet.SchemaCount() == 0) continue;
        EXPECT_EQ(nested(packet), c.properties);
        packet.SetAboutAttributeValue("changed");  // saved from the model, not as the text read
        TXMPPacket back;
        ASSERT_NO_THROW(Load(back, Saved(packet)));
        EXPECT_EQ(nested(back), c.properties);
    }
}

// Every property holds its namespace's names: a packet whose long URI would be copied into many small
// items is refused, while a real packet's bag of one-letter items under a long custom URI reads.
TEST(XMPPacket, NamespaceNamesCopiedFarBeyondTheTextAreRefused) {
    auto bag = [](size_t uriLength, int items) {
        std::string text = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description"
                           " xmlns:a='http://example.com/" + std::string(uriLength, 'u') + "'><a:p><rdf:Bag>";
        for (int i = 0; i < items; ++i) text += "<rdf:li>x</rdf:li>";
        return text + "</rdf:Bag></a:p></rdf:Description></rdf:RDF>";
    };
    TXMPPacket real;
    Load(real, bag(200, 5000));
    TXMPSchema* schema;
    ASSERT_TRUE(real.FindSchema("http://example.com/" + std::string(200, 'u'), schema));
    TXMPProperty& p = schema->Properties("p");
    EXPECT_EQ(p.SubPropertyCount(), 5000);
    // The items hold one copy of the names between them (millions of attributes read in proportion to
    // their text), and a change of one item's names is its own.
    EXPECT_EQ(&p.SubProperties(0).NamespaceInfo().URI(), &p.SubProperties(4999).NamespaceInfo().URI());
    p.SubProperties(1).NamespaceInfo().SetPrefix("b");
    EXPECT_EQ(p.SubProperties(1).NamespaceInfo().Prefix(), "b");
    EXPECT_EQ(p.SubProperties(1).NamespaceInfo().URI(), schema->URI());
    EXPECT_EQ(p.SubProperties(0).NamespaceInfo().Prefix(), "a");
    EXPECT_EQ(p.NamespaceInfo().Prefix(), "a");

    TXMPPacket crafted;
    EXPECT_THROW(Load(crafted, bag(100000, 3000)), EInvalidXMPPacket);
    EXPECT_EQ(crafted.SchemaCount(), 0);

    // Fields in a namespace other than their structure's hold a copy of its names each, written as
    // attributes or as elements.
    for (const bool elements : {false, true}) {
        SCOPED_TRACE(elements ? "elements" : "attributes");
        auto fields = [&](size_t uriLength, int count) {
            std::string text = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description"
                               " xmlns:a='http://example.com/a/'><a:s xmlns:b='http://example.com/" +
                               std::string(uriLength, 'u') + "'" + (elements ? " rdf:parseType='Resource'>" : "");
            for (int i = 0; i < count; ++i)
                text += elements ? "<b:f" + std::to_string(i) + "/>" : " b:f" + std::to_string(i) + "=''";
            return text + (elements ? "</a:s>" : "/>") + "</rdf:Description></rdf:RDF>";
        };
        TXMPPacket realFields;
        Load(realFields, fields(200, 5000));
        TXMPSchema* a;
        ASSERT_TRUE(realFields.FindSchema("http://example.com/a/", a));
        TXMPProperty& s = a->Properties("s");
        EXPECT_EQ(s.SubPropertyCount(), 5000);
        EXPECT_EQ(s.SubProperties(4999).NamespaceInfo().URI(), "http://example.com/" + std::string(200, 'u'));
        TXMPPacket craftedFields;
        EXPECT_THROW(Load(craftedFields, fields(100000, 3000)), EInvalidXMPPacket);
        EXPECT_EQ(craftedFields.SchemaCount(), 0);
    }
}

// Whatever its text, a packet's model holds at most 250,000 items: properties, schemas and the
// namespace declarations read, the packet's own included. A packet at the limit reads whole; one item
// more, of whichever kind, is a damaged packet (the load-error handler hears of it instead).
TEST(XMPPacket, ModelItemsAreBoundedToTheItem) {
    struct Case {
        const char* name;
        int properties;  // attributes in the namespace `a`, one schema
        int unused;      // declarations on the description that no property uses
        int own;         // property elements declaring a namespace of their own: three items each
        enum { kReads, kRefused, kToTheHandler } outcome;
    };
    // The RDF namespace and `a` are declared always: 2 + unused + (1 + properties) + 3 * own.
    const Case cases[] = {
        {"properties at the limit", 249997, 0, 0, Case::kReads},
        {"one property more", 249998, 0, 0, Case::kRefused},
        {"declarations at the limit", 1, 249996, 0, Case::kReads},
        {"one declaration more", 1, 249997, 0, Case::kRefused},
        {"schemas at the limit", 0, 2, 83332, Case::kReads},
        {"one item more", 0, 0, 83333, Case::kToTheHandler},
    };
    auto text = [](const Case& c) {
        std::string t = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                        "<rdf:Description xmlns:a='http://example.com/a/'";
        for (int i = 0; i < c.unused; ++i) t += " xmlns:u" + std::to_string(i) + "='http://example.com/u/'";
        for (int i = 0; i < c.properties; ++i) t += " a:p" + std::to_string(i) + "='x'";
        t += ">";
        for (int i = 0; i < c.own; ++i) {
            const std::string n = "n" + std::to_string(i);
            t += "<" + n + ":p xmlns:" + n + "='http://example.com/" + std::to_string(i) + "/'>x</" + n + ":p>";
        }
        return t + "</rdf:Description></rdf:RDF>";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string packetText = text(c);
        TXMPPacket packet;
        if (c.outcome == Case::kRefused) {
            EXPECT_THROW(Load(packet, packetText), EInvalidXMPPacket);
            EXPECT_EQ(packet.SchemaCount(), 0);
            continue;
        }
        if (c.outcome == Case::kToTheHandler) {
            int errors = 0;
            packet.SetOnLoadError([&](TXMPPacket&, platform::TStream&) { ++errors; });
            EXPECT_NO_THROW(Load(packet, packetText));
            EXPECT_EQ(errors, 1);
            EXPECT_EQ(packet.SchemaCount(), 0);
            continue;
        }
        EXPECT_NO_THROW(Load(packet, packetText));
        EXPECT_EQ(packet.SchemaCount(), (c.properties > 0 ? 1 : 0) + c.own);
        int properties = 0;
        for (int i = 0; i < packet.SchemaCount(); ++i) properties += packet.Schemas(i).PropertyCount();
        EXPECT_EQ(properties, c.properties + c.own);
    }
}

// The document's markup is bounded before it is parsed, whatever its model would hold: at the bound
// (start tags, attributes and text between tags; closing tags and blanks are free) a packet reads, and
// one element, one attribute or one text node more is refused. Elements outside every description are
// no items of the model.
TEST(XMPPacket, MarkupBeyondAnyPacketIsRefusedBeforeTheDocumentIsBuilt) {
    auto text = [](size_t elements, const std::string& last) {
        // five: <rdf:RDF, xmlns:rdf=, <rdf:Description, xmlns:xmp=, xmp:Rating=
        std::string t = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                        "<rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='1'/>";
        t.reserve(t.size() + 7 * elements + 64);
        for (size_t i = 0; i < elements; ++i) t += "<o></o>";
        return t + last + "</rdf:RDF>";
    };
    const size_t fill = platform::kMaxXMLMarkup - 5;
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {"at the bound", text(fill, ""), true},
        {"one element more", text(fill, "<o/>"), false},
        {"one attribute more", text(fill - 1, "<o a=''></o>"), false},
        {"text at the bound", text(fill - 1, "x"), true},
        {"one text node more", text(fill, "x"), false},
        {"blanks at the bound", text(fill, " \r\n\t"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXMPPacket packet;
        if (!c.reads) {
            EXPECT_THROW(Load(packet, c.text), EInvalidXMPPacket);
            EXPECT_EQ(packet.SchemaCount(), 0);
            continue;
        }
        Load(packet, c.text);
        EXPECT_EQ(Prop(packet, TXMPNamespace::xsXMPBasic, "Rating").ReadValue(), "1");
    }
}

// Namespace prefixes mean what the declarations in force at each element say: an inner declaration
// hides an outer one only within its element, declarations on a container element reach its fields,
// and an element without a prefix takes the default namespace.
TEST(XMPPacket, PrefixesFollowTheScopeOfTheirDeclarations) {
    TXMPPacket packet;
    Load(packet, "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                 "<rdf:Description xmlns:p='http://one/'>"
                 "<p:a>1</p:a><p:b xmlns:p='http://two/'>2</p:b><p:c>3</p:c>"
                 "<p:s><rdf:Description xmlns:q='http://three/' q:f='4'><q:g>5</q:g></rdf:Description></p:s>"
                 "<e xmlns='http://four/'>6</e>"
                 "</rdf:Description></rdf:RDF>");
    auto names = [&](const std::string& uri) {
        std::string result;
        TXMPSchema* schema;
        if (!packet.FindSchema(uri, schema)) return result;
        for (int i = 0; i < schema->PropertyCount(); ++i)
            result += schema->Properties(i).Name() + "=" + schema->Properties(i).ReadValue() + " ";
        return result;
    };
    EXPECT_EQ(names("http://one/"), "a=1 c=3 s= ");
    EXPECT_EQ(names("http://two/"), "b=2 ");
    EXPECT_EQ(names("http://four/"), "e=6 ");
    TXMPSchema* one;
    ASSERT_TRUE(packet.FindSchema("http://one/", one));
    TXMPProperty& s = one->Properties("s");
    ASSERT_EQ(s.SubPropertyCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(s.SubProperties(i).NamespaceInfo().URI(), "http://three/");
        EXPECT_EQ(s.SubProperties(i).NamespaceInfo().Prefix(), "q");
    }
    EXPECT_EQ(s.SubProperties("f").ReadValue(), "4");
    EXPECT_EQ(s.SubProperties("g").ReadValue(), "5");
}

// A field may bind its structure's prefix to a namespace of its own, on its element or on the
// structure's container: the field is in that namespace (no longer its parent's), its siblings stay in
// the structure's, and a packet written from the model reads back the same.
TEST(XMPPacket, AFieldRebindingItsStructuresPrefixKeepsItsNamespace) {
    TXMPPacket packet;
    Load(packet, "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                 "<rdf:Description xmlns:p='http://one/'>"
                 "<p:s rdf:parseType='Resource'><p:f xmlns:p='http://two/'>1</p:f><p:g>2</p:g></p:s>"
                 "<p:t><rdf:Description><p:h xmlns:p='http://three/'>3</p:h><p:i>4</p:i></rdf:Description></p:t>"
                 "<p:u><rdf:Description xmlns:p='http://four/' p:j='5'/></p:u>"
                 "</rdf:Description></rdf:RDF>");
    struct Field {
        const char* structure;
        const char* name;
        const char* value;
        const char* uri;
    };
    const Field fields[] = {
        {"s", "f", "1", "http://two/"},   {"s", "g", "2", "http://one/"}, {"t", "h", "3", "http://three/"},
        {"t", "i", "4", "http://one/"},   {"u", "j", "5", "http://four/"},
    };
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "written and read back" : "read");
        TXMPPacket back;
        if (written) {
            packet.Changed(true);  // serialise the model, not the text read
            Load(back, Saved(packet));
        }
        TXMPPacket& model = written ? back : packet;
        TXMPSchema* one;
        ASSERT_TRUE(model.FindSchema("http://one/", one));
        for (const Field& f : fields) {
            SCOPED_TRACE(f.name);
            TXMPProperty* structure;
            ASSERT_TRUE(one->FindProperty(f.structure, structure));
            TXMPProperty* field;
            ASSERT_TRUE(structure->FindSubProperty(f.name, field));
            EXPECT_EQ(field->ReadValue(), f.value);
            EXPECT_EQ(field->NamespaceInfo().URI(), f.uri);
            EXPECT_EQ(field->NamespaceInfo().Prefix(), "p");
            EXPECT_EQ(field->ParentNamespace(), std::string(f.uri) == "http://one/");
        }
    }
}

// Every packet of the corpus parses, and its re-serialised form is XML that xmllint accepts and that
// reads back to the same properties.
TEST(XMPPacket, CorpusPacketsReserialise) {
    const fs::path corpus = GLIMMER_CORPUS_DIR;
    if (corpus.empty() || !fs::exists(corpus)) GTEST_SKIP() << "corpus not available";
    const bool haveXmllint = std::system("xmllint --version >/dev/null 2>&1") == 0;
    std::function<std::string(TXMPProperty&)> dump = [&](TXMPProperty& p) {
        std::string s = p.NamespaceInfo().URI() + "|" + p.Name() + "|" + std::to_string(static_cast<int>(p.Kind())) +
                        "=" + (p.Kind() == TXMPPropertyKind::xpSimple ? p.ReadValue() : "") + "{";
        for (int i = 0; i < p.SubPropertyCount(); ++i) s += dump(p.SubProperties(i)) + ";";
        return s + "}";
    };
    auto model = [&](TXMPPacket& packet) {
        std::string s;
        for (int i = 0; i < packet.SchemaCount(); ++i)
            for (int j = 0; j < packet.Schemas(i).PropertyCount(); ++j) s += dump(packet.Schemas(i).Properties(j)) + "\n";
        return s;
    };
    int packets = 0;
    for (const char* folder : {"exif-samples", "metadata-samples"}) {
        if (!fs::exists(corpus / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(corpus / folder)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().string());
            TXMPPacket packet;
            try {
                if (!packet.LoadFromGraphic(entry.path().string()) || packet.Empty()) continue;
            } catch (const std::exception&) {
                continue;  // damaged files and packets are refused
            }
            ++packets;
            const std::string before = model(packet);
            packet.Changed(true);  // forget the loaded text: serialise the model
            const std::string text = Saved(packet);
            TXMPPacket back;
            Load(back, text);
            EXPECT_EQ(model(back), before);
            if (!haveXmllint) continue;
            const fs::path file = fs::temp_directory_path() / ("xmp-check-" + std::to_string(::getpid()) + ".xml");
            std::ofstream(file, std::ios::binary) << text;
            EXPECT_EQ(std::system(("xmllint --noout --nonet '" + file.string() + "' 2>/dev/null").c_str()), 0);
            fs::remove(file);
        }
    }
    EXPECT_GT(packets, 10);
}

} // namespace
} // namespace metadata
