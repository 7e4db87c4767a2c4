#include "imaging/io/metadata/ietiffifd.h"

#include "imaging/container/iebase.h"

namespace imaging {

namespace {
[[noreturn]] void NotYet(const char* what) {
    throw EIEException(std::string(what) + " is not available in this build of the image library");
}
} // namespace

void TIETIFFIFDReader::Clear() {
    IFD.clear();
    BigIFD.clear();
    NumTags = 0;
    IFDOffset = NextIFDOffset = -1;
}
void TIETIFFIFDReader::Assign(const TIETIFFIFDReader&) { NotYet("TIETIFFIFDReader.Assign"); }
bool TIETIFFIFDReader::ReadIFD(int32_t, int64_t, int32_t& ImageCount) { ImageCount = 0; return false; }
int32_t TIETIFFIFDReader::FindTAG(uint16_t) const { return -1; }
int64_t TIETIFFIFDReader::GetDataNum(int32_t) const { return 0; }
uint16_t TIETIFFIFDReader::GetDataType(int32_t) const { return 0; }
int64_t TIETIFFIFDReader::GetDataPos(int32_t) const { return 0; }
int64_t TIETIFFIFDReader::GetDataLengthInBytes(int32_t) const { return 0; }
int64_t TIETIFFIFDReader::GetItem(int32_t, int64_t) { return 0; }
int64_t TIETIFFIFDReader::ReadInteger(uint16_t, int64_t, int64_t def) { return def; }
double TIETIFFIFDReader::ReadRational(uint16_t, int32_t, double defaultValue) { return defaultValue; }
int32_t TIETIFFIFDReader::ReadArrayIntegers(std::vector<int64_t>&, uint16_t) { return 0; }
TIEArrayOfByte TIETIFFIFDReader::ReadRawData(uint16_t) { return {}; }
std::string TIETIFFIFDReader::ReadString(uint16_t, bool) { return {}; }
std::u16string TIETIFFIFDReader::ReadWideString(uint16_t) { return {}; }
bool TIETIFFIFDReader::ValueSpan(int32_t, int64_t&, int64_t&) const { return false; }
bool TIETIFFIFDReader::RawValueBytes(int32_t, TIEArrayOfByte&) { return false; }

TTIFFTAG* TIETIFFIFDWriter::GetTag(int32_t Index) {
    return Index >= 0 && Index < Count() ? &Items[static_cast<size_t>(Index)] : nullptr;
}
void TIETIFFIFDWriter::AddTag(uint16_t IdTag, uint16_t DataType, int32_t DataNum, uint32_t DataPos) {
    Items.push_back(TTIFFTAG{IdTag, DataType, DataNum, DataPos});
}
void TIETIFFIFDWriter::ReorderTags() {}
void TIETIFFIFDWriter::WriteSingleLong(uint16_t, uint32_t) { NotYet("TIETIFFIFDWriter"); }
void TIETIFFIFDWriter::WriteSingleShort(uint16_t, uint16_t, const TTagList*) { NotYet("TIETIFFIFDWriter"); }
void TIETIFFIFDWriter::WriteSingleByte(uint16_t, uint8_t) { NotYet("TIETIFFIFDWriter"); }
void TIETIFFIFDWriter::WriteSingleUndefined(uint16_t, uint32_t, const TTagList*) { NotYet("TIETIFFIFDWriter"); }
void TIETIFFIFDWriter::WriteMiniString(uint16_t, std::string_view) { NotYet("TIETIFFIFDWriter"); }
void TIETIFFIFDWriter::WriteMiniByteString(uint16_t, std::string_view) { NotYet("TIETIFFIFDWriter"); }
void TIETIFFIFDWriter::WriteSingleRational(platform::TStream&, uint16_t, double, bool&, const TTagList*) {
    NotYet("TIETIFFIFDWriter");
}
void TIETIFFIFDWriter::WriteMultiRational(platform::TStream&, uint16_t, std::span<const double>, bool&) {
    NotYet("TIETIFFIFDWriter");
}
void TIETIFFIFDWriter::WriteString(platform::TStream&, uint16_t, std::string_view, bool&) { NotYet("TIETIFFIFDWriter"); }
void TIETIFFIFDWriter::WriteWideString(platform::TStream&, uint16_t, std::u16string_view, bool&) {
    NotYet("TIETIFFIFDWriter");
}
void TIETIFFIFDWriter::WriteArrayOfByte(platform::TStream&, uint16_t, uint16_t, const TIEArrayOfByte&, bool&) {
    NotYet("TIETIFFIFDWriter");
}
void TIETIFFIFDWriter::WriteMultiLongEx(platform::TStream&, uint16_t, std::span<const uint32_t>, bool&) {
    NotYet("TIETIFFIFDWriter");
}
void TIETIFFIFDWriter::WriteMultiShort(platform::TStream&, uint16_t, std::span<const uint16_t>, bool&) {
    NotYet("TIETIFFIFDWriter");
}
void TIETIFFIFDWriter::AddOutOfLine(platform::TStream&, uint16_t, uint16_t, int64_t, const void*, int64_t, bool&) {}

} // namespace imaging
