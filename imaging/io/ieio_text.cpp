// Pictures written as text (a constant declaration, a hexadecimal list, Base64 or a character
// picture of the pixels) and read back from Base64.
#include "imaging/container/iebase64.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace imaging {

namespace {

// Text output takes one of two roads: a character picture is drawn straight from the target's
// pixels, while the other forms first encode the picture into memory and then write those bytes as
// a list or as Base64. The file overloads open the file and pass it to the stream overloads, which
// do the work. Reading reverses the Base64 form alone: the text is decoded into memory and loaded
// from there as an ordinary stream.
constexpr size_t kFlushAfter = 70;  // a declaration line is written once longer than this

std::string Hex2(uint8_t b) {
    // Two digits and the terminating zero; 5 gives "05", so every byte takes the same width.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// The picture encoded as ImageFormat, as bytes.
std::vector<uint8_t> Encoded(TRovodErIO& IO, int32_t ImageFormat) {
    platform::TMemoryStream s;
    IO.SaveToStream(s, ImageFormat);
    std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
    // Saving leaves the position behind the written data, so without this the read would find
    // nothing left.
    s.SetPosition(0);
    if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// "value, value, ..., last" broken into lines; each byte but the last is Prefix, hex and ",".
// No bytes (a save that failed) gives no list at all rather than a last byte that is not there.
void WriteList(platform::TStream& Out, const std::vector<uint8_t>& Bytes, const std::string& Prefix,
               const std::string& Indent, const std::string& End) {
    if (Bytes.empty()) return;
    std::string line;
    // Written as i + 1 < size, the loop holds back the last byte, which takes End instead of a
    // comma.
    for (size_t i = 0; i + 1 < Bytes.size(); ++i) {
        line += Prefix + Hex2(Bytes[i]) + ",";
        // Tested after appending and without Indent: "$FF," is 4 characters, so a line ends after
        // 18 bytes (72), while "0xFF," ends it after 15 (75), since 14 make exactly 70.
        if (line.size() > kFlushAfter) {
            IEStreamWriteLine(Out, Indent + line);
            line.clear();
        }
    }
    // The line may be empty here when the loop has just flushed; 19 bytes with prefix "$" give a
    // line of 18 and a last line of one.
    IEStreamWriteLine(Out, Indent + line + Prefix + Hex2(Bytes.back()) + End);
}

// Reads pixels as 24-bit RGB, so the caller converts the target first. Each pixel becomes one
// character and each row one line, with no scaling.
void WriteASCIIArt(TIEBitmap& Picture, platform::TStream& Out) {
    static constexpr char kRamp[] = "W@#*+:.,  ";  // black to white; the last two are blanks
    const TIERovodErGlobalSettings* s = GlobalSettingsInstance();
    for (int32_t y = 0; y < Picture.GetHeight(); ++y) {
        std::string line;
        line.reserve(static_cast<size_t>(Picture.GetWidth()));
        for (int32_t x = 0; x < Picture.GetWidth(); ++x) {
            const TRGB c = Picture.GetPixels_ie24RGB(x, y);
            // The weights are percentages taken from the global settings; when they add up to 100,
            // gray stays within 0 to 255.
            const int32_t gray = (c.r * s->RedToGrayCoef + c.g * s->GreenToGrayCoef + c.b * s->BlueToGrayCoef) / 100;
            // Truncation gives the steps: gray 0 is index 0 ("W"), 128 is 4 ("+"), 254 is 8, and
            // only 255 reaches 9.
            const int32_t index = static_cast<int32_t>(gray / 255.0 * 9);
            // Settings whose weights add up to more than 100 can push the index past the ramp;
            // such pixels become blanks.
            line += kRamp[index >= 0 && index <= 9 ? index : 9];
        }
        IEStreamWriteLine(Out, line);
    }
}

} // namespace

void TRovodErIO::SaveToText(const std::string& FileName, int32_t ImageFormat, TIETextFormat TextFormat) {
    platform::TFileStream file(FileName, platform::TFileMode::fmCreate);
    // Recorded before the stream overload runs, because that one builds the declared constant
    // names from it.
    fParams->FileName = FileName;
    SaveToText(file, ImageFormat, TextFormat);
}

void TRovodErIO::SaveToText(platform::TStream& Stream, int32_t ImageFormat, TIETextFormat TextFormat) {
    if (TextFormat == TIETextFormat::ietfASCIIArt) {
        // This converts the target itself, not a copy, and ImageFormat plays no part. If it fails,
        // nothing is written.
        if (!MakeConsistentBitmap({TIEPixelFormat::ie24RGB})) return;
        WriteASCIIArt(*fIEBitmap, Stream);
        return;
    }
    // A direct stream save has no name of its own and uses the one last recorded in the
    // parameters; "cat.bmp" gives cat_bmp and cat_bmp_Size.
    std::string name = fParams->FileName;
    if (const size_t dot = name.find('.'); dot != std::string::npos) name[dot] = '_';
    const std::string sizeName = name + "_Size";
    const std::vector<uint8_t> bytes = Encoded(*this, ImageFormat);
    switch (TextFormat) {
        case TIETextFormat::ietfPascal:
            IEStreamWriteLine(Stream, "const");
            IEStreamWriteLine(Stream, "  " + sizeName + " = " + std::to_string(bytes.size()) + ";");
            IEStreamWriteLine(Stream, "  " + name + " : array [0.." + sizeName + " - 1] of byte = (");
            // WriteList writes nothing for an empty list, so the bracket opened above is closed
            // here.
            if (bytes.empty()) IEStreamWriteLine(Stream, "    );");
            WriteList(Stream, bytes, "$", "    ", ");");
            break;
        case TIETextFormat::ietfHex:
            IEStreamWriteLine(Stream, "\\\\ Size=" + std::to_string(bytes.size()));
            WriteList(Stream, bytes, "0x", "", "");
            break;
        case TIETextFormat::ietfBase64: {
            platform::TMemoryStream source(bytes);
            IEEncodeBase64Stream(source, Stream, 76);
            break;
        }
        // Already handled before the switch.
        case TIETextFormat::ietfASCIIArt: break;
    }
}

bool TRovodErIO::LoadFromText(const std::string& FileName, TIETextFormat TextFormat) {
    // Checked before the file is opened, so an unsupported format throws this exception even when
    // the file does not exist.
    if (TextFormat != TIETextFormat::ietfBase64) throw platform::Exception("Unsupported text format");
    platform::TFileStream file(FileName, platform::TFileMode::fmOpenRead);
    return LoadFromText(file, TextFormat);
}

bool TRovodErIO::LoadFromText(platform::TStream& Stream, TIETextFormat TextFormat) {
    if (TextFormat != TIETextFormat::ietfBase64) throw platform::Exception("Unsupported text format");
    platform::TMemoryStream decoded;
    IEDecodeBase64Stream(Stream, decoded);
    // Decoding leaves the position at the end, and the load reads from the current position.
    decoded.SetPosition(0);
    return LoadFromStream(decoded);
}

} // namespace imaging
