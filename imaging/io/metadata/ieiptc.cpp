#include "imaging/io/metadata/ieiptc.h"

#include "platform/rtl/exception.h"

namespace imaging {

TIEIPTCInfoList::TItem& TIEIPTCInfoList::At(int32_t idx) {
    if (idx < 0 || idx >= Count()) throw platform::EListError::IndexOutOfBounds(idx);
    return fItems[static_cast<size_t>(idx)];
}

const TIEIPTCInfoList::TItem& TIEIPTCInfoList::At(int32_t idx) const {
    return const_cast<TIEIPTCInfoList*>(this)->At(idx);
}

int32_t TIEIPTCInfoList::AddStringItem(int32_t ARecordNumber, int32_t ADataSet, const std::string& Value) {
    fItems.push_back({ARecordNumber, ADataSet, Value});
    fUserChanged = true;
    return Count() - 1;
}

int32_t TIEIPTCInfoList::AddBufferItem(int32_t ARecordNumber, int32_t ADataSet, const void* Buffer,
                                       int32_t BufferLength) {
    std::string data;
    if (Buffer != nullptr && BufferLength > 0) data.assign(static_cast<const char*>(Buffer), BufferLength);
    return AddStringItem(ARecordNumber, ADataSet, data);
}

void TIEIPTCInfoList::InsertStringItem(int32_t idx, int32_t ARecordNumber, int32_t ADataSet,
                                       const std::string& Value) {
    if (idx < 0 || idx > Count()) throw platform::EListError::IndexOutOfBounds(idx);
    fItems.insert(fItems.begin() + idx, TItem{ARecordNumber, ADataSet, Value});
    fUserChanged = true;
}

std::string TIEIPTCInfoList::Strings(int32_t idx) const {
    return idx >= 0 && idx < Count() ? fItems[static_cast<size_t>(idx)].data : std::string();
}

void TIEIPTCInfoList::SetStrings(int32_t idx, const std::string& Value) {
    At(idx).data = Value;
    fUserChanged = true;
}

int32_t TIEIPTCInfoList::RecordNumber(int32_t idx) const { return At(idx).recordNumber; }

void TIEIPTCInfoList::SetRecordNumber(int32_t idx, int32_t Value) {
    At(idx).recordNumber = Value;
    fUserChanged = true;
}

int32_t TIEIPTCInfoList::DataSet(int32_t idx) const { return At(idx).dataSet; }

void TIEIPTCInfoList::SetDataSet(int32_t idx, int32_t Value) {
    At(idx).dataSet = Value;
    fUserChanged = true;
}

const uint8_t* TIEIPTCInfoList::GetItemData(int32_t idx) const {
    if (idx < 0 || idx >= Count() || fItems[static_cast<size_t>(idx)].data.empty()) return nullptr;
    return reinterpret_cast<const uint8_t*>(fItems[static_cast<size_t>(idx)].data.data());
}

int32_t TIEIPTCInfoList::GetItemLength(int32_t idx) const {
    return idx >= 0 && idx < Count() ? static_cast<int32_t>(fItems[static_cast<size_t>(idx)].data.size()) : 0;
}

int32_t TIEIPTCInfoList::IndexOf(int32_t ARecordNumber, int32_t ADataSet) const {
    for (size_t i = 0; i < fItems.size(); ++i)
        if (fItems[i].recordNumber == ARecordNumber && fItems[i].dataSet == ADataSet) return static_cast<int32_t>(i);
    return -1;
}

void TIEIPTCInfoList::DeleteItem(int32_t idx) {
    At(idx);
    fItems.erase(fItems.begin() + idx);
    fUserChanged = true;
}

void TIEIPTCInfoList::Clear() {
    fItems.clear();
    fUserChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList& Source) {
    if (&Source != this) fItems = Source.fItems;
    fUserChanged = true;
}

} // namespace imaging
