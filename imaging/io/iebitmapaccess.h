#pragma once
// The input/output component's side of TIEBitmap::Read and Write (iebitmapfiles.h).

namespace imaging {

// Hands the bitmap its load and save functions; run by IEIOInitialize.
void IEInstallBitmapFileAccess();

} // namespace imaging
