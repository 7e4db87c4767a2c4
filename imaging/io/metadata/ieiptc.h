#pragma once
// IPTC-IIM datasets of an image: record number, dataset number and raw bytes, in file order, and
// their standard byte forms: the Photoshop image-resource block of a JPEG APP13 marker, and the bare
// dataset stream of TIFF tag 33723 and of Photoshop resource 1028.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEIPTCInfoList {
public:
    int32_t Count() const { return static_cast<int32_t>(fItems.size()); }

    // Every edit sets UserChanged; it says the list no longer matches what was read from the file.
    bool UserChanged() const { return fUserChanged; }
    void SetUserChanged(bool Value) { fUserChanged = Value; }

    int32_t AddStringItem(int32_t ARecordNumber, int32_t ADataSet, const std::string& Value);
    int32_t AddBufferItem(int32_t ARecordNumber, int32_t ADataSet, const void* Buffer, int32_t BufferLength);
    void InsertStringItem(int32_t idx, int32_t ARecordNumber, int32_t ADataSet, const std::string& Value);

    // The dataset's bytes; empty outside 0 .. Count - 1.
    std::string Strings(int32_t idx) const;
    // Indexes outside 0 .. Count - 1 raise platform::EListError (also for the setters below).
    void SetStrings(int32_t idx, const std::string& Value);
    int32_t RecordNumber(int32_t idx) const;
    void SetRecordNumber(int32_t idx, int32_t Value);
    int32_t DataSet(int32_t idx) const;
    void SetDataSet(int32_t idx, int32_t Value);
    // nullptr and 0 outside 0 .. Count - 1.
    const uint8_t* GetItemData(int32_t idx) const;
    int32_t GetItemLength(int32_t idx) const;

    // The first index with both numbers equal, or -1.
    int32_t IndexOf(int32_t ARecordNumber, int32_t ADataSet) const;
    void DeleteItem(int32_t idx);
    void Clear();
    void Assign(const TIEIPTCInfoList& Source);

    // The parameter-record form: Int32 version 0, Int32 count, then per dataset Int32 record number,
    // Int32 dataset number, Int32 length and the bytes (little-endian). LoadFromStream replaces the
    // list and leaves UserChanged true; a count or length the stream cannot hold raises
    // platform::EReadError and leaves the list empty.
    void SaveToStream(platform::TStream& Stream) const;
    void LoadFromStream(platform::TStream& Stream);

    // The standard form. WriteHeader true: the "Photoshop 3.0" 8BIM resource 1028 of a JPEG APP13
    // payload; false: the bare datasets after a record-version dataset (TIFF tag 33723, PSD resource
    // 1028). Record 2 dataset 0 and empty datasets are not written; an odd total gets one zero byte.
    // An empty list gives an empty buffer.
    std::vector<uint8_t> SaveToStandardBuffer(bool WriteHeader) const;
    // Replaces the list with the datasets of Buffer (with or without the Photoshop header); reading
    // stops at the first inconsistency and keeps what was read. True when a dataset was read; leaves
    // UserChanged false.
    bool LoadFromStandardBuffer(const void* Buffer, int64_t BufferLength);

private:
    struct TItem {
        int32_t recordNumber;
        int32_t dataSet;
        std::string data;
    };
    TItem& At(int32_t idx);
    const TItem& At(int32_t idx) const;

    std::vector<TItem> fItems;
    bool fUserChanged = false;
};

} // namespace imaging
