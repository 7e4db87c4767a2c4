// The page table, from previewpages.def.
#include "imaging/previews/previewpages.h"

namespace imaging::previews {

// This first pass declares the factories so that the table below can take their addresses.
#define PREVIEW_PAGE(effect, factory) std::unique_ptr<TPreviewPage> factory(QSize Size);
#include "imaging/previews/previewpages.def"
#undef PREVIEW_PAGE

const std::vector<TPreviewPageEntry>& PreviewPages() {
    // Built on the first call and kept, so the reference stays valid. The order in the .def file
    // is the order of the tabs.
    static const std::vector<TPreviewPageEntry> pages{
#define PREVIEW_PAGE(effect, factory) {TPreviewEffect::effect, &factory},
#include "imaging/previews/previewpages.def"
#undef PREVIEW_PAGE
    };
    return pages;
}

} // namespace imaging::previews
