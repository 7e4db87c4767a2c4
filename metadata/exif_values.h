#pragma once
// Exif values that span several tags or elements, or carry bit fields: the flash information, the
// four version tags, the three resolution pairs, the ISO speed ratings and the GPS coordinates. Each
// object holds no value of its own: it reads and writes the tags of its owner's sections.
#include "metadata/exif_tag.h"
#include "metadata/xmppacket.h"

#include <cstdint>
#include <string>

namespace metadata {

class TCustomExifData;

enum class TExifStrobeLight : uint8_t { esNoDetectionFunction, esUndetected, esDetected };
enum class TExifFlashMode : uint8_t { efUnknown, efCompulsoryFire, efCompulsorySuppression, efAuto };

// Tag 37385 (Flash bits) and tag 41483 (FlashEnergy) of the Details section.
class TExifFlashInfo {
public:
    explicit TExifFlashInfo(TCustomExifData& owner) : fOwner(owner) {}

    uint16_t BitSet() const;
    void SetBitSet(uint16_t value);  // 0 removes the tag
    bool Fired() const { return BitSet() & 0x01; }
    void SetFired(bool value) { SetBit(0, value); }
    TExifStrobeLight StrobeLight() const;
    void SetStrobeLight(TExifStrobeLight value);
    TExifFlashMode Mode() const;
    void SetMode(TExifFlashMode value);
    bool Present() const { return !(BitSet() & 0x20); }
    void SetPresent(bool value) { SetBit(5, !value); }
    bool RedEyeReduction() const { return BitSet() & 0x40; }
    void SetRedEyeReduction(bool value) { SetBit(6, value); }
    TTiffLongWordFraction StrobeEnergy() const;
    void SetStrobeEnergy(TTiffLongWordFraction value);
    bool MissingOrInvalid() const;
    void Assign(const TExifFlashInfo* source);

private:
    void SetBit(int bit, bool value);
    TCustomExifData& fOwner;
};

// A version of three digits kept in the elements of one tag ("0230" as characters, or numbers).
class TCustomExifVersion {
public:
    virtual ~TCustomExifVersion() = default;

    uint8_t Major() const { return GetElement(fMajorIndex); }
    uint8_t Minor() const { return GetElement(fMajorIndex + 1); }
    uint8_t Release() const { return GetElement(fMajorIndex + 2); }
    void SetMajor(uint8_t value) { SetElement(fMajorIndex, value); }
    void SetMinor(uint8_t value) { SetElement(fMajorIndex + 1, value); }
    void SetRelease(uint8_t value) { SetElement(fMajorIndex + 2, value); }
    bool MissingOrInvalid() const { return Major() == 0; }
    // "2.30" for the Exif version 0230; empty when missing.
    std::string AsString() const;
    // platform::ERangeError when a digit is expected and something else is found.
    void SetAsString(const std::string& value);
    std::string ToString() const { return AsString(); }
    void Assign(const TCustomExifVersion* source);

protected:
    TCustomExifVersion(TCustomExifData& owner, TExifSectionKind section, TTiffTagID tagID, int majorIndex = 1,
                       bool storeAsChar = true, TTiffDataType dataType = TTiffDataType::tdUndefined)
        : fOwner(owner), fMajorIndex(majorIndex), fSectionKind(section), fStoreAsChar(storeAsChar),
          fTagID(tagID), fTiffDataType(dataType) {}

private:
    uint8_t GetElement(int index) const;
    void SetElement(int index, uint8_t value);

    TCustomExifData& fOwner;
    int fMajorIndex;
    TExifSectionKind fSectionKind;
    bool fStoreAsChar;
    TTiffTagID fTagID;
    TTiffDataType fTiffDataType;
};

class TExifVersion : public TCustomExifVersion {
public:
    explicit TExifVersion(TCustomExifData& owner) : TCustomExifVersion(owner, TExifSectionKind::esDetails, 36864) {}
};

class TFlashPixVersion : public TCustomExifVersion {
public:
    explicit TFlashPixVersion(TCustomExifData& owner)
        : TCustomExifVersion(owner, TExifSectionKind::esDetails, 40960) {}
};

class TInteropVersion : public TCustomExifVersion {
public:
    explicit TInteropVersion(TCustomExifData& owner) : TCustomExifVersion(owner, TExifSectionKind::esInterop, 2) {}
};

class TGPSVersion : public TCustomExifVersion {
public:
    explicit TGPSVersion(TCustomExifData& owner)
        : TCustomExifVersion(owner, TExifSectionKind::esGPS, 0, 0, false, TTiffDataType::tdByte) {}
};

// An X/Y resolution pair and its unit (1 none, 2 inch, 3 centimetre; a missing unit reads 1).
class TCustomExifResolution {
public:
    virtual ~TCustomExifResolution() = default;

    TTiffLongWordFraction X() const;
    TTiffLongWordFraction Y() const;
    void SetX(TTiffLongWordFraction value);
    void SetY(TTiffLongWordFraction value);
    uint16_t Units() const;
    void SetUnits(uint16_t value);
    TExifSection& Section() const;
    bool MissingOrInvalid() const;
    // "72" x "72" with the unit's sign after both numbers (" for inch, cm for centimetre); empty when missing.
    std::string ToString() const;
    void Assign(const TCustomExifResolution* source);

protected:
    // With an XMP schema (not xsUnknown) the values are mirrored into the properties of those names.
    TCustomExifResolution(TCustomExifData& owner, TExifSectionKind section, TTiffTagID xTag = 282,
                          TTiffTagID yTag = 283, TTiffTagID unitTag = 296,
                          TXMPNamespace schema = TXMPNamespace::xsUnknown, const char* xName = "",
                          const char* yName = "", const char* unitName = "")
        : fOwner(owner), fSchema(schema), fSection(section), fXTagID(xTag), fYTagID(yTag), fUnitTagID(unitTag),
          fXName(xName), fYName(yName), fUnitName(unitName) {}

private:
    TCustomExifData& fOwner;
    TXMPNamespace fSchema;
    TExifSectionKind fSection;
    TTiffTagID fXTagID, fYTagID, fUnitTagID;
    const char* fXName;
    const char* fYName;
    const char* fUnitName;
};

class TImageResolution : public TCustomExifResolution {
public:
    explicit TImageResolution(TCustomExifData& owner)
        : TCustomExifResolution(owner, TExifSectionKind::esGeneral, 282, 283, 296, TXMPNamespace::xsTIFF,
                                "XResolution", "YResolution", "ResolutionUnit") {}
};

class TFocalPlaneResolution : public TCustomExifResolution {
public:
    explicit TFocalPlaneResolution(TCustomExifData& owner)
        : TCustomExifResolution(owner, TExifSectionKind::esDetails, 41486, 41487, 41488, TXMPNamespace::xsExif,
                                "FocalPlaneXResolution", "FocalPlaneYResolution", "FocalPlaneResolutionUnit") {}
};

class TThumbnailResolution : public TCustomExifResolution {
public:
    explicit TThumbnailResolution(TCustomExifData& owner)
        : TCustomExifResolution(owner, TExifSectionKind::esThumbnail) {}
};

// Tag 34855 of the Details section, accepted only as 16-bit unsigned values.
class TISOSpeedRatings {
public:
    explicit TISOSpeedRatings(TCustomExifData& owner) : fOwner(owner) {}

    uint16_t Items(int index) const;  // 0 outside 0..Count-1
    // platform::EListError outside 0..Count-1 (or without a 16-bit tag).
    void SetItems(int index, uint16_t value);
    int Count() const;
    void SetCount(int value);  // 0 or less removes the tag
    std::string AsString() const;
    void SetAsString(const std::string& value);
    std::string ToString() const { return AsString(); }
    bool MissingOrInvalid() const;
    void Assign(const TISOSpeedRatings* source);

private:
    TExifTag* Tag() const;
    TCustomExifData& fOwner;
};

enum class TGPSLatitudeRef : uint8_t { ltMissingOrInvalid, ltNorth, ltSouth };
enum class TGPSLongitudeRef : uint8_t { lnMissingOrInvalid, lnWest, lnEast };

// Degrees, minutes and seconds of a GPS tag, with the reference letter in the tag before it.
class TGPSCoordinate {
public:
    virtual ~TGPSCoordinate() = default;

    TTiffLongWordFraction Degrees() const { return Part(0); }
    TTiffLongWordFraction Minutes() const { return Part(1); }
    TTiffLongWordFraction Seconds() const { return Part(2); }
    // The reference letter (upper case), or '\0' when there is none.
    char Direction() const;
    void SetDirection(char value);
    bool MissingOrInvalid() const;
    // "51,30,15N", or "51,30.5N" without seconds; empty without degrees or minutes.
    std::string AsString() const;
    std::string ToString() const { return AsString(); }
    void Assign(TTiffLongWordFraction degrees, TTiffLongWordFraction minutes, TTiffLongWordFraction seconds,
                char direction);
    void Assign(const TGPSCoordinate* source);
    TTiffTagID TagID() const { return fTagID; }

protected:
    TGPSCoordinate(TCustomExifData& owner, TTiffTagID tagID) : fOwner(owner), fRefTagID(tagID - 1), fTagID(tagID) {}
    // The typed directions: 1 for the first of the two letters, 2 for the second, 0 for anything else.
    int LetterOrdinal(const char (&letters)[3]) const {
        const char d = Direction();
        return d == letters[0] ? 1 : d == letters[1] ? 2 : 0;
    }
    static char LetterOf(const char (&letters)[3], int ordinal) {
        return ordinal == 1 ? letters[0] : ordinal == 2 ? letters[1] : '\0';
    }

private:
    TTiffLongWordFraction Part(int index) const;
    TCustomExifData& fOwner;
    TTiffTagID fRefTagID;
    TTiffTagID fTagID;
};

class TGPSLatitude : public TGPSCoordinate {
public:
    TGPSLatitude(TCustomExifData& owner, TTiffTagID tagID) : TGPSCoordinate(owner, tagID) {}
    TGPSLatitudeRef DirectionRef() const { return static_cast<TGPSLatitudeRef>(LetterOrdinal("NS")); }
    void Assign(TTiffLongWordFraction degrees, TTiffLongWordFraction minutes, TTiffLongWordFraction seconds,
                TGPSLatitudeRef direction) {
        TGPSCoordinate::Assign(degrees, minutes, seconds, LetterOf("NS", static_cast<int>(direction)));
    }
    using TGPSCoordinate::Assign;
};

class TGPSLongitude : public TGPSCoordinate {
public:
    TGPSLongitude(TCustomExifData& owner, TTiffTagID tagID) : TGPSCoordinate(owner, tagID) {}
    TGPSLongitudeRef DirectionRef() const { return static_cast<TGPSLongitudeRef>(LetterOrdinal("WE")); }
    void Assign(TTiffLongWordFraction degrees, TTiffLongWordFraction minutes, TTiffLongWordFraction seconds,
                TGPSLongitudeRef direction) {
        TGPSCoordinate::Assign(degrees, minutes, seconds, LetterOf("WE", static_cast<int>(direction)));
    }
    using TGPSCoordinate::Assign;
};

} // namespace metadata
