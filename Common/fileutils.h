#pragma once
// Free helpers for paths, folders, files, fitting pictures into boxes and small texts. None of them
// keeps state between calls, and none raises: failures come back as -1, 0, false, an empty text or
// the caller's default. The temporary file stream lives in tempfilestream.h.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>

#include "Common/geometry.h"
#include "platform/rtl/datetime.h"

namespace common {

// ---- Paths and folders ----------------------------------------------------------------------

// The folder of the running program, with a trailing "/".
QString GetExeFolder();
// The extension without its dot, ASCII letters lower-cased; empty when there is none.
QString GetFileExtLower(const QString& FileName);
// Appends a separator unless Path is empty or already ends with "\" or "/": "/" when Path holds a
// "/", else "\"; a lone drive letter gets ":\".
QString IncludeTrailingSlash(const QString& Path);
// Drops one trailing "\" or "/", except from a single character and from a drive root such as "C:\".
QString ExcludeTrailingSlash(const QString& Path);
// Everything up to and including the last "\" or "/"; empty when there is neither.
QString ExtractFilePathAny(const QString& Path);
// The system temporary folder ($TMPDIR when that folder exists, else /tmp), with a trailing "/".
QString GetTempFolder();
// The per-user data folder without a trailing "/" (callers add it); the temporary folder, with
// its "/", when the system names none.
QString GetAppDataFolder();
// Opens FileName with its default program, in the working folder Dir (empty: the current one).
// With Params, FileName is started as a program with Params split into arguments the way a shell
// would split them, but no shell ever sees them. True when the program could be started.
bool ExecuteFile(const QString& FileName, const QString& Params, const QString& Dir);

// ---- Files ----------------------------------------------------------------------------------

// FileName when nothing of that name exists, else the first free "base" + 0, 1, 2... + extension.
QString GetUniqueFileName(const QString& FileName);
// The first name of the template that does not exist: the "?" characters together give the width
// of a zero-padded counter 0, 1, 2... that stands at the first "?". Without "?", Template as it is.
QString GetNumberedFileName(const QString& Template);
// Size in bytes (0 for a folder); -1 when nothing of that name exists. Reads the entry only.
int64_t GetFileSize64(const QString& FileName);
// Last-write time in local time, to two seconds; 0 when there is no such entry or the time falls
// outside 1980..2107. Reads the entry only.
platform::TDateTime GetFileDate(const QString& FileName);
// A file time as it stands (no time-zone conversion), to the millisecond; 0 outside 1601..9999.
platform::TDateTime FileTimeToDateTime(const timespec& FileTime);
// True when the extension equals Ext ignoring case. Ext is compared with the dot exactly when it
// starts with one ("." + "jpg" or "jpg").
bool FileHasExt(const QString& FileName, const QString& Ext);
// The same against a list; the first entry decides whether the dot is compared. Empty: false.
bool FileHasExt(const QString& FileName, const QStringList& Exts);
// The comparison loop of FileHasExt over entries 0 to Last (bounded by the list).
bool MatchFileExt(const QString& FileName, const QStringList& Exts, qsizetype Last, bool WithDot);
// Symbolic links are this system's shortcuts: the target of the link LinkFile, taken relative to
// the link's folder when it is relative, followed one step only. Empty when LinkFile is no link.
QString ResolveShortcut(const QString& LinkFile);

// ---- Geometry and numbers -------------------------------------------------------------------

// Edge differences wrap around like 32-bit machine arithmetic rather than overflowing.
int32_t RectWidth(const TRect& R);
int32_t RectHeight(const TRect& R);
// Grows R by dx on the left and right and by dy at the top and bottom; always succeeds.
bool InflateRectBy(TRect& R, int32_t dx, int32_t dy);
// 1, 0 or -1 (NaN gives -1).
int FloatSign(double X);
// B x C / A truncated toward zero, without overflow in the product; 0 when A is 0. A quotient
// beyond 64 bits is held at the nearest 64-bit limit.
int64_t MulDiv64(int64_t A, int64_t B, int64_t C);
// The rectangle of a PicW x PicH picture centred in a BoxW x BoxH box, relative to the box's
// top-left corner. Pictures larger than the box, or any picture when Enlarge, are scaled keeping
// their proportions so that they fit inside the box (Fill false) or cover it (Fill true).
TRect CalcFitRect(bool Fill, bool Enlarge, int64_t BoxW, int64_t BoxH, int64_t PicW, int64_t PicH);
// Text "(left, top, right, bottom)" (brackets optional, also "[...]" or "{...}") as the settings
// keep it. Fields that are missing or do not read as integers keep the value of Default.
TRect StrToRect(const QString& S, const TRect& Default);

// ---- Text -----------------------------------------------------------------------------------

// A file size for people, with the separators of the user's locale: bytes, then " KB", " MB" and
// " GB" with two decimals. Short switches units at 1 KB, 1 MB and 1 GB; otherwise at 1 MB, 1 GB
// and 1 TB (so below 1 MB the plain byte count).
QString FileSizeToStr(bool Short, int64_t Size);
// A date and time for people: the user's short date format, a blank, the long time format without
// a time zone. Empty for 0 (no date).
QString DateTimeToStr(platform::TDateTime Value);
// Text for an HTML page: letters, digits, blank, "/", ";" and "=" stay; everything else becomes a
// numeric character reference, except character 1, which is dropped, and double quote, "&", "<"
// and ">", which stay as they are when KeepSpecials (the text carries markup) and become named
// references otherwise.
QString HtmlEscape(const QString& S, bool KeepSpecials);

} // namespace common
