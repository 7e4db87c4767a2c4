#pragma once
// The pages the dialog knows (previewpages.def).
#include <vector>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iepreviews.h"

namespace imaging::previews {

struct TPreviewPageEntry {
    TPreviewEffect Effect;
    TPreviewPageFactory Make;
};

const std::vector<TPreviewPageEntry>& PreviewPages();

} // namespace imaging::previews
