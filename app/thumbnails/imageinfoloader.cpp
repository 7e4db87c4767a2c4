/*
 * Builds a thumbnail's caption and date without decoding pixels. The loader tries a header scan
 * for JPEG 2000 names, then the file's metadata, then the reader's image parameters; the first
 * that works fills FInfo. Two constructors, one for metadata and one for parameters, fix text and
 * date once, and fall back on the file's own date when no Exif date is usable.
 */
#include "app/thumbnails/imageinfoloader.h"

#include "Common/fileutils.h"
#include "app/thumbnails/exposuretext.h"
#include "app/thumbnails/imagehelpers.h"
#include "imaging/codecs/gif/gif.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "metadata/exif_data.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"

#include <QLocale>

#include <array>
#include <exception>

namespace app {

namespace {

QString SizeText(const QString& FileName) {
    // A negative size from the lookup is shown as zero.
    return common::FileSizeToStr(true, std::max<int64_t>(0, common::GetFileSize64(FileName)));
}

QString TagText(const metadata::TExifData& Exif, metadata::TTiffTagID ID) {
    metadata::TExifTag* tag = Exif.SectionNoMakerNote(metadata::TExifSectionKind::esDetails).Find(ID);
    return tag ? QString::fromStdString(tag->AsString()) : QString();
}

} // namespace

TImageThumbnailInfo::TImageThumbnailInfo(const QString& FileName, const metadata::TExifData& Exif) {
    const metadata::TDateTimeTagValue date = Exif.DateTime();
    FDateTime = date.MissingOrInvalid() ? common::GetFileDate(FileName) : date.Value();

    QString size = SizeText(FileName);
    const QString width = TagText(Exif, 40962);
    // The width decides for both dimensions: without it no pixel size is written.
    if (!width.isEmpty()) size += QStringLiteral(", ") + width + QStringLiteral("x") + TagText(Exif, 40963);

    // A first rating of zero counts as no ISO speed and is passed on as empty text.
    const QString iso = Exif.ISOSpeedRatings().Items(0) != 0 ? QString::fromStdString(Exif.ISOSpeedRatings().AsString())
                                                             : QString();
    const QString exposure = ExposureLine(static_cast<double>(Exif.FNumber().Quotient()),
                                          static_cast<double>(Exif.ExposureTime().Quotient()), iso);
    FStr = exposure.isEmpty() ? size : size + QLatin1Char('\r') + exposure;
}

TImageThumbnailInfo::TImageThumbnailInfo(const QString& FileName, const imaging::TIOParamsVals& Params) {
    // An Exif block without a readable date (damaged, or a reader that found none) dates the photo by
    // its file, as a file without Exif: date 0 would file it among the folders of a list by date.
    const platform::TDateTime taken =
        Params.EXIF_HasEXIFData ? ExifStrToDateTime(QString::fromStdString(Params.EXIF_DateTime)) : 0;
    FDateTime = taken != 0 ? taken : common::GetFileDate(FileName);
    FStr = SizeText(FileName);
    // An animation is shown on its screen, whatever the size of its first frame.
    const platform::TSize shown = Params.FileType == imaging::ieftGIF
                                      ? imaging::GIFShownSize(Params)
                                      : platform::TSize{Params.OriginalWidth, Params.OriginalHeight};
    // A width of zero or less means the size is unknown, so the caption keeps the file size alone.
    if (shown.cx > 0) FStr += QStringLiteral(", %1x%2").arg(shown.cx).arg(shown.cy);
}

void TImageInfoLoader::CopyToThumbnail(TxThumbnail& Thumb) {
    if (!Thumb.Info()) TxThumbnailInfoLoader::CopyToThumbnail(Thumb);
}

void TImageInfoLoader::Execute() {
    if (HasJpeg2000Ext(FFileName)) {
        imaging::TIOParamsVals params;
        params.FileName = platform::EncodeFileNameStd(FFileName);
        const platform::TSize size = GetJP2ImageSize(FFileName);
        // A failed scan gives 0 x 0, so testing the width covers both sides; it also drops a width
        // whose top bit made it negative.
        if (size.cx > 0) {
            params.OriginalWidth = size.cx;
            params.OriginalHeight = size.cy;
        }
        FInfo = std::make_unique<TImageThumbnailInfo>(FFileName, params);
        return;
    }
    try {
        metadata::TExifData exif;
        // Icon files take this branch even when the load returns false; only an exception sends
        // them on to the parameter read below.
        if (exif.LoadFromGraphic(platform::EncodeFileNameStd(FFileName)) ||
            common::FileHasExt(FFileName, QStringList{QStringLiteral("ico"), QStringLiteral("icns")})) {
            FInfo = std::make_unique<TImageThumbnailInfo>(FFileName, exif);
            return;
        }
    } catch (const std::exception&) {
        // Damaged metadata: this file's caption comes from its image parameters below; the other
        // files of the folder still get theirs.
    }
    imaging::TRovodErIO io;
    // Set before the read: the caption needs the size of the photo, not of its embedded preview.
    io.Params().SetJPEG_GetExifThumbnail(false);
    io.ParamsFromFile(platform::EncodeFileNameStd(FFileName));
    FInfo = std::make_unique<TImageThumbnailInfo>(FFileName, io.Params());
}

platform::TSize GetJP2ImageSize(const QString& FileName) {
    std::array<uint8_t, 1024> head{};
    int64_t n = 0;
    try {
        platform::TFileStream file(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
        n = file.Read(head.data(), static_cast<int64_t>(head.size()));
    } catch (const std::exception&) {
        return {};
    }
    // Bytes are widened to unsigned before the shift, so a high first byte cannot overflow an int.
    // Bytes 00 00 04 B0 give 4 * 256 + 176 = 1200.
    auto be32 = [&](int64_t at) {
        return static_cast<int32_t>((uint32_t(head[at]) << 24) | (uint32_t(head[at + 1]) << 16) |
                                    (uint32_t(head[at + 2]) << 8) | uint32_t(head[at + 3]));
    };
    // The header box's type, then the image-header box: its length (first byte 0), type, height, width.
    for (int64_t p = 0; p <= 1003 && p + 20 <= n; ++p) {
        // Counted from p, the image-header box has its length at 4, type at 8, height at 12 and
        // width at 16, so the width is read last but goes first in TSize. The last byte used is p
        // + 19, which p + 20 <= n keeps inside the bytes really read.
        if (head[p] == 'j' && head[p + 1] == 'p' && head[p + 2] == '2' && head[p + 3] == 'h' && head[p + 4] == 0)
            return platform::TSize{be32(p + 16), be32(p + 12)};
    }
    return {};
}

} // namespace app
