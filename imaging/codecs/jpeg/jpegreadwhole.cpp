/*
 * Keeps the count of data warnings as one entry in the parameters' dictionary, where a missing
 * entry and a count of zero or less both mean a whole picture.
 */
#include "imaging/codecs/jpeg/jpegreadwhole.h"

#include "imaging/io/params/ioparams.h"

#include <string>

namespace imaging {

namespace {
const std::string kDataWarningsKey = "JPEG_DataWarnings";
} // namespace

bool JpegReadWhole(const TIOParamsVals& Params) {
    return !Params.Dict.HasKey(kDataWarningsKey) || Params.Dict.GetInteger(kDataWarningsKey) <= 0;
}

void SetJpegDataWarnings(TIOParamsVals& Params, int32_t Warnings) {
    if (Warnings <= 0)
        Params.Dict.Erase(kDataWarningsKey);
    else
        Params.Dict.Insert(kDataWarningsKey, Warnings);
}

} // namespace imaging
