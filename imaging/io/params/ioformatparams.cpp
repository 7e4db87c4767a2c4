/*
 * Keeps the rules by which a record's format options are reset, cleared and copied. The plain
 * groups go through ResetGroups and AssignGroups, which cover their fields as a whole; the comment
 * and text lists and the DICOM elements sit outside the groups and are handled by name, so a new
 * one has to be added here by hand. The DICOM compression has no field of its own but lives in one
 * element of DICOM_Tags, which is why the full reset and the full copy store it last.
 */
#include "imaging/io/params/ioformatparams.h"

namespace imaging {

TIOFormatParams::TIOFormatParams() {
    // The groups start from their member defaults; the transfer syntax is an element, so it has to
    // be stored here for a new record to match a reset one.
    SetDICOM_Compression(TIEDICOMCompression::iedcUncompressed);
}

TIEDICOMCompression TIOFormatParams::DICOM_Compression() const {
    return IEDICOMCompressionFromUID(DICOM_Tags.GetTagString(IEDICOMTransferSyntaxGroup, IEDICOMTransferSyntaxElement));
}

void TIOFormatParams::SetDICOM_Compression(TIEDICOMCompression Value) {
    DICOM_Tags.SetTagString(IEDICOMTransferSyntaxGroup, IEDICOMTransferSyntaxElement, IEDICOMCompressionUID(Value));
}

void TIOFormatParams::SetDefaultFormatParams() {
    // The LZW coders and TGA_Date are read again from the library settings and the clock.
    ResetGroups();
    GIF_Comments.clear();
    PNG_TextKeys.clear();
    PNG_TextValues.clear();
    PXM_Comments.clear();
    DICOM_Tags.Clear();
    // Has to follow the Clear above, which would drop the element again.
    SetDICOM_Compression(TIEDICOMCompression::iedcUncompressed);
}

void TIOFormatParams::ResetFormatInfo() {
    GIF_Comments.clear();
    // The transfer syntax goes too, so DICOM_Compression reads as iedcUncompressed until a new
    // element is stored.
    DICOM_Tags.Clear();
    PNG_TextKeys.clear();
    PNG_TextValues.clear();
    TIFF_DocumentName.clear();
    TIFF_ImageDescription.clear();
    TIFF_PageName.clear();
    TGA_Descriptor.clear();
    TGA_Author.clear();
    TGA_ImageName.clear();
    PXM_Comments.clear();
}

void TIOFormatParams::AssignFormatParams(const TIOFormatParams& Source) {
    if (&Source == this) return;
    AssignGroups(Source);
    GIF_Comments = Source.GIF_Comments;
    PNG_TextKeys = Source.PNG_TextKeys;
    PNG_TextValues = Source.PNG_TextValues;
    PXM_Comments = Source.PXM_Comments;
    DICOM_Tags.Assign(Source.DICOM_Tags);
    // Through the getter and the setter: a source without a known transfer syntax gives the copy the
    // one of an uncompressed file.
    SetDICOM_Compression(Source.DICOM_Compression());
}

// The groups also hold results and frame data, such as JPEG_Scale_Used and GIF_DelayTime, so
// AssignGroups would copy too much. A new encoding option is copied only once it is listed here.
void TIOFormatParams::AssignFormatCompressionInfo(const TIOFormatParams& Source) {
    TIFF_Compression = Source.TIFF_Compression;
    TIFF_PhotometInterpret = Source.TIFF_PhotometInterpret;
    TIFF_PlanarConf = Source.TIFF_PlanarConf;
    TIFF_LZWDecompFunc = Source.TIFF_LZWDecompFunc;
    TIFF_LZWCompFunc = Source.TIFF_LZWCompFunc;
    TIFF_EnableAdjustOrientation = Source.TIFF_EnableAdjustOrientation;
    TIFF_JPEGQuality = Source.TIFF_JPEGQuality;
    TIFF_JPEGColorSpace = Source.TIFF_JPEGColorSpace;
    TIFF_FillOrder = Source.TIFF_FillOrder;
    TIFF_ZIPCompression = Source.TIFF_ZIPCompression;
    TIFF_StripCount = Source.TIFF_StripCount;
    GIF_Interlaced = Source.GIF_Interlaced;
    GIF_LZWDecompFunc = Source.GIF_LZWDecompFunc;
    GIF_LZWCompFunc = Source.GIF_LZWCompFunc;
    JPEG_ColorSpace = Source.JPEG_ColorSpace;
    JPEG_Quality = Source.JPEG_Quality;
    JPEG_DCTMethod = Source.JPEG_DCTMethod;
    JPEG_CromaSubsampling = Source.JPEG_CromaSubsampling;
    JPEG_OptimalHuffman = Source.JPEG_OptimalHuffman;
    JPEG_Smooth = Source.JPEG_Smooth;
    JPEG_Progressive = Source.JPEG_Progressive;
    J2000_ColorSpace = Source.J2000_ColorSpace;
    J2000_Rate = Source.J2000_Rate;
    J2000_ScalableBy = Source.J2000_ScalableBy;
    PCX_Version = Source.PCX_Version;
    PCX_Compression = Source.PCX_Compression;
    BMP_Version = Source.BMP_Version;
    BMP_Compression = Source.BMP_Compression;
    BMP_HandleTransparency = Source.BMP_HandleTransparency;
    PNG_Interlaced = Source.PNG_Interlaced;
    PNG_Filter = Source.PNG_Filter;
    PNG_Compression = Source.PNG_Compression;
    TGA_Compressed = Source.TGA_Compressed;
    TGA_GrayLevel = Source.TGA_GrayLevel;
    PS_Compression = Source.PS_Compression;
    PDF_Compression = Source.PDF_Compression;
    DICOM_Range = Source.DICOM_Range;
    // Touches the transfer syntax element alone; this record's other DICOM elements stay.
    SetDICOM_Compression(Source.DICOM_Compression());
    DICOM_JPEGQuality = Source.DICOM_JPEGQuality;
    DICOM_J2000Rate = Source.DICOM_J2000Rate;
}

} // namespace imaging
