#include "imaging/io/params/ioformatparams.h"

namespace imaging {

TIOFormatParams::TIOFormatParams() {
    SetDICOM_Compression(TIEDICOMCompression::iedcUncompressed);
}

TIEDICOMCompression TIOFormatParams::DICOM_Compression() const {
    return IEDICOMCompressionFromUID(DICOM_Tags.GetTagString(IEDICOMTransferSyntaxGroup, IEDICOMTransferSyntaxElement));
}

void TIOFormatParams::SetDICOM_Compression(TIEDICOMCompression Value) {
    DICOM_Tags.SetTagString(IEDICOMTransferSyntaxGroup, IEDICOMTransferSyntaxElement, IEDICOMCompressionUID(Value));
}

void TIOFormatParams::SetDefaultFormatParams() {
    // Each group is rebuilt from its default member values; the LZW coders and TGA_Date are read again
    // from the library settings and the clock.
    static_cast<TIOGIFParams&>(*this) = TIOGIFParams{};
    GIF_Comments.clear();
    static_cast<TIOTIFFParams&>(*this) = TIOTIFFParams{};
    static_cast<TIOJPEGParams&>(*this) = TIOJPEGParams{};
    static_cast<TIOJ2000Params&>(*this) = TIOJ2000Params{};
    static_cast<TIOBMPParams&>(*this) = TIOBMPParams{};
    static_cast<TIOPCXParams&>(*this) = TIOPCXParams{};
    static_cast<TIOICOParams&>(*this) = TIOICOParams{};
    static_cast<TIOCURParams&>(*this) = TIOCURParams{};
    static_cast<TIOPNGParams&>(*this) = TIOPNGParams{};
    PNG_TextKeys.clear();
    PNG_TextValues.clear();
    static_cast<TIODICOMParams&>(*this) = TIODICOMParams{};
    DICOM_Tags.Clear();
    SetDICOM_Compression(TIEDICOMCompression::iedcUncompressed);
    static_cast<TIOPSDParams&>(*this) = TIOPSDParams{};
    static_cast<TIOHDPParams&>(*this) = TIOHDPParams{};
    static_cast<TIOTGAParams&>(*this) = TIOTGAParams{};
    static_cast<TIOMediaParams&>(*this) = TIOMediaParams{};
    PXM_Comments.clear();
    static_cast<TIOPSParams&>(*this) = TIOPSParams{};
    static_cast<TIOPDFParams&>(*this) = TIOPDFParams{};
    static_cast<TIORAWParams&>(*this) = TIORAWParams{};
    static_cast<TIOBMPRAWParams&>(*this) = TIOBMPRAWParams{};
}

void TIOFormatParams::ResetFormatInfo() {
    GIF_Comments.clear();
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
    static_cast<TIOTIFFParams&>(*this) = Source;
    static_cast<TIOGIFParams&>(*this) = Source;
    GIF_Comments = Source.GIF_Comments;
    static_cast<TIOJPEGParams&>(*this) = Source;
    static_cast<TIOJ2000Params&>(*this) = Source;
    static_cast<TIOPCXParams&>(*this) = Source;
    static_cast<TIOBMPParams&>(*this) = Source;
    static_cast<TIOICOParams&>(*this) = Source;
    static_cast<TIOCURParams&>(*this) = Source;
    static_cast<TIOPNGParams&>(*this) = Source;
    PNG_TextKeys = Source.PNG_TextKeys;
    PNG_TextValues = Source.PNG_TextValues;
    static_cast<TIODICOMParams&>(*this) = Source;
    DICOM_Tags.Assign(Source.DICOM_Tags);
    // Through the getter and the setter: a source without a known transfer syntax gives the copy the
    // one of an uncompressed file.
    SetDICOM_Compression(Source.DICOM_Compression());
    static_cast<TIOPSDParams&>(*this) = Source;
    static_cast<TIOHDPParams&>(*this) = Source;
    static_cast<TIOTGAParams&>(*this) = Source;
    static_cast<TIOMediaParams&>(*this) = Source;
    PXM_Comments = Source.PXM_Comments;
    static_cast<TIOPSParams&>(*this) = Source;
    static_cast<TIOPDFParams&>(*this) = Source;
    static_cast<TIORAWParams&>(*this) = Source;
    static_cast<TIOBMPRAWParams&>(*this) = Source;
}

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
    SetDICOM_Compression(Source.DICOM_Compression());
    DICOM_JPEGQuality = Source.DICOM_JPEGQuality;
    DICOM_J2000Rate = Source.DICOM_J2000Rate;
}

} // namespace imaging
