/*
 * Supplies the fixed image extension list and the cell ratio 1.5 to the general project module,
 * which does the rest.
 */
#include "app/project/dmimageproject.h"

namespace app {

QString TImageProjectData::ImageExtensions() {
    return QStringLiteral(
        "crw;cr2;dng;nef;raw;raf;x3f;orf;srf;mrw;dcr;bay;pef;arw;rw2;bmp;jpg;jpeg;ico;tif;tiff;png;wmf;emf;pcx;tga;"
        "gif;dcx;pxm;ppm;pbm;pgm;pxm;j2k;jp2;jpc;j2c;jpe;fax;g3n;g3f;dib;rle;targa;vda;thm;icb;vst;win;hdp;wdp;psd;"
        "pdd;pcd;cut");
}

// ImageExtensions is static, so it can be called before the base is built.
TImageProjectData::TImageProjectData(std::shared_ptr<common::TTimerClock> Clock)
    : TProjectData(ImageExtensions(), 1.5, std::move(Clock)) {}

} // namespace app
