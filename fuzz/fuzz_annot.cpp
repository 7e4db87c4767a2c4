// Feeds arbitrary bytes to the Wang annotation reader, writes the marks it found and reads them
// again: the second reading must give as many marks; turns them into vector objects and back and
// draws them onto a small picture. A crash, a hang or an over-read is a finding.
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieannot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TIEImagingAnnot annot;
    annot.LoadFromStandardBuffer(data, static_cast<int64_t>(size));
    const std::vector<uint8_t> again = annot.SaveToStandardBuffer();
    imaging::TIEImagingAnnot back;
    back.LoadFromStandardBuffer(again.data(), static_cast<int64_t>(again.size()));
    if (back.ObjectsCount() != annot.ObjectsCount()) std::abort();
    const auto objects = annot.CopyToVectorObjects();
    imaging::TIEImagingAnnot fromObjects;
    fromObjects.CopyFromVectorObjects(objects);
    if (fromObjects.ObjectsCount() != static_cast<int32_t>(objects.size())) std::abort();
    imaging::TIEBitmap picture(32, 32, imaging::TIEPixelFormat::ie24RGB);
    annot.DrawToBitmap(&picture, false);
    imaging::TIERovodErAnnot own;
    own.LoadFromBuffer(data, static_cast<int64_t>(size));
    return 0;
}
