/*
 * Reads the size and exposure data of images on the information tasks and turns them into column
 * values on the main thread. The two halves meet only in a TImageFileInfo, which ReadFileInfo
 * fills without touching the table and ApplyFileInfo later writes into the current record. The
 * columns are defined after those of the base class and looked up once the table exists.
 */
#include "app/filestore/imagefilestore.h"

#include "app/thumbnails/exposuretext.h"

#include "imaging/io/ieio.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/numformat.h"

#include <QLocale>

namespace app {

// The tasks must end here: after this body the object is only a TFileStore, whose ReadFileInfo is
// pure virtual.
TImageFileStore::~TImageFileStore() {
    StopUpdate(StopWaitMs);
}

QString TImageFileStore::FNumberText(const QVariant& Value) {
    if (Value.isNull()) return {};
    return QStringLiteral("f/") + LocalNumber(Value.toDouble());
}

QString TImageFileStore::ExposureTimeText(const QVariant& Value) {
    return Value.isNull() ? QString() : ExposureFraction(Value.toDouble());
}

void TImageFileStore::CreateFields() {
    TFileStore::CreateFields();
    using T = TMemFieldType;
    TMemTable& data = Data();
    data.AddField(QStringLiteral("Resolution"), T::ftWideString, 64);
    data.AddField(QStringLiteral("ISO"), T::ftInteger);
    data.AddField(QStringLiteral("FNumber"), T::ftFloat).DisplayLabel = QStringLiteral("F-number");
    data.AddField(QStringLiteral("ExposureTime"), T::ftFloat).DisplayLabel = QStringLiteral("Exposure time (sec)");
}

// The names must match those in CreateFields: FindField returns nullptr for an unknown one, and
// two of the pointers are used at once.
void TImageFileStore::FindFields() {
    TFileStore::FindFields();
    FfieldResolution = Data().FindField(QStringLiteral("Resolution"));
    FfieldISO = Data().FindField(QStringLiteral("ISO"));
    FfieldFNumber = Data().FindField(QStringLiteral("FNumber"));
    FfieldExposureTime = Data().FindField(QStringLiteral("ExposureTime"));
    FfieldFNumber->OnGetText = &FNumberText;
    FfieldExposureTime->OnGetText = &ExposureTimeText;
}

std::unique_ptr<TFileInfo> TImageFileStore::ReadFileInfo(const QString& FileName, int) const {
    imaging::TRovodErIO io;
    io.Params().SetJPEG_GetExifThumbnail(false);
    io.ParamsFromFile(platform::EncodeFileNameStd(FileName));
    const imaging::TIOParamsVals& params = io.Params();
    auto info = std::make_unique<TImageFileInfo>();
    // A FileType of 0 makes ApplyFileInfo leave the record's image columns alone.
    info->HasFileType = params.FileType != 0;
    info->Width = params.OriginalWidth;
    info->Height = params.OriginalHeight;
    info->HasExif = params.EXIF_HasEXIFData;
    info->ISO = params.EXIF_ISOSpeedRatings[0];
    info->FNumber = params.EXIF_FNumber();
    info->ExposureTime = params.EXIF_ExposureTime();
    return info;
}

void TImageFileStore::ApplyFileInfo(const TFileInfo& Info, int) {
    const auto* info = dynamic_cast<const TImageFileInfo*>(&Info);
    if (!info || !info->HasFileType) return;
    TMemTable& data = Data();
    data.SetValue(*FfieldResolution, QStringLiteral("%1 x %2").arg(info->Width).arg(info->Height));
    // Without EXIF data the exposure columns keep what they had, which is null in a new record.
    if (!info->HasExif) return;
    // An ISO of 0 is stored as null, so the column stays empty instead of showing 0.
    data.SetValue(*FfieldISO, info->ISO != 0 ? QVariant(info->ISO) : QVariant());
    // The reader keeps -1 for a value the file does not have.
    data.SetValue(*FfieldFNumber, info->FNumber >= 0 ? QVariant(info->FNumber) : QVariant());
    data.SetValue(*FfieldExposureTime, info->ExposureTime >= 0 ? QVariant(info->ExposureTime) : QVariant());
}

} // namespace app
