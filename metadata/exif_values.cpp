/*
 * Turns flash bits, version digits, resolution pairs, ISO speeds and GPS positions into tag
 * elements and back, and mirrors changes to them, apart from the versions, into the owner's XMP
 * packet. Getters go straight to the owner's section, so there is no cached state to refresh.
 * Assign methods that make several changes wrap them in InOneUpdate. Order matters wherever the
 * XMP text is built from the tags: the tag has to be stored before the text is read back from it.
 */
#include "metadata/exif_values.h"

#include "metadata/exif_data.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/rangeerror.h"

#include <cctype>
#include <cstring>

namespace metadata {

namespace {

// Runs `body` inside one update of the owner, so that several tag changes make one change event.
template <typename Body>
void InOneUpdate(TCustomExifData& owner, Body&& body) {
    // Begin and end must balance on both paths: a body that throws closes the update before the
    // exception goes on, or the owner would stay inside it.
    owner.BeginUpdate();
    try {
        body();
    } catch (...) {
        owner.EndUpdate();
        throw;
    }
    owner.EndUpdate();
}

constexpr TTiffTagID kFlashTag = 37385, kFlashEnergyTag = 41483, kISOSpeedRatingsTag = 34855;

// The property of the packet for a value that changed, found or added under the packet's policy;
// none when the policy says to leave it (it is removed under xwRemove).
TXMPProperty* PropertyToUpdate(TXMPPacket& packet, TXMPNamespace schemaKind, const std::string& name) {
    if (packet.UpdatePolicy() == TXMPWritePolicy::xwRemove) {
        packet.RemoveProperty(schemaKind, name);
        return nullptr;
    }
    const bool add = packet.UpdatePolicy() == TXMPWritePolicy::xwAlwaysUpdate;
    TXMPSchema* schema;
    // Under xwAlwaysUpdate a missing schema or property is created. Otherwise its absence gives
    // nullptr, so only what the packet already holds is refreshed.
    if (!packet.FindSchema(schemaKind, schema)) {
        if (!add) return nullptr;
        schema = &packet.FindOrAddSchema(schemaKind);
    }
    TXMPProperty* prop;
    if (schema->FindProperty(name, prop)) return prop;
    return add ? &schema->AddProperty(name) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// TExifFlashInfo

uint16_t TExifFlashInfo::BitSet() const {
    // Starts at 0, the same value that SetBitSet takes to mean no tag.
    uint16_t v = 0;
    fOwner.SectionNoMakerNote(TExifSectionKind::esDetails).TryGetWordValue(kFlashTag, 0, v);
    return v;
}

// SetBit, SetMode and SetStrobeLight read the whole word, change their own bits and hand it back
// here, so the tag and the XMP structure are changed together.
void TExifFlashInfo::SetBitSet(uint16_t value) {
    TExifSection& details = fOwner.SectionNoMakerNote(TExifSectionKind::esDetails);
    TXMPPacket& xmp = fOwner.XMPPacket();
    if (value == 0) {
        details.Remove(kFlashTag);
        xmp.RemoveProperty(TXMPNamespace::xsExif, "Flash");
        return;
    }
    details.SetWordValue(kFlashTag, 0, value);
    TXMPProperty* flash = PropertyToUpdate(xmp, TXMPNamespace::xsExif, "Flash");
    if (!flash) return;
    // One word spreads over five XMP fields. For 0x1F, Fired is true, Function and RedEyeMode are
    // false, Mode is (31 >> 3) & 3 = 3, and Return is 3.
    flash->SetKind(TXMPPropertyKind::xpStructure);
    flash->SubProperties("Fired").WriteValue((value & 0x01) != 0);
    flash->SubProperties("Function").WriteValue((value & 0x20) != 0);
    flash->SubProperties("Mode").WriteValue((value >> 3) & 3);
    flash->SubProperties("RedEyeMode").WriteValue((value & 0x40) != 0);
    // Without 0x04 the bit 0x02 is ignored and the result is 0. 0x04 alone gives 2 and 0x06 gives
    // 3, so 1 is not produced.
    const int strobe = !(value & 0x04) ? 0 : (value & 0x02) ? 3 : 2;
    flash->SubProperties("Return").WriteValue(strobe);
}

void TExifFlashInfo::SetBit(int bit, bool value) {
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    // Clearing the last set bit yields 0, and SetBitSet then removes the tag: this happens to 0x01
    // when bit 0 is cleared.
    SetBitSet(static_cast<uint16_t>(value ? (BitSet() | mask) : (BitSet() & ~mask)));
}

TExifStrobeLight TExifFlashInfo::StrobeLight() const {
    const uint16_t bits = BitSet();
    if (!(bits & 0x04)) return TExifStrobeLight::esNoDetectionFunction;
    return (bits & 0x02) ? TExifStrobeLight::esDetected : TExifStrobeLight::esUndetected;
}

void TExifFlashInfo::SetStrobeLight(TExifStrobeLight value) {
    // Both bits are cleared first, so esNoDetectionFunction needs no branch of its own, and going
    // from detected (0x06) to undetected leaves just 0x04.
    uint16_t bits = BitSet() & ~0x06;
    if (value == TExifStrobeLight::esUndetected) bits |= 0x04;
    if (value == TExifStrobeLight::esDetected) bits |= 0x06;
    SetBitSet(bits);
}

TExifFlashMode TExifFlashInfo::Mode() const {
    // Bits 3 and 4 form a number from 0 to 3: 0x18 gives 3, which is efAuto, and 0 falls through
    // to efUnknown.
    switch ((BitSet() >> 3) & 3) {
    case 1: return TExifFlashMode::efCompulsoryFire;
    case 2: return TExifFlashMode::efCompulsorySuppression;
    case 3: return TExifFlashMode::efAuto;
    default: return TExifFlashMode::efUnknown;
    }
}

void TExifFlashInfo::SetMode(TExifFlashMode value) {
    // efAuto is both mode bits together, so it passes both tests below: 0x08 | 0x10 = 0x18.
    // efUnknown passes neither and leaves the bits cleared.
    uint16_t bits = BitSet() & ~0x18;
    if (value == TExifFlashMode::efCompulsoryFire || value == TExifFlashMode::efAuto) bits |= 0x08;
    if (value == TExifFlashMode::efCompulsorySuppression || value == TExifFlashMode::efAuto) bits |= 0x10;
    SetBitSet(bits);
}

TTiffLongWordFraction TExifFlashInfo::StrobeEnergy() const {
    return fOwner.SectionNoMakerNote(TExifSectionKind::esDetails).GetFractionValue(kFlashEnergyTag, 0);
}

void TExifFlashInfo::SetStrobeEnergy(TTiffLongWordFraction value) {
    fOwner.SectionNoMakerNote(TExifSectionKind::esDetails).SetFractionValue(kFlashEnergyTag, 0, value);
    fOwner.XMPPacket().UpdateProperty(TXMPNamespace::xsExif, "FlashEnergy", value.AsString());
}

bool TExifFlashInfo::MissingOrInvalid() const {
    TExifSection& details = fOwner.SectionNoMakerNote(TExifSectionKind::esDetails);
    // Either tag is enough for the flash data to count as present, and the signed types are
    // accepted beside the unsigned ones.
    return !details.TagExists(kFlashTag, {TTiffDataType::tdWord, TTiffDataType::tdSmallInt}) &&
           !details.TagExists(kFlashEnergyTag, {TTiffDataType::tdLongWordFraction, TTiffDataType::tdLongIntFraction});
}

void TExifFlashInfo::Assign(const TExifFlashInfo* source) {
    InOneUpdate(fOwner, [&] {
        // A null source passes 0, which removes the flash tag and its XMP property.
        SetBitSet(source ? source->BitSet() : 0);
        SetStrobeEnergy(source ? source->StrobeEnergy() : TTiffLongWordFraction());
    });
}

// ---------------------------------------------------------------------------------------------------
// TCustomExifVersion

uint8_t TCustomExifVersion::GetElement(int index) const {
    uint8_t v = 0;
    if (!fOwner.SectionNoMakerNote(fSectionKind).TryGetByteValue(fTagID, index, v)) return 0;
    // Characters and plain numbers are both understood: the byte 50 ('2') reads as 2, while a byte
    // of 2 is below 48 and is returned unchanged.
    return v >= 48 ? static_cast<uint8_t>(v - 48) : v;
}

void TCustomExifVersion::SetElement(int index, uint8_t value) {
    TExifSection& section = fOwner.SectionNoMakerNote(fSectionKind);
    // With fStoreAsChar the digit 2 is kept as 50, the character '2'. GetElement takes the 48 off
    // again.
    const uint8_t stored = static_cast<uint8_t>(fStoreAsChar ? value + 48 : value);
    TExifTag* tag = section.SetByteValue(fTagID, index, stored);
    // SetByteValue stores bytes; keep the version's own data type (undefined for the Exif versions).
    if (tag && tag->DataType() != fTiffDataType) tag->SetDataType(fTiffDataType);
}

std::string TCustomExifVersion::AsString() const {
    if (MissingOrInvalid()) return {};
    // The decimal separator is "." (the system's numbers never depend on the locale).
    return std::to_string(Major()) + "." + std::to_string(Minor()) + std::to_string(Release());
}

void TCustomExifVersion::SetAsString(const std::string& value) {
    if (value.empty()) {
        Assign(nullptr);
        return;
    }
    // Positions past the end read as 0, so "2" means 2.00 and "2.2" means 2.20.
    auto digit = [&](size_t pos) -> uint8_t {
        if (pos >= value.size()) return 0;
        const char c = value[pos];
        if (c < '0' || c > '9') throw platform::ERangeError();
        return static_cast<uint8_t>(c - '0');
    };
    // Position 1 is stepped over as the separator, so "2.30" gives 2, 3 and 0. The digits are
    // parsed before the update begins, so a bad one throws while the tag is still unchanged.
    const uint8_t major = digit(0), minor = digit(2), release = digit(3);
    InOneUpdate(fOwner, [&] {
        SetMajor(major);
        SetMinor(minor);
        SetRelease(release);
    });
}

void TCustomExifVersion::Assign(const TCustomExifVersion* source) {
    // SetAsString comes here with nullptr to clear the version. A source whose major digit is 0 is
    // treated the same way: the tag is removed, not filled with zeros.
    if (!source || source->MissingOrInvalid()) {
        fOwner.SectionNoMakerNote(fSectionKind).Remove(fTagID);
        return;
    }
    // Digits are passed on, not raw bytes, so the target stores them by its own fStoreAsChar and
    // data type, whatever the source uses.
    const uint8_t major = source->Major(), minor = source->Minor(), release = source->Release();
    InOneUpdate(fOwner, [&] {
        SetMajor(major);
        SetMinor(minor);
        SetRelease(release);
    });
}

// ---------------------------------------------------------------------------------------------------
// TCustomExifResolution

TExifSection& TCustomExifResolution::Section() const { return fOwner.SectionNoMakerNote(fSection); }

TTiffLongWordFraction TCustomExifResolution::X() const { return Section().GetFractionValue(fXTagID, 0); }
TTiffLongWordFraction TCustomExifResolution::Y() const { return Section().GetFractionValue(fYTagID, 0); }
void TCustomExifResolution::SetX(TTiffLongWordFraction value) {
    Section().SetFractionValue(fXTagID, 0, value);
    // The tag is written in either case, but the XMP copy needs a schema. TThumbnailResolution has
    // none, so its values stay in the tags.
    if (fSchema != TXMPNamespace::xsUnknown) fOwner.XMPPacket().UpdateProperty(fSchema, fXName, value.AsString());
}

void TCustomExifResolution::SetY(TTiffLongWordFraction value) {
    Section().SetFractionValue(fYTagID, 0, value);
    if (fSchema != TXMPNamespace::xsUnknown) fOwner.XMPPacket().UpdateProperty(fSchema, fYName, value.AsString());
}

uint16_t TCustomExifResolution::Units() const {
    uint16_t v;
    // The fallback also shapes copies: Assign from a source without a unit tag stores an explicit
    // 1 in the target.
    return Section().TryGetWordValue(fUnitTagID, 0, v) ? v : 1;
}

void TCustomExifResolution::SetUnits(uint16_t value) {
    Section().SetWordValue(fUnitTagID, 0, value);
    if (fSchema == TXMPNamespace::xsUnknown) return;
    // Unit 1 is still stored in the tag above, but XMP expresses it by the absence of the
    // property. Other units are written there as numbers.
    if (value == 1)
        fOwner.XMPPacket().RemoveProperty(fSchema, fUnitName);
    else
        fOwner.XMPPacket().UpdateProperty(fSchema, fUnitName, static_cast<int>(value));
}

bool TCustomExifResolution::MissingOrInvalid() const {
    // Both axes must be present as unsigned fractions. The unit is not asked for, since Units has
    // a fallback.
    return !Section().TagExists(fXTagID, {TTiffDataType::tdLongWordFraction}) ||
           !Section().TagExists(fYTagID, {TTiffDataType::tdLongWordFraction});
}

std::string TCustomExifResolution::ToString() const {
    if (MissingOrInvalid()) return {};
    const char* suffix = "";
    switch (Units()) {
    case 2: suffix = "\""; break;
    case 3: suffix = "cm"; break;
    default: break;
    }
    // With 72/1 on both axes, unit 2 gives 72" x 72", and unit 1 gives 72 x 72 because the suffix
    // is empty.
    return platform::FloatToStr(static_cast<double>(X().Quotient())) + suffix + " x " +
           platform::FloatToStr(static_cast<double>(Y().Quotient())) + suffix;
}

void TCustomExifResolution::Assign(const TCustomExifResolution* source) {
    InOneUpdate(fOwner, [&] {
        if (!source || source->MissingOrInvalid()) {
            // Half a pair is not copied: a source that lacks X or Y clears the three tags here,
            // and their XMP properties with them.
            Section().Remove({fXTagID, fYTagID, fUnitTagID});
            if (fSchema != TXMPNamespace::xsUnknown)
                fOwner.XMPPacket().RemoveProperties(fSchema, {fXName, fYName, fUnitName});
            // This leaves only the lambda, so InOneUpdate still closes the update.
            return;
        }
        SetX(source->X());
        SetY(source->Y());
        SetUnits(source->Units());
    });
}

// ---------------------------------------------------------------------------------------------------
// TISOSpeedRatings

TExifTag* TISOSpeedRatings::Tag() const {
    TExifTag* tag = fOwner.SectionNoMakerNote(TExifSectionKind::esDetails).Find(kISOSpeedRatingsTag);
    // A tag of another data type is treated as absent: Count and Items then give 0, and SetItems
    // throws whatever the index.
    return tag && tag->DataType() == TTiffDataType::tdWord ? tag : nullptr;
}

uint16_t TISOSpeedRatings::Items(int index) const {
    const TExifTag* tag = Tag();
    return tag ? tag->ReadWord(index, 0) : 0;
}

void TISOSpeedRatings::SetItems(int index, uint16_t value) {
    // Elements can be replaced here but not appended. With a Count of 2, index 2 throws, so
    // SetCount has to enlarge the tag first.
    if (index < 0 || index >= Count()) throw platform::EListError::IndexOutOfBounds(index);
    fOwner.SectionNoMakerNote(TExifSectionKind::esDetails).SetWordValue(kISOSpeedRatingsTag, index, value);
    TXMPProperty* prop = PropertyToUpdate(fOwner.XMPPacket(), TXMPNamespace::xsExif, "ISOSpeedRatings");
    if (!prop) return;
    prop->SetKind(TXMPPropertyKind::xpSeqArray);
    // The XMP array may be shorter than the tag, so it is grown to reach the index: index 2 makes
    // an array of one entry three long. A longer array is not cut.
    if (prop->SubPropertyCount() <= index) prop->SetSubPropertyCount(index + 1);
    prop->SubProperties(index).WriteValue(static_cast<int>(value));
}

int TISOSpeedRatings::Count() const {
    const TExifTag* tag = Tag();
    return tag ? tag->ElementCount() : 0;
}

void TISOSpeedRatings::SetCount(int value) {
    TExifSection& details = fOwner.SectionNoMakerNote(TExifSectionKind::esDetails);
    if (value <= 0) {
        details.Remove(kISOSpeedRatingsTag);
        fOwner.XMPPacket().RemoveProperty(TXMPNamespace::xsExif, "ISOSpeedRatings");
        return;
    }
    // An existing tag is resized in place as words. A missing one is created by writing its last
    // element, so a count of 3 writes element 2.
    if (TExifTag* tag = details.Find(kISOSpeedRatingsTag))
        tag->UpdateData(TTiffDataType::tdWord, value, nullptr);
    else
        details.SetWordValue(kISOSpeedRatingsTag, value - 1, 0);
}

std::string TISOSpeedRatings::AsString() const {
    TExifTag* tag = Tag();
    return tag ? tag->AsString() : std::string();
}

void TISOSpeedRatings::SetAsString(const std::string& value) {
    TExifSection& details = fOwner.SectionNoMakerNote(TExifSectionKind::esDetails);
    fOwner.XMPPacket().UpdateProperty(TXMPNamespace::xsExif, "ISOSpeedRatings", value, TXMPPropertyKind::xpSeqArray);
    if (value.empty()) {
        details.Remove(kISOSpeedRatingsTag);
        return;
    }
    TExifTag* tag = details.Find(kISOSpeedRatingsTag);
    if (!tag) {
        // Writing one word gives the new tag its data type. The count then goes back to 0, so that
        // this placeholder is not taken for a speed before the text is set.
        tag = details.SetWordValue(kISOSpeedRatingsTag, 0, 0);
        tag->SetElementCount(0);
    }
    tag->SetAsString(value);
}

bool TISOSpeedRatings::MissingOrInvalid() const { return Tag() == nullptr; }

void TISOSpeedRatings::Assign(const TISOSpeedRatings* source) {
    if (source == this) return;
    TExifSection& details = fOwner.SectionNoMakerNote(TExifSectionKind::esDetails);
    // Tag() filters by type, so a source tag that does not hold words counts as absent and clears
    // the target.
    const TExifTag* from = source ? source->Tag() : nullptr;
    if (!from) {
        details.Remove(kISOSpeedRatingsTag);
        fOwner.XMPPacket().RemoveProperty(TXMPNamespace::xsExif, "ISOSpeedRatings");
        return;
    }
    // Copied before the target is touched: two objects over one owner share the same tag, and
    // UpdateData would otherwise read from the data it is replacing.
    const std::vector<uint8_t> bytes = from->Bytes();
    const int32_t count = from->ElementCount();
    InOneUpdate(fOwner, [&] {
        TExifTag* tag = details.Find(kISOSpeedRatingsTag);
        if (!tag) tag = details.SetWordValue(kISOSpeedRatingsTag, count - 1, 0);
        tag->UpdateData(TTiffDataType::tdWord, count, bytes.data());
        // AsString reads the tag just filled, so this has to follow UpdateData, or XMP would
        // receive the old speeds.
        fOwner.XMPPacket().UpdateProperty(TXMPNamespace::xsExif, "ISOSpeedRatings", AsString(),
                                          TXMPPropertyKind::xpSeqArray);
    });
}

// ---------------------------------------------------------------------------------------------------
// GPS coordinates

TTiffLongWordFraction TGPSCoordinate::Part(int index) const {
    return fOwner.SectionNoMakerNote(TExifSectionKind::esGPS).GetFractionValue(fTagID, index);
}

char TGPSCoordinate::Direction() const {
    const TExifTag* tag = fOwner.SectionNoMakerNote(TExifSectionKind::esGPS).Find(fRefTagID);
    // An ASCII count includes the closing null: "N" has 2 elements, and a count of 1 is an empty
    // text without a letter.
    if (!tag || tag->DataType() != TTiffDataType::tdAscii || tag->ElementCount() <= 1) return '\0';
    char c = static_cast<char>(tag->Bytes()[0]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c;
}

void TGPSCoordinate::SetDirection(char value) {
    TExifSection& gps = fOwner.SectionNoMakerNote(TExifSectionKind::esGPS);
    const std::string xmpName = GetGPSTagXMPName(fTagID);
    if (value == '\0') {
        gps.Remove(fRefTagID);
        // The letter is part of the coordinate's XMP text, so without it the whole property goes,
        // while the degrees and minutes stay in their tag.
        fOwner.XMPPacket().RemoveProperty(TXMPNamespace::xsExif, xmpName);
        return;
    }
    if (value >= 'a' && value <= 'z') value = static_cast<char>(value - 'a' + 'A');
    gps.SetStringValue(fRefTagID, std::string(1, value));
    // the coordinate's text with the new letter in place of the old one
    std::string text = AsString();
    while (!text.empty() && std::isalpha(static_cast<unsigned char>(text.back()))) text.pop_back();
    // Without degrees or minutes the text is empty, and the letter is then kept in its tag alone.
    if (!text.empty()) fOwner.XMPPacket().UpdateProperty(TXMPNamespace::xsExif, xmpName, text + value);
}

bool TGPSCoordinate::MissingOrInvalid() const {
    // Seconds are optional and not tested: degrees, minutes and a letter make a complete position.
    return Degrees().MissingOrInvalid() || Minutes().MissingOrInvalid() || Direction() == '\0';
}

std::string TGPSCoordinate::AsString() const {
    const TTiffLongWordFraction degrees = Degrees(), minutes = Minutes(), seconds = Seconds();
    if (degrees.MissingOrInvalid() || minutes.MissingOrInvalid()) return {};
    const std::string ref = fOwner.SectionNoMakerNote(TExifSectionKind::esGPS).GetStringValue(fRefTagID);
    if (!seconds.MissingOrInvalid())
        return degrees.AsString() + "," + minutes.AsString() + "," + seconds.AsString() + ref;
    // Without seconds the minutes are written as a decimal number, so 61/2 becomes 30.5.
    return degrees.AsString() + "," + platform::FloatToStr(static_cast<double>(minutes.Quotient())) + ref;
}

void TGPSCoordinate::Assign(TTiffLongWordFraction degrees, TTiffLongWordFraction minutes,
                            TTiffLongWordFraction seconds, char direction) {
    InOneUpdate(fOwner, [&] {
        TExifSection& gps = fOwner.SectionNoMakerNote(TExifSectionKind::esGPS);
        // Missing seconds shorten the tag to two fractions. The third pair is still packed below,
        // but the count leaves it out.
        const int count = seconds.MissingOrInvalid() ? 2 : 3;
        const TTiffLongWordFraction parts[3] = {degrees, minutes, seconds};
        uint32_t packed[6];
        for (int i = 0; i < 3; ++i) {
            // Each fraction takes two 32-bit numbers, numerator first: 51/1 and 61/2 become 51, 1,
            // 61, 2.
            packed[2 * i] = parts[i].Numerator;
            packed[2 * i + 1] = parts[i].Denominator;
        }
        TExifTag* tag = gps.Find(fTagID);
        if (!tag) tag = gps.SetFractionValue(fTagID, count - 1, TTiffLongWordFraction(0, 1));
        tag->UpdateData(TTiffDataType::tdLongWordFraction, count, packed);
        // Has to come last: SetDirection builds the XMP text from the tag, so an earlier call
        // would publish the old position with the new letter.
        SetDirection(direction);
    });
}

void TGPSCoordinate::Assign(const TGPSCoordinate* source) {
    InOneUpdate(fOwner, [&] {
        TExifSection& gps = fOwner.SectionNoMakerNote(TExifSectionKind::esGPS);
        const TExifTag* from =
            source ? source->fOwner.SectionNoMakerNote(TExifSectionKind::esGPS).Find(fTagID) : nullptr;
        if (!from) {
            // A reference letter says nothing without its coordinate, so both tags are removed
            // together.
            gps.Remove({fTagID, fRefTagID});
            fOwner.XMPPacket().RemoveProperty(TXMPNamespace::xsExif, GetGPSTagXMPName(fTagID));
            return;
        }
        const std::vector<uint8_t> bytes = from->Bytes();
        const TTiffDataType type = from->DataType();
        const int32_t count = from->ElementCount();
        TExifTag* tag = gps.Find(fTagID);
        // The byte only brings the tag into being. UpdateData then gives it the source's type,
        // count and data.
        if (!tag) tag = gps.SetByteValue(fTagID, 0, 0);
        tag->UpdateData(type, count, bytes.data());
        // Also refreshes XMP from the tag just copied, or removes the property and the letter if
        // the source has no direction.
        SetDirection(source->Direction());
    });
}

} // namespace metadata
