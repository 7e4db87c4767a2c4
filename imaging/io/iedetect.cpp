#include "imaging/io/iedetect.h"

#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/container/iefiles.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

namespace imaging {

namespace {

constexpr std::string_view kMediaExtensions = "*.avi;*.mpe;*.mpg;*.mpeg;*.wmv;";

// The codec content tests in the order they are asked, with the size the data must exceed.
struct TOrderedTest {
    int32_t FileType;
    int64_t SizeAbove;
};
constexpr std::array<TOrderedTest, 18> kFormatTests = {{
    {ieftHDP, -1}, {ieftTIFF, -1}, {ieftPNG, 8}, {ieftDICOM, -1}, {ieftICO, -1}, {ieftCUR, -1},
    {ieftTGA, -1}, {ieftPXM, -1}, {ieftJP2, -1}, {ieftJ2K, -1}, {ieftAVI, -1}, {ieftDCX, -1},
    {ieftWMF, -1}, {ieftEMF, -1}, {ieftPSD, -1}, {ieftIEV, -1}, {ieftLYR, -1}, {ieftALL, -1},
}};

// Up to N bytes from position P (zeros where the data ends), the stream put back to P.
template <size_t N>
std::array<uint8_t, N> Peek(platform::TStream& Stream, int64_t P) {
    std::array<uint8_t, N> buf{};
    Stream.SetPosition(P);
    Stream.Read(buf.data(), N);
    Stream.SetPosition(P);
    return buf;
}

// The bytes up to the first zero byte, at most N, as text.
template <size_t N>
std::string_view Text(const std::array<uint8_t, N>& Buf, size_t Count) {
    const char* p = reinterpret_cast<const char*>(Buf.data());
    return {p, strnlen(p, Count)};
}

// The stream's own signatures and the stream headers of the library's JPEG, PCX and TIFF streams.
int32_t SignatureType(platform::TStream& Stream, int64_t P, int64_t S) {
    if (S > 12 && Text(Peek<12>(Stream, P), 5) == "JFIF") return ieftJPEG;
    if (S > 13) {
        const auto b = Peek<13>(Stream, P);
        if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return ieftGIF;
    }
    if (S > 12 && Text(Peek<12>(Stream, P), 5) == "PCX2") return ieftPCX;
    if (S > 4 && Text(Peek<4>(Stream, P), 4) == "PCX") return ieftPCX;
    if (S > 14) {
        const auto b = Peek<14>(Stream, P);
        if (b[0] == 'B' && b[1] == 'M') return ieftBMP;
    }
    if (S > 128) {
        const auto b = Peek<128>(Stream, P);
        if (b[0] == 10 && b[1] <= 5) return ieftPCX;
    }
    if (S > 12 && Text(Peek<12>(Stream, P), 5) == "TIFF") return ieftTIFF;
    return 0;
}

bool CodecTest(platform::TStream& Stream, int64_t P, int32_t FileType) {
    Stream.SetPosition(P);
    if (FileType == ieftAVI) return IEIsAVIStream(Stream);
    const TIECodecEntry* codec = IEFindCodec(FileType);
    return codec != nullptr && codec->Test && codec->Test(Stream);
}

// Sets Result from the first test that answers yes; a raising step leaves it at 0.
void DetectFrom(platform::TStream& Stream, int64_t P, int32_t& Result) {
    // Taken in 64 bits: a file beyond 2 GiB is still large enough for every signature.
    const int64_t S = Stream.GetSize();
    if ((Result = SignatureType(Stream, P, S)) != 0) return;
    // The raw decoder's answer, asked once: for a TIFF that looks like camera raw and at the end.
    std::optional<bool> raw;
    const auto isRaw = [&] {
        if (!raw) raw = CodecTest(Stream, P, ieftRAW);
        return *raw;
    };
    for (const TOrderedTest& t : kFormatTests) {
        // A TIFF-structured camera-raw file is left to the raw test at the end; one the raw
        // decoder does not take is a TIFF.
        if (S > t.SizeAbove && CodecTest(Stream, P, t.FileType) &&
            !(t.FileType == ieftTIFF && (Stream.SetPosition(P), IsTIFFRAW(Stream)) && isRaw())) {
            Result = t.FileType;
            return;
        }
    }
    if (CodecTest(Stream, P, ieftJPEG)) {
        Result = ieftJPEG;
        return;
    }
    // Only plug-in rows answer here: the test of a built-in row always says no.
    for (const TIEFileFormatInfo* row : IEFormatRegistryRows()) {
        if (!row->TryFunction) continue;
        Stream.SetPosition(P);
        if (row->TryFunction(Stream, row->FileType)) {
            Result = row->FileType;
            return;
        }
    }
    if (isRaw()) Result = ieftRAW;
}

} // namespace

int32_t IEDetectStreamFormat(platform::TStream& Stream) {
    int32_t result = 0;
    int64_t P = -1;
    try {
        P = Stream.GetPosition();
        if (P >= 0) DetectFrom(Stream, P, result);
    } catch (...) {
        // A failing read or test ends the detection with what was found before it.
    }
    if (P >= 0) {
        try {
            Stream.SetPosition(P);
        } catch (...) {
        }
    }
    return result;
}

int32_t IEDetectFileFormat(const std::string& FileName, bool VerifyExtension) {
    if (FileName.empty() || !IEFileExists(FileName)) return 0;
    int32_t result = 0;
    try {
        TIEWideFileStream stream(FileName, IEfmOpenRead | IEfmShareDenyWrite);
        result = IEDetectStreamFormat(stream);
    } catch (...) {
        // A file that cannot be opened is of no known type.
    }
    const TIEFileFormatInfo* row = IEFormatRegistryFindByExt(IEExtractFileExt(FileName, false));
    if (row != nullptr && row->FileType == ieftRAW && result == ieftTIFF) result = ieftRAW;
    if (row != nullptr && !row->InternalFormat) {
        result = row->FileType;
    } else if (VerifyExtension && result != 0) {
        if (row == nullptr)
            result = 0;
        else if (result == ieftICO || result == ieftCUR)
            result = row->FileType;
        else if (result != row->FileType)
            result = 0;
    }
    return result;
}

bool IEIsKnownFileExt(const std::string& FileName, bool IncludeMedia) {
    const std::string ext = IEExtractFileExt(FileName, false);
    if (IEExtInList(ext, kMediaExtensions)) return IncludeMedia;
    const TIEFileFormatInfo* row = IEFormatRegistryFindByExt(ext);
    return row != nullptr && static_cast<bool>(row->ReadFunction);
}

bool IEIsAVIStream(platform::TStream& Stream) {
    const int64_t p = Stream.GetPosition();
    std::array<char, 12> buf{};
    const int64_t got = Stream.Read(buf.data(), static_cast<int64_t>(buf.size()));
    Stream.SetPosition(p);
    return got == 12 && std::memcmp(buf.data(), "RIFF", 4) == 0 && std::memcmp(buf.data() + 8, "AVI ", 4) == 0;
}

} // namespace imaging
