#pragma once
// Whether a JPEG read delivered the whole picture. The decoder takes a file that ends early or
// whose data is damaged for what it can read: it warns, goes on, and the rows it could not reach
// come out grey; the read does not fail. Its warnings (JPEG_WarningTot, JPEG_WarningCode) tell.
namespace imaging {

class TIOParamsVals;

// False when the last read into Params drew a warning of data that ended early or was damaged (a
// cut file, a damaged scan, bytes where none belong). A lone warning of a header the decoder reads
// past (an unknown JFIF revision) leaves the picture whole. True for a read that drew none, which
// is every read of another format.
bool JpegReadWhole(const TIOParamsVals& Params);

} // namespace imaging
