/*
 * Keeps the bytes of an ICC profile, opens them in Little CMS and converts pixel rows from that
 * profile to a second one. The loading methods fill fRaw and end in Open, which opens the profile,
 * takes a new serial number and reads the text properties. The bitmap methods call Transform row
 * by row: InitTransform prepares the engine transform or keeps a matching one, then
 * TransformPrepared widens the row to 16-bit records, runs the engine and narrows the result.
 * TransformPrepared on its own needs an earlier successful InitTransform with the same two
 * layouts.
 */
#include "imaging/io/ieicc.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieprofiles.h"
#include "platform/rtl/streams.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace imaging {

namespace {

// The engine reports refused profiles and transforms through its result values; its log would only
// print them, so it is silenced once, by whichever thread opens the first profile.
void EngineStartup() {
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {}); });
}

// Every opening gets a new number: a transform records the number of its destination's opening.
std::atomic<uint64_t> gOpenSerial{0};

// Rows are exchanged with the engine as records of four 16-bit channels per pixel (the unused
// channels of one- and three-channel layouts are padding).
constexpr int kChannels = 4;

// Describes the 16-bit records that Expand produces, not the bytes of the bitmap. That is why BGR
// and both 48-bit byte orders share the RGB description: Expand has already put the channels and
// bytes in order. Colour and extra channels add up to kChannels in each case (3+1, 4+0, 1+3), so a
// changed record size must be changed here too.
cmsUInt32Number EngineFormat(TIEColorSpace Layout) {
    switch (Layout) {
        case TIEColorSpace::iecmsRGB:
        case TIEColorSpace::iecmsBGR:
        case TIEColorSpace::iecmsRGB48:
        case TIEColorSpace::iecmsRGB48_SE:
            return COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(2) | EXTRA_SH(1);
        case TIEColorSpace::iecmsCMYK:
        case TIEColorSpace::iecmsCMYK6: return COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(2);
        case TIEColorSpace::iecmsCIELab: return COLORSPACE_SH(PT_Lab) | CHANNELS_SH(3) | BYTES_SH(2) | EXTRA_SH(1);
        case TIEColorSpace::iecmsGray8: return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(2) | EXTRA_SH(3);
        case TIEColorSpace::iecmsYCBCR: return COLORSPACE_SH(PT_YCbCr) | CHANNELS_SH(3) | BYTES_SH(2) | EXTRA_SH(1);
    }
    return 0;
}

// These sizes must agree with the steps by which Expand and Pack advance their byte pointers,
// because RowsHold relies on them to keep a conversion inside the row.
int32_t BytesPerPixel(TIEColorSpace Layout) {
    switch (Layout) {
        case TIEColorSpace::iecmsCMYK: return 4;
        case TIEColorSpace::iecmsCMYK6:
        case TIEColorSpace::iecmsRGB48:
        case TIEColorSpace::iecmsRGB48_SE: return 6;
        case TIEColorSpace::iecmsGray8: return 1;
        // RGB, BGR, CIELab and YCbCr arrive here, with three bytes each.
        default: return 3;
    }
}

// Multiplying by 257 repeats the byte in both halves, so the full range is reached: 255 becomes
// 65535 and 0x80 becomes 0x8080. High gets the same byte back.
constexpr uint16_t Wide(int v) { return static_cast<uint16_t>(v * 257); }
// Drops the low byte without rounding: 0x12FF gives 0x12.
constexpr uint8_t High(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

// One row of Layout pixels into 16-bit records.
void Expand(const uint8_t* s, TIEColorSpace Layout, uint16_t* d, int32_t Width) {
    // The record pointer moves by four channels for every layout, while each case moves the source
    // pointer by its own pixel size. Channels a layout does not have are not written here; the
    // caller has zeroed them.
    for (int32_t x = 0; x < Width; ++x, d += kChannels) {
        switch (Layout) {
            case TIEColorSpace::iecmsRGB:
            case TIEColorSpace::iecmsYCBCR:
                d[0] = Wide(s[0]), d[1] = Wide(s[1]), d[2] = Wide(s[2]);
                s += 3;
                break;
            case TIEColorSpace::iecmsBGR:
                d[0] = Wide(s[2]), d[1] = Wide(s[1]), d[2] = Wide(s[0]);
                s += 3;
                break;
            case TIEColorSpace::iecmsCMYK:  // stored inverted: the engine wants ink amounts
                // A stored 255 becomes 0 (no ink) and a stored 0 becomes 65535 (full ink).
                for (int c = 0; c < 4; ++c) d[c] = Wide(255 - s[c]);
                s += 4;
                break;
            case TIEColorSpace::iecmsCMYK6:
                // Unlike iecmsCMYK these values are not inverted. Only the first four of the six
                // bytes are read.
                for (int c = 0; c < 4; ++c) d[c] = Wide(s[c]);
                s += 6;
                break;
            case TIEColorSpace::iecmsCIELab:  // a and b are signed; -128 has no place above 0 and is clamped
                d[0] = Wide(s[0]);
                // Shifts the signed value so that it starts at 0: -127 gives 0, 0 gives 127 and
                // 127 gives 254, each then widened. Pack subtracts the same 127, so the two
                // offsets must stay equal.
                d[1] = Wide(std::max(0, static_cast<int8_t>(s[1]) + 127));
                d[2] = Wide(std::max(0, static_cast<int8_t>(s[2]) + 127));
                s += 3;
                break;
            case TIEColorSpace::iecmsGray8: d[0] = Wide(*s++); break;
            case TIEColorSpace::iecmsRGB48:
                // Low byte first: the bytes 0x34 0x12 give 0x1234.
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint16_t>(s[2 * c] | s[2 * c + 1] << 8);
                s += 6;
                break;
            case TIEColorSpace::iecmsRGB48_SE:
                // High byte first: the bytes 0x12 0x34 give 0x1234.
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint16_t>(s[2 * c] << 8 | s[2 * c + 1]);
                s += 6;
                break;
        }
    }
}

// The inverse of Expand.
void Pack(const uint16_t* s, uint8_t* d, TIEColorSpace Layout, int32_t Width) {
    // Here the record pointer advances in the loop header and each case advances the byte pointer,
    // by the same pixel sizes as in Expand.
    for (int32_t x = 0; x < Width; ++x, s += kChannels) {
        switch (Layout) {
            case TIEColorSpace::iecmsRGB:
            case TIEColorSpace::iecmsYCBCR:
                d[0] = High(s[0]), d[1] = High(s[1]), d[2] = High(s[2]);
                d += 3;
                break;
            case TIEColorSpace::iecmsBGR:
                d[0] = High(s[2]), d[1] = High(s[1]), d[2] = High(s[0]);
                d += 3;
                break;
            case TIEColorSpace::iecmsCMYK:
                // Turns ink amounts back into the inverted storage: full ink, 65535, is stored as
                // 0.
                for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(255 - High(s[c]));
                d += 4;
                break;
            case TIEColorSpace::iecmsCMYK6:  // the two bytes after the inks are not used
                for (int c = 0; c < 4; ++c) d[c] = High(s[c]);
                d += 6;
                break;
            case TIEColorSpace::iecmsCIELab:
                d[0] = High(s[0]);
                // A high byte of 127 becomes 0 and one of 0 becomes -127. A high byte of 255 would
                // give 128, which does not fit a signed byte, so it is limited to 127.
                d[1] = static_cast<uint8_t>(static_cast<int8_t>(std::min(127, High(s[1]) - 127)));
                d[2] = static_cast<uint8_t>(static_cast<int8_t>(std::min(127, High(s[2]) - 127)));
                d += 3;
                break;
            case TIEColorSpace::iecmsGray8: *d++ = High(s[0]); break;
            case TIEColorSpace::iecmsRGB48:
                // Both bytes of the channel are kept, so the 48-bit layouts lose no precision
                // here, unlike the 8-bit ones.
                for (int c = 0; c < 3; ++c) d[2 * c] = static_cast<uint8_t>(s[c]), d[2 * c + 1] = High(s[c]);
                d += 6;
                break;
            case TIEColorSpace::iecmsRGB48_SE:
                for (int c = 0; c < 3; ++c) d[2 * c] = High(s[c]), d[2 * c + 1] = static_cast<uint8_t>(s[c]);
                d += 6;
                break;
        }
    }
}

// Takes iecmsYCBCR as the highest layout value; a layout added after it in the enumeration would
// be rejected until this bound is moved.
bool IsLayout(int32_t Value) {
    return Value >= 0 && Value <= static_cast<int32_t>(TIEColorSpace::iecmsYCBCR);
}

// The row layout of a pixel format that ConvertBitmap handles.
bool LayoutOf(TIEPixelFormat Format, TIEColorSpace& Layout) {
    // ie24RGB maps to the BGR layout because its bytes are read blue first. For any other format
    // the result is false and Layout is left unset, so callers must test the result before using
    // it.
    switch (Format) {
        case TIEPixelFormat::ie8g: Layout = TIEColorSpace::iecmsGray8; return true;
        case TIEPixelFormat::ie24RGB: Layout = TIEColorSpace::iecmsBGR; return true;
        case TIEPixelFormat::ieCMYK: Layout = TIEColorSpace::iecmsCMYK; return true;
        case TIEPixelFormat::ie48RGB: Layout = TIEColorSpace::iecmsRGB48; return true;
        case TIEPixelFormat::ieCIELab: Layout = TIEColorSpace::iecmsCIELab; return true;
        default: return false;
    }
}

// Whether rows of Bitmap hold Width pixels of every given layout.
bool RowsHold(TIEBaseBitmap* Bitmap, std::initializer_list<TIEColorSpace> Layouts) {
    // 64-bit, so that width times pixel size cannot overflow. A 100-pixel row needs 400 bytes for
    // CMYK and 600 for a 48-bit layout.
    const int64_t w = Bitmap->GetWidth();
    for (TIEColorSpace l : Layouts)
        if (w * BytesPerPixel(l) > Bitmap->GetRowLen()) return false;
    return true;
}

// ICC profiles store their numbers with the high byte first: 00 00 02 0C reads as 524. Each byte
// is widened to unsigned before the shift, so a high top byte does not run into a sign bit.
uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The zero-terminated text at Offset, when it ends inside the profile within 1000 characters.
bool TextAt(const std::vector<uint8_t>& Raw, uint64_t Offset, std::string& Text) {
    // Offset is 64 bits wide, so the callers' additions to a 32-bit tag offset cannot wrap round
    // and pass this test.
    if (Offset >= Raw.size()) return false;
    const auto* begin = Raw.data() + Offset;
    const auto* end = Raw.data() + Raw.size();
    const auto* zero = std::find(begin, end, 0);
    // A text of 999 characters is accepted and one of 1000 is not. On failure Text keeps its
    // former value.
    if (zero == end || zero - begin >= 1000) return false;
    Text.assign(reinterpret_cast<const char*>(begin), reinterpret_cast<const char*>(zero));
    return true;
}

} // namespace

TIEICC::TIEICC(bool /*UseLCMS*/) {}

TIEICC::~TIEICC() { Clear(); }

// ---- The profile bytes ---------------------------------------------------------------------------

void TIEICC::LoadFromBuffer(const void* buffer, int32_t bufferlen) {
    // Clear empties fRaw before the copy is made, so buffer must not point into this holder's own
    // bytes.
    Clear();
    if (buffer != nullptr && bufferlen > 0) {
        const auto* p = static_cast<const uint8_t*>(buffer);
        fRaw.assign(p, p + bufferlen);
    }
    // Also runs when there was nothing to copy: no profile is opened then and IsValid is false.
    Open();
}

void TIEICC::LoadFromStream(platform::TStream& Stream, bool StandardICC) {
    Clear();
    int64_t length;
    if (StandardICC) {
        Stream.SetPosition(0);
        length = Stream.GetSize();
    } else {
        int32_t stored = 0;
        // The length is read as four bytes in the machine's own byte order, the form SaveToStream
        // writes.
        Stream.ReadBuffer(&stored, sizeof stored);
        length = stored;
    }
    // The length comes from the stream: it must not ask for more than the stream still holds.
    length = std::clamp<int64_t>(length, 0, std::max<int64_t>(0, Stream.GetSize() - Stream.GetPosition()));
    // After the clamp, a stored length of -5 gives an empty profile, and a stored 5000 with only
    // 300 bytes left in the stream reads 300.
    fRaw.resize(static_cast<size_t>(length));
    if (length > 0) Stream.ReadBuffer(fRaw.data(), length);
    Open();
}

void TIEICC::LoadFromFile(const std::string& FileName) {
    platform::TFileStream stream(FileName, platform::TFileMode::fmOpenRead);
    LoadFromStream(stream, true);
}

void TIEICC::SaveToStream(platform::TStream& Stream, bool StandardICC) const {
    if (!StandardICC) {
        // Must stay the counterpart of the non-standard branch of LoadFromStream: four length
        // bytes, then the profile. An empty holder writes just a length of 0.
        const int32_t length = RawLength();
        Stream.WriteBuffer(&length, sizeof length);
    }
    if (!fRaw.empty()) Stream.WriteBuffer(fRaw.data(), static_cast<int64_t>(fRaw.size()));
}

void TIEICC::Assign(const TIEICC& Source) {
    // Without this test Clear would wipe the bytes that are about to be copied.
    if (&Source == this) return;
    // The engine's sRGB profile has no bytes to copy, so it is created anew instead.
    if (Source.fRaw.empty() && Source.fBuiltinSRGB) {
        Assign_sRGBProfile();
        return;
    }
    Clear();
    fRaw = Source.fRaw;
    Open();
}

void TIEICC::Clear() {
    // DropTransform rather than FreeTransform: clearing a holder does not count as having applied
    // its profile.
    DropTransform();
    CloseProfile();
    fRaw.clear();
    fApplied = false;
}

void TIEICC::CloseProfile() {
    if (fProfile != nullptr) cmsCloseProfile(static_cast<cmsHPROFILE>(fProfile));
    fProfile = nullptr;
    fBuiltinSRGB = false;
}

// Common end of the loading methods; it expects fRaw to be filled already. The serial number is
// taken even when the engine refuses the bytes, so a transform made for this holder's former
// profile no longer matches in InitTransform.
void TIEICC::Open() {
    EngineStartup();
    CloseProfile();
    if (!fRaw.empty()) fProfile = cmsOpenProfileFromMem(fRaw.data(), static_cast<cmsUInt32Number>(fRaw.size()));
    fOpenSerial = ++gOpenSerial;
    ReadTextProperties();
}

// The header's two colour spaces and the texts of the "desc" and "cprt" tags, read from the bytes
// themselves so that a profile the engine refuses still shows them.
void TIEICC::ReadTextProperties() {
    if (fRaw.size() < 132) return;  // the tag count sits at 128..131
    const auto* raw = fRaw.data();
    // Four characters are kept, padding blanks included, which is why CheckTransform compares with
    // "RGB " and "Lab ".
    fInputColorSpace.assign(reinterpret_cast<const char*>(raw + 16), 4);
    fOutputColorSpace.assign(reinterpret_cast<const char*>(raw + 20), 4);
    const uint32_t count = BigEndian32(raw + 128);
    // An implausible tag count ends the reading here; the two colour spaces are already set by
    // then.
    if (count < 1 || count > 1000) return;
    const uint64_t size = fRaw.size();
    for (uint64_t i = 0; i < count; ++i) {
        // The tag table starts at 132 with 12 bytes per entry: a four-character name, the offset
        // and the length. Entry 0 is at 132 and entry 1 at 144, with its offset at 148 and its
        // length at 152.
        const uint64_t entry = 132 + 12 * i;
        if (entry + 12 > size) return;
        const uint64_t offset = BigEndian32(raw + entry + 4), length = BigEndian32(raw + entry + 8);
        // the stored values are signed 32-bit numbers: a negative one reads here as above 2^31
        if (offset > size || length > size) return;
        // Only this tag is passed over; later entries may still hold a usable text.
        if (length >= 1000) continue;
        // The text of "desc" follows a type name, four reserved bytes and a character count, hence
        // 12; "cprt" has no count, hence 8. A text that TextAt rejects leaves the property as it
        // was.
        if (std::memcmp(raw + entry, "desc", 4) == 0) TextAt(fRaw, offset + 12, fDescription);
        else if (std::memcmp(raw + entry, "cprt", 4) == 0) TextAt(fRaw, offset + 8, fCopyright);
    }
}

// ---- Built-in profiles ---------------------------------------------------------------------------

void TIEICC::Assign_sRGBProfile() {
    // There are no bytes to hand to Open, so the steps it would do are done here: the engine
    // start-up and a new serial number. Without the new number, a transform made for this holder's
    // earlier profile could be taken as still matching.
    Clear();
    EngineStartup();
    fProfile = cmsCreate_sRGBProfile();
    // Assign relies on this flag to recreate the profile in another holder.
    fBuiltinSRGB = fProfile != nullptr;
    fOpenSerial = ++gOpenSerial;
}

void TIEICC::Assign_AdobeRGB1998() {
    LoadFromBuffer(IEBuiltinAdobeRGBProfile.data(), static_cast<int32_t>(IEBuiltinAdobeRGBProfile.size()));
}

void TIEICC::Assign_CMYKProfile() {
    LoadFromBuffer(IEBuiltinCMYKProfile.data(), static_cast<int32_t>(IEBuiltinCMYKProfile.size()));
}

void TIEICC::Assign_LabProfile(double, double, double) { Clear(); }
void TIEICC::Assign_LabProfileFromTemp(int32_t) { Clear(); }
void TIEICC::Assign_LabProfileD50() { Clear(); }
void TIEICC::Assign_XYZProfile() { Clear(); }

// ---- Transforms ----------------------------------------------------------------------------------

bool TIEICC::CheckTransform(TIEColorSpace InputFormat) const {
    // A holder whose header was never read gives no ground for a refusal, so each layout passes.
    if (fInputColorSpace.empty()) return true;
    switch (InputFormat) {
        case TIEColorSpace::iecmsCMYK:
        case TIEColorSpace::iecmsCMYK6: return fInputColorSpace == "CMYK";
        case TIEColorSpace::iecmsCIELab: return fInputColorSpace == "Lab ";
        case TIEColorSpace::iecmsGray8: return fInputColorSpace == "GRAY";
        case TIEColorSpace::iecmsYCBCR: return fInputColorSpace == "YCbr";
        default: return fInputColorSpace == "RGB ";
    }
}

bool TIEICC::CheckTransform(int32_t InputFormat) const {
    // The range is tested before the cast, so the switch above only sees values between 0 and
    // iecmsYCBCR.
    return IsLayout(InputFormat) && CheckTransform(static_cast<TIEColorSpace>(InputFormat));
}

bool TIEICC::InitTransform(TIEICC* Destination, TIEColorSpace InputFormat, TIEColorSpace OutputFormat, int32_t Intent,
                           int32_t Flags) {
    // Opened holders have serial numbers from 1 up, so 0 stands for no destination or one that was
    // never opened.
    const uint64_t destinationSerial = Destination != nullptr ? Destination->fOpenSerial : 0;
    // The pointer alone is not enough: if Destination has loaded another profile since, its
    // address is the same but its serial number has grown, say from 7 to 8, and the transform is
    // rebuilt. A change of this holder's own profile needs no test, since Clear drops the
    // transform.
    if (fTransform != nullptr && InputFormat == fInputFormat && OutputFormat == fOutputFormat && Intent == fIntent &&
        Flags == fFlags && Destination == fDestination && destinationSerial == fDestinationSerial)
        return true;
    // Dropped before the checks below, so a failed call leaves no old transform that
    // TransformPrepared could go on using.
    DropTransform();
    if (fProfile == nullptr || Destination == nullptr || Destination->fProfile == nullptr) return false;
    // Perceptual rendering whatever the intent asked. Without the engine's one-pixel cache a transform
    // holds no state that a conversion changes, so shared profiles may convert on several threads.
    fTransform = cmsCreateTransform(static_cast<cmsHPROFILE>(fProfile), EngineFormat(InputFormat),
                                    static_cast<cmsHPROFILE>(Destination->fProfile), EngineFormat(OutputFormat),
                                    INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    if (fTransform == nullptr) return false;
    // The values the transform was made for are recorded only after it exists; the test at the top
    // compares with them, and TransformPrepared checks the two layouts.
    fInputFormat = InputFormat;
    fOutputFormat = OutputFormat;
    fIntent = Intent;
    fFlags = Flags;
    fDestination = Destination;
    fDestinationSerial = destinationSerial;
    return true;
}

void TIEICC::DropTransform() {
    if (fTransform != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fTransform));
    fTransform = nullptr;
    fDestination = nullptr;
}

void TIEICC::FreeTransform() {
    DropTransform();
    // Set without looking at whether a transform existed.
    fApplied = true;
}

bool TIEICC::Transform(TIEICC* Destination, TIEColorSpace InputFormat, TIEColorSpace OutputFormat, int32_t Intent,
                       int32_t Flags, const void* InputBuffer, void* OutputBuffer, int32_t ImageWidth) {
    // Cheap to call for each row: after the first one InitTransform finds everything unchanged and
    // returns at once.
    if (!InitTransform(Destination, InputFormat, OutputFormat, Intent, Flags)) return false;
    return TransformPrepared(InputFormat, OutputFormat, InputBuffer, OutputBuffer, ImageWidth);
}

bool TIEICC::TransformPrepared(TIEColorSpace InputFormat, TIEColorSpace OutputFormat, const void* InputBuffer,
                               void* OutputBuffer, int32_t ImageWidth) const {
    // This method reads the members and writes only local buffers and the output, which is what
    // lets several threads share a prepared holder. No thread may call InitTransform,
    // FreeTransform or a loading method meanwhile, because those replace or delete the transform.
    if (fTransform == nullptr || InputFormat != fInputFormat || OutputFormat != fOutputFormat) return false;
    // An empty row counts as converted, and it is tested first, so null buffers are accepted with
    // it.
    if (ImageWidth <= 0) return true;
    if (InputBuffer == nullptr || OutputBuffer == nullptr) return false;
    // single pixels (the CMYK pixel conversions) need no work buffers from the heap
    constexpr int32_t kSmall = 16;
    // Room for 16 pixels, 64 values each; wider rows use the vectors instead.
    std::array<uint16_t, kSmall * kChannels> smallIn, smallOut;
    std::vector<uint16_t> largeIn, largeOut;
    uint16_t* in = smallIn.data();
    uint16_t* out = smallOut.data();
    if (ImageWidth > kSmall) {
        largeIn.resize(static_cast<size_t>(ImageWidth) * kChannels);
        largeOut.resize(largeIn.size());
        in = largeIn.data();
        out = largeOut.data();
    }
    // Gray writes one channel of each record and the three-channel layouts write three; zeroing
    // gives the padding a defined value before the engine gets the buffer.
    std::fill_n(in, static_cast<size_t>(ImageWidth) * kChannels, 0);
    Expand(static_cast<const uint8_t*>(InputBuffer), InputFormat, in, ImageWidth);
    cmsDoTransform(static_cast<cmsHTRANSFORM>(fTransform), in, out, static_cast<cmsUInt32Number>(ImageWidth));
    // Output is first written here, after the input has been read completely, so both buffers may
    // be the same row. Apply2 depends on this order.
    Pack(out, static_cast<uint8_t*>(OutputBuffer), OutputFormat, ImageWidth);
    return true;
}

bool TIEICC::Apply(TIEBaseBitmap* SourceBitmap, TIEColorSpace SourceFormat, TIEBaseBitmap* DestinationBitmap,
                   TIEColorSpace DestinationFormat, TIEICC* DestinationProfile, int32_t Intent, int32_t Flags) {
    // Source and destination must be two bitmaps, because the destination is allocated anew before
    // the source rows are read; Apply2 is the form for converting in place.
    if (SourceBitmap == nullptr || DestinationBitmap == nullptr || SourceBitmap == DestinationBitmap) return false;
    const int32_t w = SourceBitmap->GetWidth(), h = SourceBitmap->GetHeight();
    TIEPixelFormat format = DestinationBitmap->GetPixelFormat();
    if (format == TIEPixelFormat::ienull) {
        // an empty destination takes the pixel format of the output layout
        for (auto f : {TIEPixelFormat::ie8g, TIEPixelFormat::ie24RGB, TIEPixelFormat::ieCMYK, TIEPixelFormat::ie48RGB,
                       TIEPixelFormat::ieCIELab}) {
            // Output layouts that LayoutOf never yields, such as iecmsRGB or iecmsYCBCR, find no
            // match. The format then stays ienull and the call fails below, so they need a
            // destination that already has a pixel format.
            TIEColorSpace l;
            if (LayoutOf(f, l) && l == DestinationFormat) format = f;
        }
    }
    if (format == TIEPixelFormat::ienull || !DestinationBitmap->Allocate(w, h, format)) return false;
    // Tested after Allocate, since the destination's row length is only settled then.
    if (!RowsHold(SourceBitmap, {SourceFormat}) || !RowsHold(DestinationBitmap, {DestinationFormat})) return false;
    for (int32_t y = 0; y < h; ++y) {
        // one row at a time: a bitmap held in a temporary file keeps only its last row mapped
        std::vector<uint8_t> row(SourceBitmap->GetScanLine(y), SourceBitmap->GetScanLine(y) + SourceBitmap->GetRowLen());
        // The first row prepares the transform and the others reuse it. It stays prepared after
        // the last row, and IsApplied does not change until FreeTransform is called.
        if (!Transform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags, row.data(),
                       DestinationBitmap->GetScanLine(y), w))
            return false;
    }
    return true;
}

bool TIEICC::Apply2(TIEBaseBitmap* Bitmap, TIEColorSpace SourceFormat, TIEColorSpace DestinationFormat,
                    TIEICC* DestinationProfile, int32_t Intent, int32_t Flags) {
    // Both layouts are checked against the same rows, since the result overwrites the source
    // pixels. The check is for room only and does not compare the two pixel sizes.
    if (Bitmap == nullptr || !RowsHold(Bitmap, {SourceFormat, DestinationFormat})) return false;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);  // Transform reads the whole row before it writes
        // Rows converted before a failure stay converted; there is no way back as in
        // ConvertBitmap.
        if (!Transform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags, row, row, w)) return false;
    }
    return true;
}

bool TIEICC::ConvertBitmap(TIEBaseBitmap* Bitmap, TIEPixelFormat DestPixelFormat, TIEICC* DestProfile) {
    TIEColorSpace from, to;
    if (Bitmap == nullptr || !LayoutOf(Bitmap->GetPixelFormat(), from) || !LayoutOf(DestPixelFormat, to)) return false;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    // The result is built in a separate bitmap and handed over only after the last row, which is
    // how a failure leaves the original intact.
    TIEBitmap converted(w, h, DestPixelFormat);
    // Detects a bitmap that did not get the requested size before any row is written to it.
    if (converted.GetWidth() != w || converted.GetHeight() != h) return false;
    for (int32_t y = 0; y < h; ++y) {
        std::vector<uint8_t> row(Bitmap->GetScanLine(y), Bitmap->GetScanLine(y) + Bitmap->GetRowLen());
        // a row that cannot be converted leaves the bitmap as it was
        if (!Transform(DestProfile, from, to, 0, 0, row.data(), converted.GetScanLine(y), w)) return false;
    }
    // Reached only when all rows succeeded, so a failed conversion does not mark the profile as
    // applied.
    FreeTransform();
    Bitmap->AssignImage(&converted);
    return true;
}

} // namespace imaging
