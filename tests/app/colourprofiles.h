#pragma once
// Colour profiles made by the colour engine for tests of photos in CMYK and grey, and the judge of
// a picture as a colour-managed reader shows it: through its profile onto sRGB.
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/ieio.h"
#include "imaging/magickoracle.h"

#include <lcms2.h>

#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace apptest {

// The bytes of a profile the colour engine made; the profile is closed.
inline std::vector<uint8_t> EngineProfile(cmsHPROFILE Profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(Profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(Profile, bytes.data(), &size);
    cmsCloseProfile(Profile);
    return bytes;
}

// A CMYK profile of a press whose prints come out darker than the plain formula has them (as by a
// dot gain), other than the library's own press profile: ink amounts to Lab through a table.
inline std::vector<uint8_t> DarkPressProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    cmsHPROFILE press = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(press, 4.3);
    cmsSetDeviceClass(press, cmsSigOutputClass);
    cmsSetColorSpace(press, cmsSigCmykData);
    cmsSetPCS(press, cmsSigLabData);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number In[], cmsUInt16Number Out[], void* ToLab) -> cmsInt32Number {
            const double k = In[3] / 65535.0;
            double rgb[3];
            for (int i = 0; i < 3; ++i) rgb[i] = std::pow((1 - In[i] / 65535.0) * (1 - k), 2.0);
            cmsCIELab colour;
            cmsDoTransform(static_cast<cmsHTRANSFORM>(ToLab), rgb, &colour, 1);
            cmsFloat2LabEncoded(Out, &colour);
            return 1;
        },
        toLab, 0);
    // Stored with a curve for each ink and each Lab value, as that kind of table is: straight ones.
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(press, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return EngineProfile(press);
}

// A grey profile of linear light, which shows a stored 128 far lighter than sRGB does.
inline std::vector<uint8_t> LinearGreyProfile() {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    std::vector<uint8_t> bytes = EngineProfile(cmsCreateGrayProfile(cmsD50_xyY(), linear));
    cmsFreeToneCurve(linear);
    return bytes;
}

// The sRGB profile written to Path, for ImageMagick to show pictures onto; false when it cannot be written.
inline bool WriteSrgbProfile(const QString& Path) {
    const std::vector<uint8_t> bytes = EngineProfile(cmsCreate_sRGBProfile());
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// File as ImageMagick shows it through its profile onto the sRGB profile at SrgbPath (a file without
// a profile is taken as sRGB), at Width x Height.
inline imaging_test::TRgbImage ShownInSrgb(const QString& File, const QString& SrgbPath, int Width, int Height) {
    return imaging_test::Ppm("convert '" + File.toStdString() + "' -profile '" + SrgbPath.toStdString() + "' -resize " +
                             std::to_string(Width) + "x" + std::to_string(Height) + "! -depth 8 ppm:- 2>/dev/null");
}

// The root mean square difference of two pictures of one size, in parts of the range; 1 when the
// sizes differ or one is missing.
inline double Rmse(const imaging_test::TRgbImage& A, const imaging_test::TRgbImage& B) {
    if (A.Empty() || A.w != B.w || A.h != B.h || A.rgb.size() != B.rgb.size()) return 1;
    double sum = 0;
    for (size_t i = 0; i < A.rgb.size(); ++i) sum += std::pow((A.rgb[i] - B.rgb[i]) / 255.0, 2);
    return std::sqrt(sum / double(A.rgb.size()));
}

// A photo written to Path (its format by its name) in CMYK or grey with Profile: colours across and
// brightness down, grey one ramp across, 400 x 300. False when it could not be written.
inline bool WriteProfiledPhoto(const QString& Path, bool Grey, const std::vector<uint8_t>& Profile) {
    const int32_t w = 400, h = 300;
    imaging::TIEBitmap bitmap(w, h, Grey ? imaging::TIEPixelFormat::ie8g : imaging::TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (Grey) {
                bitmap.GetScanLine(y)[x] = uint8_t(x * 255 / (w - 1));
                continue;
            }
            const int v = 60 + y * 195 / (h - 1);
            bitmap.SetPixels_ie24RGB(
                x, y, imaging::TRGB{uint8_t(v * (w - x) / w), uint8_t(v * ((x * 3) % w) / w), uint8_t(v * x / w)});
        }
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    imaging::TIOParamsVals& p = io->Params();
    p.JPEG_Quality = 95;
    if (Grey) {
        p.JPEG_ColorSpace = imaging::TIOJPEGColorspace::ioJPEG_GRAYLEV;
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 1;
    } else {
        p.JPEG_ColorSpace = imaging::TIOJPEGColorspace::ioJPEG_CMYK;
        p.TIFF_PhotometInterpret = imaging::TIOTIFFPhotometInterpret::ioTIFF_CMYK;
        p.SamplesPerPixel = 4;
    }
    p.InputICCProfile()->LoadFromBuffer(Profile.data(), int32_t(Profile.size()));
    io->SaveToFile(Path.toStdString());
    return !io->GetAborting();
}

} // namespace apptest
