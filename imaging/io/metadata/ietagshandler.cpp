#include "imaging/io/metadata/ietagshandler.h"

namespace imaging {

TIETagsHandler::TIETagsHandler() { Clear(); }

void TIETagsHandler::Clear() {
    fUnparsedData.clear();
    fEXIFMakerInfo = TIEEXIFMakerNoteDeviceInfo();
    fData.Clear();
    fIFD.Clear();
    fIFD.Stream = &fData;
    fIFD.LittleEndian = true;
    fIFD.StreamBase = 0;
}
void TIETagsHandler::Assign(const TIETagsHandler& Source) {
    if (&Source == this) return;
    Clear();
}
void TIETagsHandler::ReadFromStream(platform::TStream&, int32_t, bool, int64_t) { Clear(); }
int32_t TIETagsHandler::WriteToStream(platform::TStream&, int64_t) { return 0; }
void TIETagsHandler::RebaseOffsets(platform::TStream&, int64_t, int64_t) {}
void TIETagsHandler::Update() {}
std::string TIETagsHandler::GetString(uint16_t Tag) { return fIFD.ReadString(Tag, true); }
std::string TIETagsHandler::GetMiniString(uint16_t Tag) { return fIFD.ReadString(Tag, true); }
TIEArrayOfByte TIETagsHandler::GetRawData(uint16_t Tag) { return fIFD.ReadRawData(Tag); }
int32_t TIETagsHandler::GetIntegerArray(uint16_t Tag, std::vector<int64_t>& ar) { return fIFD.ReadArrayIntegers(ar, Tag); }
int64_t TIETagsHandler::GetInteger(uint16_t Tag) { return fIFD.ReadInteger(Tag, 0, 0); }
int64_t TIETagsHandler::GetIntegerIndexed(uint16_t Tag, int64_t index) { return fIFD.ReadInteger(Tag, index, 0); }
double TIETagsHandler::GetRational(uint16_t Tag, double defaultValue) { return fIFD.ReadRational(Tag, 0, defaultValue); }
double TIETagsHandler::GetRationalIndexed(uint16_t Tag, int32_t index, double defVal) {
    return fIFD.ReadRational(Tag, index, defVal);
}
int64_t TIETagsHandler::TagLength(uint16_t Tag) {
    const int32_t i = fIFD.FindTAG(Tag);
    return i < 0 ? 0 : fIFD.GetDataLengthInBytes(i);
}

} // namespace imaging
