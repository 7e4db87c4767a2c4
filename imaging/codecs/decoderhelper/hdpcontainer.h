#pragma once
// How many bytes of an HD Photo file a decoder may read: the end of the last thing the container's
// first directory declares (the directory itself, its values, the Exif, GPS and interoperability
// directories with theirs, the image and alpha planes). Read from the header alone, before anything
// else, by the image library and again by the decoder helper: nothing beyond it is ever read, so a
// file whose header declares a few kilobytes costs a few kilobytes however large it claims to be.
#include <cstdint>
#include <cstring>
#include <vector>

namespace imaging::decoderhelper {

// The largest container the library takes (its offsets are 32 bits; the planes of the largest
// picture it codes fit well below).
inline constexpr uint64_t kHDPMaxContainer = uint64_t(1) << 31;

// The largest value of the first directory other than a metadata block (XMP, ICC profile, IPTC,
// Photoshop): the decoder reads those texts and numbers into memory as it opens the file.
inline constexpr uint64_t kHDPMaxDirectoryValue = uint64_t(1) << 20;

namespace hdpcontainer {

inline bool MetadataBlock(uint16_t Tag) { return Tag == 0x02BC || Tag == 0x8773 || Tag == 0x83BB || Tag == 0x8649; }

inline uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

inline uint64_t TypeSize(uint16_t Type) {
    switch (Type) {
    case 1: case 2: case 6: case 7: return 1;    // byte, text, signed byte, undefined
    case 3: case 8: return 2;                    // (signed) short
    case 4: case 9: case 11: return 4;           // (signed) long, float
    case 5: case 10: case 12: return 8;          // (signed) rational, double
    default: return 0;
    }
}

// The directory at Offset and its values (sub-directories to Depth levels more, the first of each
// kind only, so a directory of repeated pointers costs no more than one): false when any of it lies
// beyond Available or cannot be read, or (for the first directory, the one that gets Found) when a
// value other than a metadata block is larger than kHDPMaxDirectoryValue.
template <class TReadAt>
bool DirectoryEnd(TReadAt& ReadAt, uint64_t Available, uint64_t Offset, int Depth, uint64_t& End,
                  uint32_t* Found = nullptr) {
    uint8_t count[2];
    if (Offset + 2 > Available || !ReadAt(Offset, count, 2)) return false;
    const uint64_t n = U16(count);
    const uint64_t size = 2 + 12 * n + 4;
    if (n == 0 || Offset + size > Available) return false;
    std::vector<uint8_t> entries(size_t(12 * n));
    if (!ReadAt(Offset + 2, entries.data(), entries.size())) return false;
    if (Offset + size > End) End = Offset + size;
    bool followed[3] = {};
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* e = entries.data() + 12 * i;
        const uint16_t tag = U16(e), type = U16(e + 2);
        const uint64_t count32 = U32(e + 4), value = U32(e + 8);
        const uint64_t bytes = TypeSize(type) * count32;
        if (bytes > 4) {
            if (value + bytes > Available) return false;
            if (Found != nullptr && bytes > kHDPMaxDirectoryValue && !MetadataBlock(tag)) return false;
            if (value + bytes > End) End = value + bytes;
        }
        // Short or long numbers the caller wants (pixel size, planes), in the order of kWanted.
        if (Found != nullptr && count32 == 1 && (type == 3 || type == 4)) {
            static constexpr uint16_t kWanted[] = {0xBC80, 0xBC81, 0xBCC0, 0xBCC1, 0xBCC2, 0xBCC3};
            for (int k = 0; k < 6; ++k)
                if (tag == kWanted[k]) Found[k] = type == 3 ? U16(e + 8) : uint32_t(value), Found[6] |= 1u << k;
        }
        const int kind = tag == 0x8769 ? 0 : tag == 0x8825 ? 1 : tag == 0xA005 ? 2 : -1;
        if (kind >= 0 && !followed[kind] && (type == 4 || type == 13) && count32 == 1 && Depth > 0) {
            followed[kind] = true;
            if (!DirectoryEnd(ReadAt, Available, value, Depth - 1, End)) return false;
        }
    }
    return true;
}

// The pixel size the code stream of a plane (Bytes at Offset) states in its own image header: the
// signature, four bytes of flags (the first bit of the third one marks a short header), then the
// width and height less one, big-endian, 16 bits each in a short header and 32 otherwise.
template <class TReadAt>
bool CodedSize(TReadAt& ReadAt, uint64_t Offset, uint64_t Bytes, uint64_t& Width, uint64_t& Height) {
    uint8_t h[20];
    if (Bytes < 16 || !ReadAt(Offset, h, 16) || std::memcmp(h, "WMPHOTO", 8) != 0) return false;
    if (h[10] & 0x80) {
        Width = uint64_t(h[12] << 8 | h[13]) + 1;
        Height = uint64_t(h[14] << 8 | h[15]) + 1;
        return true;
    }
    if (Bytes < 20 || !ReadAt(Offset + 16, h + 16, 4)) return false;
    const auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
    Width = uint64_t(be32(h + 12)) + 1;
    Height = uint64_t(be32(h + 16)) + 1;
    return true;
}

// The format a plane's code stream states in its image header: the output colour format and bit
// depth, four bits each, after the flags.
template <class TReadAt>
bool CodedFormat(TReadAt& ReadAt, uint64_t Offset, uint64_t Bytes, uint8_t& ColourFormat, uint8_t& BitDepth) {
    uint8_t h[12];
    if (Bytes < 12 || !ReadAt(Offset, h, 12)) return false;
    ColourFormat = uint8_t(h[11] >> 4);
    // 1-bit pictures whose 0 is white (15) are 1-bit pictures (0) to the container.
    BitDepth = (h[11] & 0xF) == 15 ? 0 : uint8_t(h[11] & 0xF);
    return true;
}

} // namespace hdpcontainer

// What the image's code stream says it decodes to, in the library's numbering of colour formats
// (0 grey, 4 CMYK, 7 RGB, 8 RGBE, ...) and of bit depths (0 one bit, 1 eight bits, 4 half floats, ...).
// The decoder sizes and lays its output by the container's pixel format: the two must agree.
struct THDPCoded {
    uint8_t ColourFormat = 0, BitDepth = 0;
};

// The number of bytes from the container's start a decoder needs: false when the bytes are no HD
// Photo container, when anything declared lies beyond Available bytes, when the pixel size or the
// image plane is missing, when a plane declares more bytes than any coding of a picture that size
// takes (32 per pixel, twice the widest raw pixel, plus a megabyte), or when a plane's code stream
// states another pixel size than the directory. ReadAt(offset, buffer, size)
// reads exactly size bytes or returns false. MetadataEnd, when given, gets the end of the directories
// and their values alone (what a metadata reader needs); Coded what the image plane decodes to.
template <class TReadAt>
bool HDPDeclaredEnd(TReadAt&& ReadAt, uint64_t Available, uint64_t& End, uint64_t* MetadataEnd = nullptr,
                    THDPCoded* Coded = nullptr) {
    using namespace hdpcontainer;
    if (Available > kHDPMaxContainer) Available = kHDPMaxContainer;
    uint8_t header[8];
    if (Available < 8 || !ReadAt(0, header, 8) || std::memcmp(header, "II\xBC", 3) != 0) return false;
    End = 8;
    // Width, height, image offset and size, alpha offset and size; then a mask of those found.
    uint32_t found[7] = {};
    if (!DirectoryEnd(ReadAt, Available, U32(header + 4), 2, End, found)) return false;
    if (MetadataEnd != nullptr) *MetadataEnd = End;
    const uint32_t mask = found[6];
    if ((mask & 0xF) != 0xF || found[0] == 0 || found[1] == 0 || found[3] == 0) return false;
    const uint64_t largestPlane = uint64_t(found[0]) * found[1] * 32 + (uint64_t(1) << 20);
    const auto plane = [&](uint32_t Offset, uint32_t Bytes) {
        if (Bytes > largestPlane || uint64_t(Offset) + Bytes > Available) return false;
        if (uint64_t(Offset) + Bytes > End) End = uint64_t(Offset) + Bytes;
        return true;
    };
    // Each plane's code stream states the picture's size again: a directory claiming a larger one
    // would let small planes declare room they never fill.
    const auto codedAsDeclared = [&](uint32_t Offset, uint32_t Bytes) {
        uint64_t width = 0, height = 0;
        return CodedSize(ReadAt, Offset, Bytes, width, height) && width == found[0] && height == found[1];
    };
    if (!plane(found[2], found[3]) || !codedAsDeclared(found[2], found[3])) return false;
    // The reference encoder writes the alpha plane's end (from the container's start) where its byte
    // count belongs: a count that runs past the data yet lies beyond the plane's start is that end.
    uint32_t alphaBytes = found[5];
    if (uint64_t(found[4]) + alphaBytes > Available && alphaBytes > found[4] && alphaBytes <= Available)
        alphaBytes -= found[4];
    if ((mask & 0x30) == 0x30 && (!plane(found[4], alphaBytes) || !codedAsDeclared(found[4], alphaBytes))) return false;
    return Coded == nullptr || CodedFormat(ReadAt, found[2], found[3], Coded->ColourFormat, Coded->BitDepth);
}

} // namespace imaging::decoderhelper
