/*
 * Translates between compression values and DICOM transfer syntax UIDs through one constant table,
 * searched from the top in both directions. Each value and each UID appears once in it, so
 * converting a compression to its UID and back returns the same compression.
 */
#include "imaging/io/params/iodicomparams.h"

#include "imaging/container/iestrutils.h"

#include <array>

namespace imaging {

namespace {

struct TSyntax {
    TIEDICOMCompression Compression;
    const char* UID;
};

constexpr std::array<TSyntax, 10> kSyntaxes{{
    {TIEDICOMCompression::iedcUncompressed_Implicit, "1.2.840.10008.1.2"},
    {TIEDICOMCompression::iedcUncompressed, "1.2.840.10008.1.2.1"},
    {TIEDICOMCompression::iedcUncompressed_BE, "1.2.840.10008.1.2.2"},
    {TIEDICOMCompression::iedcRLE, "1.2.840.10008.1.2.5"},
    {TIEDICOMCompression::iedcLSJPEG1, "1.2.840.10008.1.2.4.57"},
    {TIEDICOMCompression::iedcLSJPEG2, "1.2.840.10008.1.2.4.70"},
    {TIEDICOMCompression::iedcJPEG, "1.2.840.10008.1.2.4.50"},
    {TIEDICOMCompression::iedcJPEG12Bit, "1.2.840.10008.1.2.4.51"},
    {TIEDICOMCompression::iedcJPEG2000, "1.2.840.10008.1.2.4.91"},
    {TIEDICOMCompression::iedcMPEG, "1.2.840.10008.1.2.4.100"},
}};

} // namespace

TIEDICOMCompression IEDICOMCompressionFromUID(std::string_view UID) {
    const std::string trimmed = IETrimA(UID);
    for (const auto& s : kSyntaxes) {
        // The whole text must match: "1.2.840.10008.1.2" is also the beginning of every other UID
        // in the table, so a prefix test would return the first row for all.
        if (trimmed == s.UID) return s.Compression;
    }
    return TIEDICOMCompression::iedcUncompressed;
}

std::string IEDICOMCompressionUID(TIEDICOMCompression Compression) {
    for (const auto& s : kSyntaxes) {
        if (s.Compression == Compression) return s.UID;
    }
    return {};
}

} // namespace imaging
