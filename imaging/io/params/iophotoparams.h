#pragma once
// The options of a parameter record for camera raw files, layered Photoshop files and HD Photo.
#include <string>

namespace imaging {

struct TIORAWParams {
    bool RAW_HalfSize = false;
    double RAW_Gamma = 0.6;
    double RAW_Bright = 1.0;
    double RAW_RedScale = 1.0, RAW_BlueScale = 1.0;
    bool RAW_QuickInterpolate = true;
    bool RAW_UseAutoWB = false;
    bool RAW_UseCameraWB = false;
    bool RAW_FourColorRGB = false;
    std::string RAW_Camera;  // filled by the reader
    // Only this switch: the record's general thumbnail switch sets it, it sets nothing else.
    bool RAW_GetExifThumbnail = false;
    bool RAW_AutoAdjustColors = false;  // match the decoded colours to the embedded thumbnail
    std::string RAW_ExtraParams;        // further decoder options as text ("-e": the embedded preview)

    friend bool operator==(const TIORAWParams&, const TIORAWParams&) = default;
};

struct TIOPSDParams {
    bool PSD_LoadLayers = false;
    bool PSD_ReplaceLayers = true;  // loaded layers replace the view's layers instead of being added
    bool PSD_HasPremultipliedAlpha = false;  // kept, copied and stored; no codec reads it
    bool PSD_LargeDocumentFormat = false;    // the file is or is to be a large document
    std::string PSD_SelectLayer;             // not empty: read only the layer of that name

    friend bool operator==(const TIOPSDParams&, const TIOPSDParams&) = default;
};

struct TIOHDPParams {
    double HDP_ImageQuality = 0.9;  // 0 to 1
    bool HDP_Lossless = false;

    friend bool operator==(const TIOHDPParams&, const TIOHDPParams&) = default;
};

} // namespace imaging
