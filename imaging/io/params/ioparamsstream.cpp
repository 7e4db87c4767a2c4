// One walk over the fields drives both directions, so the layout is written down once: each field
// names the version that brought it in.
#include "imaging/io/params/ioparamsstream.h"

#include "imaging/codecs/tiff/tiffreader.h"
#include "imaging/codecs/tiff/tiffwriter.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iemask.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/utf16.h"

#include <memory>
#include <type_traits>

namespace imaging {

namespace {

// Moves single values between a record and a stream in the direction fixed at construction. Each
// primitive takes its value by reference, and either writes it or overwrites it, so Walk can name
// a field once for both. Version starts as the current one and is replaced by the stream's number
// while reading.
class TArchive {
public:
    TArchive(platform::TStream& S, bool Reading) : fS(S), Reading(Reading) {}
    platform::TStream& fS;
    const bool Reading;
    int32_t Version = IEParamsStreamVersion;

    void Raw(void* P, int64_t N) {
        if (!Reading) return fS.WriteBuffer(P, N);
        // A short read throws here, so no primitive hands on a partly filled value.
        if (fS.Read(P, N) != N) throw EIEException("The parameter stream ends early");
    }
    int64_t Left() { return fS.GetSize() - fS.GetPosition(); }
    // A count of Units-byte items that must fit in what is left of the stream.
    int32_t Count(int32_t N, int64_t Unit) {
        Int(N);
        // While reading, the N passed in has been replaced by the stored count. The check runs
        // before callers allocate, so a damaged count can't ask for huge memory: with 10 bytes
        // left, 4 items of 3 bytes need 12 and throw. The product is taken in 64 bits so that it
        // can't wrap.
        if (Reading && (N < 0 || int64_t(N) * Unit > Left())) throw EIEException("The parameter stream is damaged");
        return N;
    }
    void Int(int32_t& V) {
        uint8_t b[4];
        // Both directions pass the same byte-order flag; changing one alone would make existing
        // streams unreadable.
        if (!Reading) IEPutDWord(b, uint32_t(V), true);
        Raw(b, 4);
        if (Reading) V = int32_t(IEGetDWord(b, true));
    }
    template <typename T>
    void Byte(T& V) {
        // Only the low eight bits travel, so a field stored this way must keep its values within 0
        // to 255.
        uint8_t b = uint8_t(V);
        Raw(&b, 1);
        if (Reading) V = static_cast<T>(b);
    }
    void Bool(bool& V) {
        uint8_t b = V ? 1 : 0;
        Raw(&b, 1);
        if (Reading) V = b != 0;
    }
    void Dbl(double& V) {
        static_assert(sizeof(double) == 8);
        Raw(&V, 8);  // little-endian hosts only, as the rest of the library
    }
    // Copies three bytes straight from the structure, which makes the member order of TRGB part of
    // the stream format.
    void RGB(TRGB& V) { Raw(&V, 3); }
    void Text8(std::string& V) {
        // The length comes first and no terminator follows, so "abc" takes 4 + 3 = 7 bytes. When
        // reading, the string is sized before Raw fills it.
        const int32_t n = Count(int32_t(V.size()), 1);
        if (Reading) V.assign(size_t(n), '\0');
        Raw(V.data(), n);
    }
    void Bytes(TIEArrayOfByte& V) {
        const int32_t n = Count(int32_t(V.size()), 1);
        if (Reading) V.assign(size_t(n), 0);
        Raw(V.data(), n);
    }
    void Lines(std::vector<std::string>& V) {
        // The unit is 4 because even an empty line occupies its own four-byte length: a count of 3
        // needs at least 12 more bytes.
        const int32_t n = Count(int32_t(V.size()), 4);
        if (Reading) V.assign(size_t(n), {});
        for (auto& line : V) Text8(line);
    }
    void Text16(std::string& V) {
        std::u16string w = Reading ? std::u16string() : platform::Utf8ToUtf16(V);
        // The count is in 16-bit units, not bytes or characters, so a character outside the basic
        // plane counts as two.
        const int32_t n = Count(int32_t(w.size()), 2);
        if (Reading) w.assign(size_t(n), u'\0');
        Raw(w.data(), int64_t(n) * 2);
        if (Reading) V = platform::Utf16ToUtf8(w);
    }
    // An Int32 that older versions (before Since) stored instead of a Double.
    void IntOrDbl(double& V, int32_t Since) {
        // The two forms differ in width, 4 bytes against 8, so choosing the wrong one would shift
        // everything read afterwards. With Since 45, a version 44 stream holding 40 yields 40.0.
        // Writing takes the Double form, since Version is then the current one.
        if (Version >= Since) return Dbl(V);
        int32_t i = 0;
        Int(i);
        V = i;
    }
    // Int32 length and bytes: the profile forms of the record.
    void Icc(TIEICC& P) {
        // An empty profile is written as length 0, and reading length 0 clears the profile instead
        // of leaving the old one in place.
        TIEArrayOfByte bytes;
        if (!Reading && P.RawLength() > 0) bytes.assign(P.Raw(), P.Raw() + P.RawLength());
        Bytes(bytes);
        if (!Reading) return;
        if (bytes.empty()) P.Clear();
        else P.LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
    }
};

// The metadata the TIFF writer takes from a record (Exif, GPS, XMP, IPTC, profiles), as a TIFF of
// a one-pixel placeholder page.
void MetadataBlock(TArchive& A, TIOParamsVals& P) {
    TIEArrayOfByte block;
    if (!A.Reading) {
        TIOParamsVals copy;
        // The TIFF writer works on a copy, so nothing it changes in its parameters reaches the
        // record being saved.
        copy.Assign(P);
        TIEBitmap placeholder(1, 1, TIEPixelFormat::ie24RGB);
        placeholder.Fill(0);
        platform::TMemoryStream s;
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        WriteTIFFStream(s, false, &placeholder, copy, progress);
        // If the writer reports an abort, the block stays empty and is stored as length 0, which
        // the reading side skips.
        if (!aborting) block = s.Data();
    }
    A.Bytes(block);
    if (!A.Reading || block.empty()) return;
    platform::TMemoryStream s(std::move(block));
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    int32_t pages = 0;
    std::unique_ptr<TIEMask> alpha;
    TTIFFReadOptions options;
    options.Preview = true;
    options.IgnoreAlpha = true;
    const int32_t index = P.ImageIndex();
    // The block holds a single page, so it is read at index 0 whatever page the record points to;
    // the record's own index is put back afterwards.
    P.SetImageIndex(0);
    ReadTIFFStream(nullptr, s, pages, P, progress, alpha, options);
    P.SetImageIndex(index);
}

// The order of the statements is the stream layout. A new field needs a higher
// IEParamsStreamVersion and a since() test with that number; moving, removing or widening a field
// breaks the streams already written. Record values reached through accessors pass through locals,
// and several of those are stored only after the last read.
void Walk(TArchive& A, TIOParamsVals& P) {
    A.Int(A.Version);
    if (A.Reading) {
        if (A.Version < 0) throw EIEException("The parameter stream is damaged");
        // A number above the current one, say 60, is lowered to 51, so such a stream is read by
        // the version 51 layout.
        A.Version = std::min(A.Version, IEParamsStreamVersion);
    }
    const int32_t v = A.Version;
    auto since = [&](int32_t Version) { return v >= Version; };

    // Cleared for every version, so a stream older than 51 leaves the dictionary empty rather than
    // with its former entries.
    if (A.Reading) P.Dict.Clear();
    if (since(51)) {
        std::string dict = A.Reading ? std::string() : P.Dict.Dump();
        A.Text16(dict);
        if (A.Reading && !dict.empty()) P.Dict.Parse(dict);
    }
    // The block comes ahead of the plain fields, so a value the TIFF reader takes from the
    // placeholder page is overwritten if the walk reads that field later.
    if (since(43)) MetadataBlock(A, P);
    A.Text8(P.FileName);
    // Versions 0 and 1 kept the type in one byte; from 2 on it takes four.
    if (since(2)) A.Int(P.FileType);
    else A.Byte(P.FileType);
    A.Int(P.BitsPerSample), A.Int(P.SamplesPerPixel), A.Int(P.Width), A.Int(P.Height);
    int32_t dpiX = P.DpiX(), dpiY = P.DpiY();
    A.Int(dpiX), A.Int(dpiY);
    if (A.Reading) P.SetDpiX(dpiX), P.SetDpiY(dpiY);
    {
        // Works on a copy because the palette is replaced as a whole through SetColorMap. A stored
        // count of 0 therefore empties the record's palette.
        std::vector<TRGB> map(P.ColorMap(), P.ColorMap() + P.ColorMapCount());
        const int32_t n = A.Count(int32_t(map.size()), 3);
        if (A.Reading) map.assign(size_t(n), TRGB{});
        for (TRGB& c : map) A.RGB(c);
        if (A.Reading) P.SetColorMap(std::move(map));
    }
    // The layout repeats these values in the sections of several formats, while the record has one
    // of each. Writing puts the same number in every place; reading lets each occurrence overwrite
    // the one before, so the last one present in the stream's version wins and is stored at the
    // end of the walk.
    int32_t index = P.ImageIndex(), count = P.ImageCount();
    bool thumb = P.GetThumbnail(), orient = P.EnableAdjustOrientation();
    if (since(25)) A.Int(index), A.Int(count), A.Bool(thumb);
    if (since(38)) A.Bool(orient);
    if (since(44)) A.Bool(P.IsResource);
    A.Byte(P.TIFF_Compression);
    A.Int(index);
    A.Byte(P.TIFF_PhotometInterpret);
    A.Int(P.TIFF_PlanarConf);
    if (since(47)) A.Int(P.TIFF_NewSubfileType);
    A.Int(P.TIFF_XPos), A.Int(P.TIFF_YPos);
    A.Text8(P.TIFF_DocumentName), A.Text8(P.TIFF_ImageDescription), A.Text8(P.TIFF_PageName);
    A.Int(P.TIFF_PageNumber), A.Int(P.TIFF_PageCount);
    if (since(4)) A.Int(count);
    int32_t orientation = P.TIFF_Orientation();
    if (since(6)) A.Int(orientation);
    if (since(10)) A.Int(P.TIFF_JPEGQuality);
    if (since(16)) A.Byte(P.TIFF_JPEGColorSpace);
    if (since(26)) A.Int(P.TIFF_FillOrder);
    if (since(30)) A.Int(P.TIFF_ZIPCompression);
    if (since(31)) A.Int(P.TIFF_SubIndex);
    if (since(32)) A.Byte(P.TIFF_ByteOrder);
    if (since(40)) A.Int(P.TIFF_GetTile);
    if (since(46)) A.Int(P.TIFF_StripCount);
    if (since(50)) A.Bytes(P.TIFF_PhotoshopImageResources), A.Bytes(P.TIFF_PhotoshopImageSourceData);
    if (since(51)) A.Bool(P.TIFF_BigTIFF);

    A.Text8(P.GIF_Version);
    A.Int(index);
    A.Int(P.GIF_XPos), A.Int(P.GIF_YPos), A.Int(P.GIF_DelayTime);
    A.Bool(P.GIF_FlagTranspColor), A.RGB(P.GIF_TranspColor), A.Bool(P.GIF_Interlaced);
    A.Int(P.GIF_WinWidth), A.Int(P.GIF_WinHeight), A.RGB(P.GIF_Background), A.Int(P.GIF_Ratio);
    if (since(4)) A.Int(count);
    if (since(9)) A.Lines(P.GIF_Comments);
    if (since(12)) A.Byte(P.GIF_Action);
    if (since(49)) A.Bool(P.GIF_RAWLoad);

    A.Byte(P.JPEG_ColorSpace), A.Int(P.JPEG_Quality), A.Byte(P.JPEG_DCTMethod), A.Bool(P.JPEG_OptimalHuffman);
    A.Int(P.JPEG_Smooth), A.Bool(P.JPEG_Progressive);
    if (since(1)) A.Byte(P.JPEG_Scale);
    if (since(4)) {
        // The marker list reads the stream itself, past Raw and Count, so its read errors are of
        // another type; LoadFromStream converts them.
        if (A.Reading) P.JPEG_MarkerList.LoadFromStream(A.fS);
        else P.JPEG_MarkerList.SaveToStream(A.fS);
    }
    if (since(7)) A.Int(P.OriginalWidth), A.Int(P.OriginalHeight);
    if (since(20)) A.Bool(P.JPEG_EnableAdjustOrientation), A.Bool(thumb);
    if (since(39)) A.Byte(P.JPEG_CromaSubsampling);
    if (since(8)) A.Byte(P.J2000_ColorSpace), A.Dbl(P.J2000_Rate), A.Byte(P.J2000_ScalableBy);
    A.Int(P.PCX_Version), A.Byte(P.PCX_Compression), A.Byte(P.BMP_Version), A.Byte(P.BMP_Compression);
    if (since(28)) A.Bool(P.BMP_HandleTransparency);

    // Icons and cursors: version 0 had two words in their place.
    int32_t curX = P.CUR_XHotSpot, curY = P.CUR_YHotSpot;
    if (since(1)) {
        A.Int(index);
    } else {
        // The two words are still consumed to keep the position right, but their values are
        // dropped. Writing doesn't come here, as its version is the current one.
        int32_t skipped[2] = {};
        A.Int(skipped[0]), A.Int(skipped[1]);
        index = 0;
    }
    if (since(3)) A.RGB(P.ICO_Background);
    // No count is stored for the sizes or the bit depths below, so the lengths of both arrays are
    // part of the layout.
    if (since(11))
        for (auto& s : P.ICO_Sizes) A.Int(s.cx), A.Int(s.cy);
    if (since(11))
        for (auto& b : P.ICO_BitCount) A.Int(b);
    if (since(1)) {
        A.Int(index), A.Int(curX), A.Int(curY);
    } else {
        int32_t skipped[2] = {};
        A.Int(skipped[0]), A.Int(skipped[1]);
        // Version 0 has no index here, and the zero also discards what the TIFF and GIF sections
        // read.
        index = 0, curX = 0, curY = 0;
    }
    P.CUR_XHotSpot = curX, P.CUR_YHotSpot = curY;
    if (since(3)) A.RGB(P.CUR_Background);

    // The stream has no form for "no background colour": black stands for it, and a record read back has one.
    TRGB background = P.PNG_Background.value_or(TRGB{});
    A.Bool(P.PNG_Interlaced), A.RGB(background), A.Byte(P.PNG_Filter), A.Int(P.PNG_Compression);
    if (A.Reading) P.PNG_Background = background;
    if (since(23)) A.Lines(P.PNG_TextKeys), A.Lines(P.PNG_TextValues);
    if (since(37)) {
        if (A.Reading) {
            // Cleared first: every record holds the default transfer syntax, which would otherwise be
            // doubled and leave the list out of order.
            P.DICOM_Tags.Clear();
            if (!P.DICOM_Tags.LoadFromStream(A.fS)) throw EIEException("The parameter stream is damaged");
        } else {
            P.DICOM_Tags.SaveToStream(A.fS);
        }
    }
    if (since(48)) A.Dbl(P.DICOM_WindowCenterOffset), A.Byte(P.DICOM_Range);
    if (since(50)) {
        // The compression sits behind a getter and a setter, so it passes through a local; when
        // writing, the setter isn't called.
        TIEDICOMCompression c = P.DICOM_Compression();
        A.Byte(c);
        if (A.Reading) P.SetDICOM_Compression(c);
        A.Int(P.DICOM_JPEGQuality), A.Dbl(P.DICOM_J2000Rate);
    }
    if (since(27)) A.Bool(P.PSD_LoadLayers);
    if (since(34) && since(27)) A.Bool(P.PSD_ReplaceLayers);
    if (since(36) && since(27)) A.Bool(P.PSD_HasPremultipliedAlpha);
    if (since(51)) A.Bool(P.PSD_LargeDocumentFormat), A.Text8(P.PSD_SelectLayer);
    if (since(41)) A.Dbl(P.HDP_ImageQuality), A.Bool(P.HDP_Lossless);
    if (since(3)) {
        A.Int(P.TGA_XPos), A.Int(P.TGA_YPos), A.Bool(P.TGA_Compressed), A.Text8(P.TGA_Descriptor);
        A.Text8(P.TGA_Author);
        double date = P.TGA_Date;
        A.Dbl(date);
        P.TGA_Date = date;
        A.Text8(P.TGA_ImageName), A.RGB(P.TGA_Background), A.Dbl(P.TGA_AspectRatio), A.Dbl(P.TGA_Gamma);
        A.Bool(P.TGA_GrayLevel);
    }
    if (since(4)) {
        if (A.Reading) P.IPTC_Info.LoadFromStream(A.fS);
        else P.IPTC_Info.SaveToStream(A.fS);
    }
    if (since(5)) A.Lines(P.PXM_Comments);
    // The delay was a whole number up to version 44 and became a Double in 45; the media file
    // delay further down follows the same rule.
    if (since(6)) A.Int(count), A.IntOrDbl(P.AVI_FrameDelayTime, 45);
    if (since(14)) A.Int(P.PS_PaperWidth), A.Int(P.PS_PaperHeight), A.Byte(P.PS_Compression), A.Text8(P.PS_Title);
    if (since(14)) A.Int(P.PDF_PaperWidth), A.Int(P.PDF_PaperHeight), A.Byte(P.PDF_Compression);
    if (since(15))
        for (std::string* s : {&P.PDF_Title, &P.PDF_Author, &P.PDF_Subject, &P.PDF_Keywords, &P.PDF_Creator,
                               &P.PDF_Producer})
            A.Text8(*s);
    if (since(18)) A.Int(index);
    // The imaging annotation marks keep nothing in this stream (they travel in the metadata block),
    // but their object exists after a save or a load, as the snapshot readers expect; the library's
    // own annotation block is stored as it is.
    if (since(13)) P.ImagingAnnot();
    if (since(51)) {
        // Stored as one length-prefixed block whose content isn't interpreted here. An empty block
        // read back replaces the objects the record held.
        TIEArrayOfByte objects = P.RovodErAnnot.Data();
        A.Bytes(objects);
        if (A.Reading) P.RovodErAnnot.SetData(std::move(objects));
    }
    if (since(17)) A.Icc(*P.InputICCProfile()), A.Icc(*P.OutputICCProfile());
    if (since(33)) A.Icc(*P.DefaultICCProfile());
    if (since(18)) {
        A.Bool(P.RAW_HalfSize), A.Dbl(P.RAW_Gamma), A.Dbl(P.RAW_Bright), A.Dbl(P.RAW_RedScale);
        A.Dbl(P.RAW_BlueScale), A.Bool(P.RAW_QuickInterpolate), A.Bool(P.RAW_UseAutoWB), A.Bool(P.RAW_UseCameraWB);
        A.Bool(P.RAW_FourColorRGB), A.Text8(P.RAW_Camera), A.Bool(P.RAW_GetExifThumbnail);
        // These two tests can sit inside the version 18 group because 22 and 35 both imply it.
        if (since(22)) A.Bool(P.RAW_AutoAdjustColors);
        if (since(35)) A.Text8(P.RAW_ExtraParams);
    }
    if (since(21)) A.Int(count), A.IntOrDbl(P.MEDIAFILE_FrameDelayTime, 45);
    if (since(23)) {
        A.Byte(P.BMPRAW_ChannelOrder), A.Byte(P.BMPRAW_Planes), A.Int(P.BMPRAW_RowAlign), A.Int(P.BMPRAW_HeaderSize);
        if (since(42)) A.Byte(P.BMPRAW_DataFormat);
    }

    // Writing ends here, so a save doesn't run the setters below.
    if (!A.Reading) return;
    // Stored directly: the linked setters would tie fields the stream keeps apart.
    P.SetImageIndex(index);
    P.SetImageCount(count);
    // Versions 20 to 24 carry the flag only in the JPEG section, later ones also near the start.
    // Below 20 the stream has none and the record keeps its own.
    if (since(25) || since(20)) P.SetJPEG_GetExifThumbnail(thumb);
    if (since(38)) {
        // SetEnableAdjustOrientation is a linked setter, so both format flags are saved around the
        // call. The JPEG flag keeps what the stream gave it, and the TIFF flag, which this walk
        // doesn't read, keeps its earlier value.
        const bool tiff = P.TIFF_EnableAdjustOrientation, jpeg = P.JPEG_EnableAdjustOrientation;
        P.SetEnableAdjustOrientation(orient);
        P.TIFF_EnableAdjustOrientation = tiff, P.JPEG_EnableAdjustOrientation = jpeg;
    }
    // The orientation entered the stream with version 6; for older ones the local still holds the
    // record's own value and the setter isn't called.
    if (since(6) && since(4)) P.SetTIFF_Orientation(orientation);
}

} // namespace

// Writes from the stream's current position, so the record can be embedded in a larger stream.
void TIOParamsVals::SaveToStream(platform::TStream& Stream) {
    TArchive a(Stream, false);
    Walk(a, *this);
}

// Fields go straight into the record as they are read. When this throws, those before the failure
// already hold the new values and the rest the old ones, and the image index and count aren't yet
// set. A caller that needs the former state must load into a separate record.
void TIOParamsVals::LoadFromStream(platform::TStream& Stream) {
    TArchive a(Stream, true);
    try {
        Walk(a, *this);
    } catch (const EIEException&) {
        throw;
    } catch (const platform::EReadError& e) {  // from the embedded lists
        // Callers thus get one exception type for a stream that ends early, wherever the end
        // falls, with the original message kept.
        throw EIEException(e.Message());
    }
}

void TIOParamsVals::SaveToFile(const std::string& FileName) {
    // Creating the file discards the content of an existing one before the first field is written.
    platform::TFileStream f(FileName, platform::TFileMode::fmCreate);
    SaveToStream(f);
}

void TIOParamsVals::LoadFromFile(const std::string& FileName) {
    // An error from opening the file reaches the caller unchanged, since the conversion in
    // LoadFromStream covers only the walk.
    platform::TFileStream f(FileName, platform::TFileMode::fmOpenRead);
    LoadFromStream(f);
}

} // namespace imaging
