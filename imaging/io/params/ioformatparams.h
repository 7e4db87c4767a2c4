#pragma once
// The per-format options and results of a parameter record, one group per format family, gathered in
// the one struct the record derives from, so that `Params.TIFF_Compression` reads as a field.
//
// Fields linked with other fields of the record (the shared page/frame/icon index and count, the TIFF
// orientation, the JPEG Exif-thumbnail switch, the original size and the JPEG marker list) are the
// record's own accessors; everything else a format reads or writes is here.
#include "imaging/io/metadata/iedicomtags.h"
#include "imaging/io/params/iobitmapparams.h"
#include "imaging/io/params/iodicomparams.h"
#include "imaging/io/params/iodocumentparams.h"
#include "imaging/io/params/iogifparams.h"
#include "imaging/io/params/iojpegparams.h"
#include "imaging/io/params/iopngparams.h"
#include "imaging/io/params/iophotoparams.h"
#include "imaging/io/params/iotiffparams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// Video and media frames, read by the platform's video components.
struct TIOMediaParams {
    double AVI_FrameDelayTime = 0;  // milliseconds

    friend bool operator==(const TIOMediaParams&, const TIOMediaParams&) = default;
};

// The plain groups, each reset from its default member values and copied whole, so that a field added
// to a group is reset and copied with it.
template <typename... Groups>
struct TIOGroupSet : Groups... {
protected:
    void ResetGroups() { ((static_cast<Groups&>(*this) = Groups{}), ...); }
    void AssignGroups(const TIOGroupSet& Source) {
        ((static_cast<Groups&>(*this) = static_cast<const Groups&>(Source)), ...);
    }
};

struct TIOFormatParams
    : TIOGroupSet<TIOTIFFParams, TIOGIFParams, TIOJPEGParams, TIOJ2000Params, TIOPCXParams, TIOBMPParams, TIOICOParams,
                  TIOCURParams, TIOPNGParams, TIODICOMParams, TIOTGAParams, TIOMediaParams, TIOPSParams, TIOPDFParams,
                  TIORAWParams, TIOBMPRAWParams, TIOPSDParams, TIOHDPParams> {
    TIOFormatParams();
    TIOFormatParams(const TIOFormatParams&) = delete;
    TIOFormatParams& operator=(const TIOFormatParams&) = delete;

    std::vector<std::string> GIF_Comments;  // comment extensions
    std::vector<std::string> PNG_TextKeys, PNG_TextValues;  // text chunks, key and value at the same index
    std::vector<std::string> PXM_Comments;  // comment lines of PBM/PGM/PPM files
    TIEDICOMTags DICOM_Tags;                // every data element of a DICOM file

    // The compression named by the Transfer Syntax UID element of DICOM_Tags (iedcUncompressed when
    // it is absent or unknown); setting it stores that element.
    TIEDICOMCompression DICOM_Compression() const;
    void SetDICOM_Compression(TIEDICOMCompression Value);

    // Written by the JPEG reader at the start of each read; neither reset nor copied.
    int32_t JPEG_WarningTot = 0, JPEG_WarningCode = 0;
    // Milliseconds; neither reset nor copied.
    double MEDIAFILE_FrameDelayTime = 0;

    // Every group back to its defaults: the LZW coders from the library settings, TGA_Date today,
    // DICOM_Tags holding only the transfer syntax of an uncompressed file, the comment and text lists
    // empty.
    void SetDefaultFormatParams();
    // Drops what the last file said about itself and keeps the options: the TIFF and TGA texts, the
    // comment and text lists and the DICOM elements.
    void ResetFormatInfo();
    // Copies every group, the lists and the DICOM elements from Source.
    void AssignFormatParams(const TIOFormatParams& Source);
    // Copies only the encoding options of the groups, for writing with the options of another record.
    void AssignFormatCompressionInfo(const TIOFormatParams& Source);
};

} // namespace imaging
