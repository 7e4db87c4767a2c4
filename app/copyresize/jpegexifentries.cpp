#include "app/copyresize/jpegexifentries.h"

#include "metadata/jpegsegments.h"

#include <string_view>
#include <vector>

namespace app {

namespace {

using metadata::TExifSectionKind;
using metadata::TTiffDataType;

// Resolution of a JPEG's JFIF header: the unit as Exif counts it (1 none: the densities are the
// pixels' aspect ratio, 2 inch, 3 centimetre) and the densities; unit 0 without a JFIF header.
struct TJfifDensity {
    uint16_t Unit = 0;
    uint16_t X = 0, Y = 0;
};

struct TCopyFacts {
    TJfifDensity Density;
    bool ColourProfile = false;
};

TCopyFacts ReadCopyFacts(platform::TStream& Copy) {
    TCopyFacts facts;
    Copy.SetPosition(0);
    metadata::IJPEGHeaderParserPtr parser = metadata::JPEGHeader(Copy, metadata::JPEGMarkers({0xE0, 0xE2}));
    while (parser->MoveNext()) {
        platform::TStream& data = parser->Current()->Data();
        std::string bytes(static_cast<size_t>(data.GetSize()), '\0');
        data.SetPosition(0);
        data.ReadBuffer(bytes.data(), data.GetSize());
        const auto byteAt = [&bytes](size_t i) { return uint8_t(bytes[i]); };
        if (parser->Current()->MarkerNum() == 0xE2) {
            facts.ColourProfile |= bytes.starts_with(std::string_view("ICC_PROFILE\0", 12));
        } else if (bytes.size() >= 12 && bytes.starts_with(std::string_view("JFIF\0", 5)) && facts.Density.Unit == 0 &&
                   byteAt(7) <= 2) {
            facts.Density = {uint16_t(byteAt(7) + 1), uint16_t(byteAt(8) << 8 | byteAt(9)),
                             uint16_t(byteAt(10) << 8 | byteAt(11))};
        }
    }
    Copy.SetPosition(0);
    return facts;
}

void AddBytes(metadata::TExtendableExifSection& Section, metadata::TTiffTagID ID, std::string_view Bytes) {
    if (!Section.Find(ID))
        Section.AddOrUpdate(ID, TTiffDataType::tdUndefined, static_cast<int32_t>(Bytes.size()), Bytes.data());
}

// exif:ColorSpace of the packet when it holds one of the values Exif knows; 0 otherwise.
int XMPColorSpace(metadata::TXMPPacket& Packet) {
    metadata::TXMPSchema* schema;
    metadata::TXMPProperty* property;
    if (!Packet.FindSchema(metadata::TXMPNamespace::xsExif, schema) || !schema->FindProperty("ColorSpace", property))
        return 0;
    const int value = property->ReadValue(0);
    return value == 1 || value == 2 || value == 0xFFFF ? value : 0;
}

} // namespace

void AddRequiredJpegExifEntries(metadata::TExifData& Exif, platform::TStream& Copy, int32_t Width, int32_t Height) {
    // Written as tags only: the XMP packet keeps what it says (a packet rewritten for them would
    // also lose the name of the program that wrote it).
    const TCopyFacts facts = ReadCopyFacts(Copy);
    metadata::TExtendableExifSection& general = Exif.Sections(TExifSectionKind::esGeneral);
    // Only where a tag is absent: a tag the source has, whatever its form, stays as it was; but for
    // the resolution, whose three tags say something only together. A resolution without its unit is
    // in inches, as Exif and TIFF read it then, and says so. One without X or Y, or in a unit Exif
    // does not know, says nothing: it gives way to the copy's JFIF header, as where the source states
    // none: a resolution or only the pixels' aspect ratio (without a header, square pixels: 1/1
    // without a unit).
    const bool x = general.Find(282), y = general.Find(283), unit = general.Find(296);
    uint16_t unitValue = 0;
    const bool knownUnit = unit && general.TryGetWordValue(296, 0, unitValue) && unitValue >= 1 && unitValue <= 3;
    if (x && y && !unit) {
        general.SetWordValue(296, 0, 2);
    } else if ((x || y || unit) && !(x && y && knownUnit)) {
        general.Remove(std::vector<metadata::TTiffTagID>{282, 283, 296});
    }
    if (!general.Find(282) && !general.Find(283) && !general.Find(296)) {
        const bool given = facts.Density.Unit != 0 && facts.Density.X != 0 && facts.Density.Y != 0;
        general.SetFractionValue(282, 0, {given ? facts.Density.X : 1u, 1});
        general.SetFractionValue(283, 0, {given ? facts.Density.Y : 1u, 1});
        general.SetWordValue(296, 0, given ? facts.Density.Unit : 1);
    }
    if (!general.Find(531)) general.SetWordValue(531, 0, 1);  // centred, as JPEG samples its colour

    metadata::TExtendableExifSection& details = Exif.Sections(TExifSectionKind::esDetails);
    AddBytes(details, 36864, "0230");
    AddBytes(details, 37121, std::string_view("\1\2\3\0", 4));  // Y, Cb, Cr
    AddBytes(details, 40960, "0100");
    if (!details.Find(40961)) {
        // as the packet says, else uncalibrated or sRGB
        const int packet = XMPColorSpace(Exif.XMPPacket());
        details.SetWordValue(40961, 0, packet > 0 ? uint16_t(packet) : facts.ColourProfile ? 0xFFFF : 1);
    }
    if (!details.Find(40962)) details.SetLongWordValue(40962, 0, uint32_t(Width));
    if (!details.Find(40963)) details.SetLongWordValue(40963, 0, uint32_t(Height));
}

} // namespace app
