#pragma once
// Sets the access mode of a bitmap for a scope and restores it on every way out: a temporary-file
// row mapped without iedRead is not read in, one mapped without iedWrite is not written back.
#include "imaging/container/iebase.h"

namespace imaging {

class TIEAccessScope {
public:
    TIEAccessScope(TIEBaseBitmap& bitmap, TIEDataAccess access) : fBitmap(bitmap), fSaved(bitmap.GetAccess()) {
        bitmap.SetAccess(access);
    }
    ~TIEAccessScope() { fBitmap.SetAccess(fSaved); }
    TIEAccessScope(const TIEAccessScope&) = delete;
    TIEAccessScope& operator=(const TIEAccessScope&) = delete;

private:
    TIEBaseBitmap& fBitmap;
    TIEDataAccess fSaved;
};

} // namespace imaging
