#pragma once
// The print log: trace lines of the printing path (drawing an image on a canvas in strips) and of
// painting failures that the painting code does not pass on, written to a file of the user's choice.
// Nothing is written while no file is named. Any thread may log; the lines do not interleave.
#include <string>

namespace imaging {

// Names the log file, which is created (or emptied) and kept open; an empty name turns the log off.
// A file that cannot be created raises platform::EInOutError and leaves the log off.
void IESetPrintLogFile(const std::string& FileName);
std::string IEPrintLogFile();

// When a log file is named, appends the line "<date> <time> : S" to it (local time, "yyyy-mm-dd" and
// "hh:nn:ss") and flushes it. A failed write raises platform::EInOutError.
void IEPrintLog(const std::string& S);

} // namespace imaging
