#pragma once
// The store of the image pages: the file columns plus the pixel size and the exposure data of
// each image ("Resolution", "ISO", "FNumber", "ExposureTime"), read from the image parameters
// without decoding pixels.
#include "app/filestore/filestore.h"

namespace app {

// What the image columns are filled from.
class TImageFileInfo : public TFileInfo {
public:
    bool HasFileType = false;
    int Width = 0, Height = 0;
    bool HasExif = false;
    int ISO = 0;
    double FNumber = 0, ExposureTime = 0;  // <= 0: not in the file
};

class TImageFileStore : public TFileStore {
public:
    static std::unique_ptr<TFileStore> Make(const QString& AName) { return New<TImageFileStore>(AName); }
    ~TImageFileStore() override;

    TMemField& fieldResolution() const { return *FfieldResolution; }
    TMemField& fieldISO() const { return *FfieldISO; }
    TMemField& fieldFNumber() const { return *FfieldFNumber; }
    TMemField& fieldExposureTime() const { return *FfieldExposureTime; }

    // The texts of the exposure columns: "f/" + the number; "1/" + the integer nearest to the
    // reciprocal (halves to even) of a time below a second, the seconds themselves from one second
    // on; empty for null (and an exposure time of 0).
    static QString FNumberText(const QVariant& Value);
    static QString ExposureTimeText(const QVariant& Value);

protected:
    friend class TFileStore;
    using TFileStore::TFileStore;

    std::unique_ptr<TFileInfo> ReadFileInfo(const QString& FileName, int Level) const override;
    void ApplyFileInfo(const TFileInfo& Info, int Level) override;
    void CreateFields() override;
    void FindFields() override;

private:
    TMemField* FfieldResolution = nullptr;
    TMemField* FfieldISO = nullptr;
    TMemField* FfieldFNumber = nullptr;
    TMemField* FfieldExposureTime = nullptr;
};

} // namespace app
