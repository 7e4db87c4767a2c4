#pragma once
// The names given to copied pictures: a template of text and macros in square brackets, filled per
// file. "[Name]" (or "[Original name]") is the file name without its extension, "[Name:5,4]" four of
// its characters from the fifth; "[Date]" the picture's date ("[Date:YYYY-MM-DD]"); "[Counter]" the
// file's number in the run, from 1 ("[Counter:100]" starts at 101). Macro names ignore letter case.
// The result is always one safe file name: characters a name cannot hold become "_", a macro's
// value never adds a folder, and "." or ".." never come out.
#include "platform/rtl/datetime.h"

#include <QString>

namespace app {

// Date in a format of YYYY (or YY) year, MM month, DD day, hh hour, mm minutes, ss seconds; other
// characters are copied. The empty format is "YYYY-MM-DD-hh-mm".
QString FormatImageDate(const QString& Format, platform::TDateTime Date);

// The filled template for a file of this name (path or name, its extension is not used), image date
// and position in the run (0 for the first file), without an extension; empty when the template
// fills to nothing.
QString FillRenameTemplate(const QString& Template, const QString& FileName, platform::TDateTime Date, int FileIndex);

// The new name of FileName: the filled template plus the file's own extension, or the file's own
// name when the template fills to nothing.
QString RenamedFileName(const QString& Template, const QString& FileName, platform::TDateTime Date, int FileIndex);

// The date the name macros use: the Exif date-time of the picture when it has one, else the file's
// last write time.
platform::TDateTime ImageDate(const QString& FileName);

} // namespace app
