#include "app/copyresize/scaledmetadata.h"

#include "app/copyresize/bigtiffview.h"
#include "app/copyresize/carrieddicomelements.h"
#include "app/copyresize/carriedgifextensions.h"
#include "app/copyresize/carriedjp2boxes.h"
#include "app/copyresize/carriedjpegsegments.h"
#include "app/copyresize/carriedjpegtrailers.h"
#include "app/copyresize/carriedpngchunks.h"
#include "app/copyresize/carriedprofile.h"
#include "app/copyresize/carriedpsdblocks.h"
#include "app/copyresize/carriedtifftags.h"
#include "app/copyresize/dngmakernote.h"
#include "app/copyresize/jpegexifentries.h"
#include "app/copyresize/xmpfollowingpictures.h"

#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/png/iepng.h"
#include "metadata/adobeblocks.h"
#include "metadata/exceptions.h"
#include "metadata/exif_data.h"
#include "metadata/iptcdata.h"
#include "metadata/jpegsegments.h"
#include "metadata/metadatablock.h"
#include "metadata/streamhelper.h"
#include "metadata/tiffparser.h"
#include "metadata/xmppacket.h"
#include "platform/rtl/exception.h"
#include "platform/ui/gettext.h"

#include <initializer_list>
#include <numeric>
#include <optional>
#include <utility>

namespace app {

namespace {

using metadata::TExifSectionKind;

// A JPEG, PSD or TIFF file (a camera-raw file laid out as a TIFF included): the formats whose
// metadata the library reads.
bool IsMetadataGraphic(platform::TStream& Stream) {
    Stream.SetPosition(0);
    metadata::TEndianness endianness;
    const bool result = metadata::HasJPEGHeader(Stream) || metadata::HasPSDHeader(Stream) ||
                        metadata::TryReadTiffLikeHeader(Stream, endianness, false);
    Stream.SetPosition(0);
    return result;
}

// Tags that describe a TIFF page's own pixels. The copy's writer made them for the copy; the
// source's would contradict them.
constexpr std::initializer_list<metadata::TTiffTagID> kPictureStructureTags = {
    254, 255, 256, 257, 258, 259, 262, 273, 277, 278, 279, 284, 317, 322, 323, 324, 325, 338, 339, 513, 514, 530, 34675};

// A size tag the section has takes the copy's value, in the tag's own type where it fits.
void UpdateSizeTag(metadata::TExifSection& Section, metadata::TTiffTagID ID, int32_t Value) {
    const metadata::TExifTag* tag = Section.Find(ID);
    if (!tag) return;
    if (tag->DataType() == metadata::TTiffDataType::tdWord && Value <= 0xFFFF)
        Section.SetWordValue(ID, 0, uint16_t(Value));
    else
        Section.SetLongWordValue(ID, 0, uint32_t(Value));
}

// A resolution of so many pixels per unit, for pixels scaled by NewSize / OldSize; the nearest
// fraction that fits 32 bits.
metadata::TTiffLongWordFraction Scaled(metadata::TTiffLongWordFraction Value, uint64_t NewSize, uint64_t OldSize) {
    uint64_t n = uint64_t(Value.Numerator) * NewSize, d = uint64_t(Value.Denominator) * OldSize;
    const uint64_t common = std::gcd(n, d);
    if (common > 1) n /= common, d /= common;
    while (n > UINT32_MAX || d > UINT32_MAX) n = (n + 1) / 2, d = (d + 1) / 2;
    return {uint32_t(n), uint32_t(d)};
}

// The focal plane resolution gives the picture's size on the sensor (from which readers work out
// the 35 mm equivalent focal length): it follows the pixels. Tags of the source count along its
// stored rows; the copy's rows are its upright rows.
void ScaleFocalPlaneResolution(metadata::TExifData& Exif, const TScaledPictureFacts& Facts, bool Transposed) {
    metadata::TFocalPlaneResolution& resolution = Exif.FocalPlaneResolution();
    if (Facts.LoadedWidth <= 0 || Facts.LoadedHeight <= 0 || resolution.MissingOrInvalid()) return;
    const metadata::TTiffLongWordFraction x = Transposed ? resolution.Y() : resolution.X();
    const metadata::TTiffLongWordFraction y = Transposed ? resolution.X() : resolution.Y();
    if (x.MissingOrInvalid() || y.MissingOrInvalid()) return;
    resolution.SetX(Scaled(x, uint64_t(Facts.Width), uint64_t(Facts.LoadedWidth)));
    resolution.SetY(Scaled(y, uint64_t(Facts.Height), uint64_t(Facts.LoadedHeight)));
}

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

// The payload of the JPEG segment that holds the packet of Block as it is.
int64_t XMPSegmentSize(metadata::IMetadataBlock& Block) {
    platform::TStream& data = Block.Data();
    data.SetPosition(0);
    const bool hasHeader = data.GetSize() > 28 && metadata::TryReadHeader(data, metadata::kXMPHeader);
    data.SetPosition(0);
    return data.GetSize() + (hasHeader ? 0 : int64_t(metadata::kXMPHeader.size()));
}

// A packet the library does not read can go into a JPEG copy only as it was, in one segment.
void RefuseUnreadXMPPastOneSegment(metadata::IMetadataBlock& Block) {
    if (XMPSegmentSize(Block) > metadata::kMaxJPEGSegmentData)
        throw platform::Exception(Tr("its XMP packet cannot be read, and a JPEG copy cannot hold it as it is").toStdString());
}

bool IsPngFile(platform::TStream& Stream) {
    Stream.SetPosition(0);
    const bool result = imaging::IsPNG(Stream);
    Stream.SetPosition(0);
    return result;
}

bool IsGifFile(platform::TStream& Stream) {
    Stream.SetPosition(0);
    const bool result = imaging::IsGIF(Stream);
    Stream.SetPosition(0);
    return result;
}

// The text of a packet block, without the identifier of a JPEG segment.
std::string PacketText(metadata::IMetadataBlock& Block) {
    platform::TStream& data = Block.Data();
    data.SetPosition(0);
    if (!(data.GetSize() > 28 && metadata::TryReadHeader(data, metadata::kXMPHeader))) data.SetPosition(0);
    std::string text(size_t(std::max<int64_t>(data.GetSize() - data.GetPosition(), 0)), '\0');
    if (!text.empty()) data.ReadBuffer(text.data(), int64_t(text.size()));
    data.SetPosition(0);
    return text;
}

// The names a TIFF page gives its document, its page and the computer that made it are tags of its
// first directory that the Exif data does not read; an Exif block holds them as well. They join
// Exif (for a JPEG or PNG copy) where it has none of its own.
void AddDocumentNames(metadata::TExifData& Exif, platform::TStream& Source) {
    metadata::TEndianness order;
    Source.SetPosition(0);
    if (!metadata::TryReadTiffHeader(Source, order, false)) {
        Source.SetPosition(0);
        return;
    }
    metadata::TTiffParserEnumerator pages = metadata::ParseTiff(Source)->GetEnumerator();
    if (pages.MoveNext()) {
        auto& general = Exif.Sections(TExifSectionKind::esGeneral);
        for (const metadata::TTiffTagID id : {metadata::TTiffTagID(269), metadata::TTiffTagID(285), metadata::TTiffTagID(316)}) {
            metadata::ITiffTagPtr tag;
            if (general.Find(id) || !pages.Current()->FindTag(id, tag) || tag->DataType() != metadata::TTiffDataType::tdAscii)
                continue;
            platform::TStream& data = tag->Data();
            std::string text(size_t(std::max<int64_t>(data.GetSize(), 0)), '\0');
            data.SetPosition(0);
            if (!text.empty()) data.ReadBuffer(text.data(), int64_t(text.size()));
            data.SetPosition(0);
            if (text.empty()) continue;
            if (text.back() != '\0') text.push_back('\0');
            general.AddOrUpdate(id, metadata::TTiffDataType::tdAscii, int32_t(text.size()), text.data());
        }
    }
    Source.SetPosition(0);
}

// No thumbnail and no thumbnail directory: nothing in the copy describes a picture it does not hold.
void DropThumbnail(metadata::TExifData& Exif) {
    Exif.SetThumbnail({});
    Exif.Sections(TExifSectionKind::esThumbnail).Clear();
}

} // namespace

static bool BringCarriedExifUpToDate(metadata::TExifData& exif, platform::TMemoryStream& Copy,
                                     const TScaledPictureFacts& Facts, bool tiffCopy, bool jpegCopy,
                                     const TDNGMakerNote& dngMakerNote, bool blockCopy = false);
static void SaveCarriedExifAndXMP(metadata::TExifData& exif, platform::TMemoryStream& Copy, bool remadeThumbnail);

static void CarryExifIPTCAndXMP(platform::TStream& Source, platform::TMemoryStream& Copy, const TScaledPictureFacts& Facts) {
    // JP2 files keep their metadata in boxes of their own (carriedjp2boxes.h).
    const bool jp2Source = IsJP2File(Source), jp2Copy = IsJP2File(Copy);
    if (!(jp2Source || IsMetadataGraphic(Source))) return;
    // PNG and GIF copies take the Exif data and XMP packet as blocks of their own (the library writes
    // neither format).
    const bool pngCopy = IsPngFile(Copy), gifCopy = IsGifFile(Copy), blockCopy = pngCopy || gifCopy;
    if (!(jp2Copy || blockCopy || IsMetadataGraphic(Copy))) return;
    metadata::TEndianness endianness;
    const bool tiffCopy = metadata::TryReadTiffHeader(Copy, endianness, false);
    const bool jpegCopy = metadata::HasJPEGHeader(Copy);
    Copy.SetPosition(0);
    metadata::TExifData exif;
    metadata::TIPTCData iptc;
    if (jp2Source) {
        LoadJP2Metadata(Source, exif, iptc);
    } else {
        exif.LoadFromGraphic(Source);
        Source.SetPosition(0);
        iptc.LoadFromGraphic(Source);
        Source.SetPosition(0);
    }
    if (jpegCopy || pngCopy) AddDocumentNames(exif, Source);
    metadata::TXMPPacket& xmp = exif.XMPPacket();
    // A packet the library refuses (damaged, or past the bounds of what it reads) cannot be brought up
    // to date: it travels as the bytes it was, its sizes as they were, and the copy gets no other.
    metadata::IMetadataBlockPtr unreadXMP = xmp.DataToLazyLoad();
    if (xmp.TryLoadLazyData()) unreadXMP.reset();
    TCarriedJpegSegments carried = jpegCopy ? JpegSegmentsForScaledCopy(Source, unreadXMP != nullptr) : TCarriedJpegSegments{};
    if (carried.XMP) unreadXMP.reset();
    if (unreadXMP && jpegCopy) RefuseUnreadXMPPastOneSegment(*unreadXMP);
    const std::vector<TJpegTrailer> trailers = jpegCopy ? JpegTrailersForScaledCopy(Source) : std::vector<TJpegTrailer>{};
    const TDNGMakerNote dngMakerNote = ReadDNGMakerNote(Source);
    // The resources carried whole hold the IPTC data as the source had it.
    const bool iptcCarried = carried.Photoshop || CarryPsdBlocks(Source, Copy);
    // The XMP packet keeps its own properties; only those it already has follow the changes below.
    exif.SetXMPWritePolicy(metadata::TXMPWritePolicy::xwUpdateIfExists);
    // The copy's tags are the source's, padding included.
    exif.SetRemovePaddingTagsOnSave(false);
    if (exif.Empty() && xmp.Empty() && !unreadXMP && iptc.Empty() && carried.Segments.empty() && trailers.empty())
        return;

    if (blockCopy) {
        // A GIF copy holds no Exif data: no thumbnail is made for it.
        TScaledPictureFacts facts = Facts;
        if (gifCopy) facts.MakeThumbnail = nullptr;
        BringCarriedExifUpToDate(exif, Copy, facts, false, false, dngMakerNote, true);
        const std::string packet = unreadXMP ? PacketText(*unreadXMP) : xmp.Empty() ? std::string() : xmp.RawXML();
        if (gifCopy) {
            TCarriedGifExtensions::InsertNew(Copy, packet, {});
        } else {
            std::vector<uint8_t> exifBlock;
            if (!exif.Empty()) {
                platform::TMemoryStream block;
                exif.SaveToStream(block);
                exifBlock = block.TakeData();
            }
            InsertPngMetadata(Copy, exifBlock, packet, {});
        }
        Copy.SetPosition(0);
        return;
    }
    const bool remadeThumbnail = BringCarriedExifUpToDate(exif, Copy, Facts, tiffCopy, jpegCopy, dngMakerNote);
    // Pending again once no Exif step can touch it (a touch parses it anew and drops it), the packet
    // is written as the bytes it was.
    if (jp2Copy) {
        if (unreadXMP) xmp.SetDataToLazyLoad(std::move(unreadXMP));
        SaveJP2Metadata(Source, Copy, exif, iptc);
        return;
    }
    SaveCarriedExifAndXMP(exif, Copy, remadeThumbnail);
    if (unreadXMP) {
        xmp.SetDataToLazyLoad(std::move(unreadXMP));
        xmp.SaveToGraphic(Copy);
    }
    if (!iptc.Empty() && !iptcCarried) iptc.SaveToGraphic(Copy);
    // A TIFF's or PSD's Photoshop resources join those of the IPTC step in a JPEG copy; a JPEG's or
    // PSD's go into a TIFF copy's tag (one of a TIFF gets its source's by the step of its tags); a
    // JPEG's or TIFF's into a PSD copy's resource section (one of a PSD got its source's above).
    metadata::TEndianness sourceOrder;
    Source.SetPosition(0);
    const bool tiffSource = metadata::TryReadTiffHeader(Source, sourceOrder, false);
    Source.SetPosition(0);
    const bool psdSource = metadata::HasPSDHeader(Source);
    Source.SetPosition(0);
    Copy.SetPosition(0);
    const bool psdCopy = metadata::HasPSDHeader(Copy);
    Copy.SetPosition(0);
    if ((jpegCopy && !carried.Photoshop) || (tiffCopy && !tiffSource) || (psdCopy && !psdSource))
        if (std::optional<std::string> resources = PhotoshopResourcesForCopy(Source)) {
            // The IPTC step wrote the source's IPTC data in the copy's form.
            const std::optional<std::string> sourceIPTC = StoredIPTC(Source), copyIPTC = StoredIPTC(Copy);
            if (sourceIPTC && copyIPTC) RenewIPTCDigest(*resources, *sourceIPTC, *copyIPTC);
            if (jpegCopy)
                AddJpegPhotoshopResources(Copy, *resources);
            else if (tiffCopy)
                AddTiffPhotoshopResources(Copy, *resources);
            else
                AddPsdPhotoshopResources(Copy, *resources);
        }
    // The other segments go in once the saves above are done: each save rewrites the whole copy, and
    // the segments may be as large as the file (extended XMP). They are let go at once.
    InsertJpegSegments(Copy, carried.Segments);
    carried = {};
    // Last, after the finished picture: an AFCP trailer gives file positions.
    AppendJpegTrailers(Copy, trailers);
    Copy.SetPosition(0);
}

// Brings the Exif data and XMP packet carried into Copy up to date with the copy (a JPEG, a TIFF
// or neither): its pixel size, the orientation of pixels turned upright, the focal plane resolution,
// a new thumbnail, no word of pictures after the first (xmpfollowingpictures.h). True when the
// thumbnail was made anew.
static bool BringCarriedExifUpToDate(metadata::TExifData& exif, platform::TMemoryStream& Copy,
                                     const TScaledPictureFacts& Facts, bool tiffCopy, bool jpegCopy,
                                     const TDNGMakerNote& dngMakerNote, bool blockCopy) {
    metadata::TXMPPacket& xmp = exif.XMPPacket();
    bool remadeThumbnail = false;
    exif.BeginUpdate();
    try {
        auto& general = exif.Sections(TExifSectionKind::esGeneral);
        // IPTC and XMP go in by steps of their own, as bytes, where the copy's format keeps them. As
        // tags of the first directory they would travel as numbers (IPTC is often a LONG array) and
        // be turned into the copy's byte order; a JPEG copy would hold them inside its Exif block.
        general.Remove(std::vector<metadata::TTiffTagID>{700, 33723});
        if (tiffCopy) {
            for (metadata::TTiffTagID id : kPictureStructureTags) general.Remove(id);
            // The save writes the first page's resolution from these tags, and a page needs one: a
            // source whose Exif data states none keeps the one the writer gave the copy from the
            // source's picture (1/1 without a unit where it stated none).
            if (!general.Find(282) && !general.Find(283) && !general.Find(296)) {
                metadata::TExifData own;
                Copy.SetPosition(0);
                own.LoadFromGraphic(Copy);
                Copy.SetPosition(0);
                const auto& written = own.Sections(TExifSectionKind::esGeneral);
                general.SetFractionValue(282, 0, written.GetFractionValue(282, 0, {1, 1}));
                general.SetFractionValue(283, 0, written.GetFractionValue(283, 0, {1, 1}));
                general.SetWordValue(296, 0, written.GetWordValue(296, 0, 1));
            }
        } else {
            // A JPEG's frame tells how its pixels are stored: of those tags its Exif data keeps the sizes
            // (made the copy's below) and the colour profile. A PNG's header does too, and its
            // profile has a chunk of its own.
            if (jpegCopy || blockCopy)
                for (metadata::TTiffTagID id : kPictureStructureTags)
                    if (id != 256 && id != 257 && (id != 34675 || blockCopy)) general.Remove(id);
            UpdateSizeTag(general, 256, Facts.Width);
            UpdateSizeTag(general, 257, Facts.Height);
        }
        auto& details = exif.Sections(TExifSectionKind::esDetails);
        if (details.Find(40962)) exif.SetExifImageWidth(metadata::TLongWordTagValue(uint32_t(Facts.Width)));
        if (details.Find(40963)) exif.SetExifImageHeight(metadata::TLongWordTagValue(uint32_t(Facts.Height)));
        // The packet's own size properties, also where the Exif data has none.
        xmp.UpdateProperty(metadata::TXMPNamespace::xsExif, "PixelXDimension", Facts.Width);
        xmp.UpdateProperty(metadata::TXMPNamespace::xsExif, "PixelYDimension", Facts.Height);
        xmp.UpdateProperty(metadata::TXMPNamespace::xsTIFF, "ImageWidth", Facts.Width);
        xmp.UpdateProperty(metadata::TXMPNamespace::xsTIFF, "ImageLength", Facts.Height);
        // The copy holds its source's first picture only, in place of its source too.
        DropFollowingPictures(xmp);
        const metadata::TTiffOrientation orientation = exif.Orientation();
        const bool transposed = Facts.TurnedUpright && orientation >= metadata::TTiffOrientation::toLeftTop;
        ScaleFocalPlaneResolution(exif, Facts, transposed);
        if (Facts.TurnedUpright && orientation != metadata::TTiffOrientation::toUndefined)
            exif.SetOrientation(metadata::TTiffOrientation::toTopLeft);
        if (dngMakerNote) CarryDNGMakerNote(exif, dngMakerNote, jpegCopy);
        if (jpegCopy && !exif.Empty()) AddRequiredJpegExifEntries(exif, Copy, Facts.Width, Facts.Height);
        if (exif.HasThumbnail()) {
            const std::vector<uint8_t> thumbnail = Facts.MakeThumbnail ? Facts.MakeThumbnail() : std::vector<uint8_t>{};
            remadeThumbnail = !thumbnail.empty();
            if (remadeThumbnail) {
                exif.SetThumbnail(thumbnail);
                // The new thumbnail's pixels lie as the copy's do.
                if (exif.ThumbnailOrientation() != metadata::TTiffOrientation::toUndefined)
                    exif.SetThumbnailOrientation(exif.Orientation() != metadata::TTiffOrientation::toUndefined
                                                     ? exif.Orientation()
                                                     : metadata::TTiffOrientation::toTopLeft);
            } else {
                DropThumbnail(exif);
            }
        }
    } catch (...) {
        exif.EndUpdate();
        throw;
    }
    exif.EndUpdate();
    return remadeThumbnail;
}

// Saves the Exif data and the XMP packet into Copy, a JPEG, PSD or TIFF file.
static void SaveCarriedExifAndXMP(metadata::TExifData& exif, platform::TMemoryStream& Copy, bool remadeThumbnail) {
    metadata::TXMPPacket& xmp = exif.XMPPacket();
    // The Exif save writes the XMP packet only when the changes above reached it (and there is an
    // Exif block to save).
    const bool xmpWritten = xmp.NeedsWriting() && !exif.Empty();
    if (!exif.Empty()) {
        try {
            exif.SaveToGraphic(Copy);
        } catch (const metadata::EVeskExifException&) {
            // A thumbnail larger than the old one may not fit the block: the copy goes without one.
            // A save that fails leaves the copy as it was.
            if (!remadeThumbnail) throw;
            DropThumbnail(exif);
            Copy.SetPosition(0);
            exif.SaveToGraphic(Copy);
        }
    }
    // A packet read lazily from the source is written as it was.
    if (!xmpWritten && !xmp.Empty()) xmp.SaveToGraphic(Copy);
}

// Loads the packet Text (a PNG chunk's or a GIF extension's) into Xmp. A packet that does not parse
// leaves Xmp empty; for a JPEG, PSD or TIFF copy (LibraryCopy) it is returned as the bytes it was, to
// go in as they are (as one of a JPEG source does), or refused when one segment of a JPEG copy
// (JpegCopy) cannot hold it.
static metadata::IMetadataBlockPtr LoadCarriedXMP(metadata::TXMPPacket& Xmp, std::string_view Text, bool LibraryCopy,
                                                  bool JpegCopy) {
    platform::TMemoryStream text(std::vector<uint8_t>(Text.begin(), Text.end()));
    if (Xmp.TryLoadFromStream(text)) return {};
    Xmp.Clear();
    if (!LibraryCopy || text.GetSize() == 0) return {};
    text.SetPosition(0);
    auto unread = std::make_shared<metadata::TMetadataBlock>(text, text.GetSize());
    if (JpegCopy) RefuseUnreadXMPPastOneSegment(*unread);
    return unread;
}

// Saves the Exif data and XMP packet carried from a PNG or GIF source into its JPEG, PSD or TIFF
// copy, with a packet that did not parse as the bytes it was.
static void SaveIntoLibraryCopy(metadata::TExifData& Exif, platform::TMemoryStream& Copy, bool RemadeThumbnail,
                                metadata::IMetadataBlockPtr UnreadXMP) {
    SaveCarriedExifAndXMP(Exif, Copy, RemadeThumbnail);
    if (UnreadXMP) {
        Exif.XMPPacket().SetDataToLazyLoad(std::move(UnreadXMP));
        Exif.XMPPacket().SaveToGraphic(Copy);
    }
    Copy.SetPosition(0);
}

// The formats a copy of a PNG or GIF photo may be written in, as far as its metadata goes.
struct TCopyFormat {
    bool Jpeg = false, Tiff = false, Psd = false, Png = false, Gif = false;
    bool Library() const { return Jpeg || Tiff || Psd; }  // the metadata library writes its blocks

    explicit TCopyFormat(platform::TMemoryStream& Copy) {
        Copy.SetPosition(0);
        Jpeg = metadata::HasJPEGHeader(Copy);
        Copy.SetPosition(0);
        metadata::TEndianness endianness;
        Tiff = metadata::TryReadTiffHeader(Copy, endianness, false);
        Copy.SetPosition(0);
        Psd = metadata::HasPSDHeader(Copy);
        Png = IsPngFile(Copy);
        Gif = IsGifFile(Copy);
    }
};

// A PNG photo's chunks go into its PNG copy (carriedpngchunks.h); its Exif data and XMP packet into
// a JPEG, PSD or TIFF copy, its packet into a GIF copy; all brought up to date as those of the
// formats above.
static void CarryPngChunks(platform::TStream& Source, platform::TMemoryStream& Copy, const TScaledPictureFacts& Facts) {
    if (!IsPngFile(Source)) return;
    const TCopyFormat format(Copy);
    if (!format.Library() && !format.Png && !format.Gif) return;
    const TCarriedPngChunks chunks(Source, /*ExifAndXmpOnly=*/!format.Png);
    if (chunks.Empty()) return;
    // A block that does not read goes into a PNG copy as it was; a copy of another format cannot
    // hold it.
    metadata::TExifData exif;
    if (!chunks.Exif().empty() && !format.Gif) {
        platform::TMemoryStream block(std::vector<uint8_t>(chunks.Exif().begin(), chunks.Exif().end()));
        try {
            exif.LoadFromStream(block);
        } catch (const platform::Exception&) {
            if (format.Library()) throw;
            exif.Clear();
        }
    }
    metadata::TXMPPacket& xmp = exif.XMPPacket();
    // A packet that does not parse goes into a JPEG, PSD or TIFF copy as the bytes it was, its sizes
    // as they were, as one of a JPEG source does; one whose compressed text is damaged has no bytes
    // to carry.
    metadata::IMetadataBlockPtr unreadXMP;
    if (chunks.HasXmp()) {
        if (!chunks.Xmp() && !format.Png) throw metadata::EInvalidXMPPacket();
        if (chunks.Xmp())
            unreadXMP = LoadCarriedXMP(xmp, *chunks.Xmp(), format.Library(), format.Jpeg);
        else
            xmp.Clear();
    }
    exif.SetXMPWritePolicy(metadata::TXMPWritePolicy::xwUpdateIfExists);
    exif.SetRemovePaddingTagsOnSave(false);
    const bool carried = !exif.Empty() || !xmp.Empty();
    if (!format.Png && !carried && !unreadXMP && !(format.Gif && chunks.Xmp())) return;
    const bool remadeThumbnail =
        carried && BringCarriedExifUpToDate(exif, Copy, Facts, format.Tiff, format.Jpeg, {}, format.Gif);
    if (format.Library()) {
        SaveIntoLibraryCopy(exif, Copy, remadeThumbnail, std::move(unreadXMP));
        return;
    }
    if (format.Gif) {
        // A packet that does not parse goes in as it was.
        TCarriedGifExtensions::InsertNew(Copy, !xmp.Empty() ? xmp.RawXML() : chunks.Xmp().value_or(std::string()), {});
        Copy.SetPosition(0);
        return;
    }
    // Blocks the copy left as they were go in byte for byte.
    std::optional<std::vector<uint8_t>> exifBlock;
    if (!chunks.Exif().empty() && exif.Modified()) {
        platform::TMemoryStream block;
        exif.SaveToStream(block);
        exifBlock = block.Data();
    }
    std::optional<std::string> packet;
    if (xmp.NeedsWriting()) packet = xmp.RawXML();
    chunks.InsertInto(Copy, exifBlock ? &*exifBlock : nullptr, packet ? &*packet : nullptr);
}

// A GIF photo's XMP packet and colour profile go into its GIF copy (carriedgifextensions.h); its XMP
// packet into a JPEG, PSD, TIFF or PNG copy (the profile of a single picture travels in the
// parameter record; every page of a TIFF copy of an animation gets it here). The packet's sizes
// are those of the copy: a GIF's logical screen.
static void CarryGifExtensions(platform::TStream& Source, platform::TMemoryStream& Copy, const TScaledPictureFacts& Facts) {
    if (!IsGifFile(Source)) return;
    const TCopyFormat format(Copy);
    if (!format.Library() && !format.Png && !format.Gif) return;
    const TCarriedGifExtensions blocks(Source);
    const std::optional<std::string> packet = blocks.Xmp();
    if (blocks.Empty()) return;
    if (format.Tiff && blocks.HasProfile()) AddTiffProfile(Copy, blocks.Profile(), /*EveryPage=*/true);
    if (!packet && !format.Gif) return;
    metadata::TExifData exif;
    metadata::TXMPPacket& xmp = exif.XMPPacket();
    // A packet that does not parse goes into a GIF or PNG copy as it was, into a JPEG, PSD or TIFF
    // copy as the bytes it was (as one of a JPEG or PNG source does); its sizes stay as they were.
    metadata::IMetadataBlockPtr unreadXMP;
    if (packet) unreadXMP = LoadCarriedXMP(xmp, *packet, format.Library(), format.Jpeg);
    exif.SetXMPWritePolicy(metadata::TXMPWritePolicy::xwUpdateIfExists);
    TScaledPictureFacts sizes = Facts;
    if (format.Gif) {
        const std::vector<uint8_t>& gif = Copy.Data();
        if (gif.size() >= 10) sizes.Width = gif[6] | gif[7] << 8, sizes.Height = gif[8] | gif[9] << 8;
    }
    const bool remadeThumbnail =
        !xmp.Empty() && BringCarriedExifUpToDate(exif, Copy, sizes, format.Tiff, format.Jpeg, {}, !format.Library());
    if (format.Library()) {
        SaveIntoLibraryCopy(exif, Copy, remadeThumbnail, std::move(unreadXMP));
        return;
    }
    if (format.Png) {
        InsertPngMetadata(Copy, {}, !xmp.Empty() ? xmp.RawXML() : *packet, {});
        Copy.SetPosition(0);
        return;
    }
    std::optional<std::string> updated;
    if (xmp.NeedsWriting()) updated = xmp.RawXML();
    blocks.InsertInto(Copy, updated ? &*updated : nullptr);
    Copy.SetPosition(0);
}

void CarryPhotoMetadata(platform::TStream& File, platform::TMemoryStream& Copy, const TScaledPictureFacts& Facts) {
    // The steps read classic TIFF: a BigTIFF source's directories reach them as a classic file's.
    std::optional<platform::TMemoryStream> classic = ClassicViewOfBigTIFF(File);
    platform::TStream& Source = classic ? static_cast<platform::TStream&>(*classic) : File;
    CarryExifIPTCAndXMP(Source, Copy, Facts);
    // After the IPTC step: the Photoshop resources' digest of the IPTC data is made to match the copy's.
    CarryTiffPageTags(Source, Copy);
    CarryJP2Boxes(Source, Copy, Facts);
    CarryPngChunks(Source, Copy, Facts);
    CarryDicomElements(Source, Copy, Facts);
    CarryGifExtensions(Source, Copy, Facts);
    // Last: a copy whose writer left the profile out, and none of the steps above put it in.
    CarryProfile(Copy, Facts.Profile);
}

} // namespace app
