/*
 * Works on paths as text, asks the file system about entries, computes rectangles for pictures and
 * formats values for display. Names are encoded by NativePath before a system call; the search for
 * a free name asks EntryExists, which does not follow links, while size and date come from
 * StatEntry, which does. Both file time functions end in EncodeTm and give 0 for no date, which
 * DateTimeToStr turns into empty text. FolderOf and ExtensionStart split at "/" alone, whereas the
 * helpers built on IsSeparator accept "\" as well.
 */
#include "Common/fileutils.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTime>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/numformat.h"

namespace common {

namespace {

QByteArray NativePath(const QString& path) { return platform::EncodeFileName(path); }

bool IsSeparator(QChar c) { return c == u'\\' || c == u'/'; }

bool IsAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Position of the dot that starts the extension (the last one after the last "/"), or -1.
qsizetype ExtensionStart(const QString& fileName) {
    // Scanning backwards and stopping at "/" keeps a dot in a folder name from counting: "/a.b/c"
    // gives -1, "/a.b/c.tar.gz" the dot before "gz". A leading dot counts too, so ".profile" is
    // all extension.
    for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
        if (fileName[i] == u'.') return i;
        if (fileName[i] == u'/') break;
    }
    return -1;
}

QString ExtractFileExt(const QString& fileName) {
    const qsizetype dot = ExtensionStart(fileName);
    return dot < 0 ? QString() : fileName.mid(dot);
}

// The folder part of a path of this system, where only "/" separates (a name may hold "\").
QString FolderOf(const QString& path) { return path.left(path.lastIndexOf(u'/') + 1); }

// Anything at all of that name, a dangling link included.
bool EntryExists(const QString& name) {
    struct stat st;
    // The encoded name is a temporary that lives until the end of the whole expression, so its
    // pointer stays valid during the call.
    return ::lstat(NativePath(name).constData(), &st) == 0;
}

// A path ending in a separator names no file entry, as a directory search sees it.
bool StatEntry(const QString& fileName, struct stat& st) {
    // The empty test must come first, since back() needs at least one character.
    if (fileName.isEmpty() || IsSeparator(fileName.back())) return false;
    return ::stat(NativePath(fileName).constData(), &st) == 0;
}

// std::tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024. Seconds are
// passed separately because the callers first limit a leap second (60) to 59.
std::optional<platform::TDateTime> EncodeTm(const std::tm& t, int second, int millisecond) {
    return platform::TryEncodeDateTime({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday},
                                       {t.tm_hour, t.tm_min, second, millisecond});
}

// Removes blanks and control characters at both ends (everything up to the space character).
QString TrimControls(const QString& s) {
    // The range first..last is half-open; text made up of blanks alone shrinks to an empty range
    // and gives an empty string.
    qsizetype first = 0, last = s.size();
    while (first < last && s[first].unicode() <= u' ') ++first;
    while (last > first && s[last - 1].unicode() <= u' ') --last;
    return s.mid(first, last - first);
}

int32_t RectFieldToInt(const QString& text, int32_t fallback) {
    return platform::StrToIntDef(TrimControls(text).left(10).toStdString(), fallback);
}

int32_t Wrap32(int64_t v) { return static_cast<int32_t>(v); }  // modular since C++20

} // namespace

// ---- Paths and folders ----------------------------------------------------------------------

QString GetExeFolder() {
    // The link /proc/self/exe leads to the running program's file, so the result does not depend
    // on the current folder.
    return FolderOf(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

QString GetFileExtLower(const QString& FileName) {
    // The extension arrives with its dot, which mid(1) drops; an empty extension stays empty.
    QString ext = ExtractFileExt(FileName).mid(1);
    for (QChar& c : ext)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return ext;
}

QString IncludeTrailingSlash(const QString& Path) {
    if (Path.isEmpty() || IsSeparator(Path.back())) return Path;
    // "C" becomes "C:\", because "C\" would name a folder called C.
    if (Path.size() == 1 && IsAsciiLetter(Path[0])) return Path + QStringLiteral(":\\");
    return Path + (Path.contains(u'/') ? u'/' : u'\\');
}

QString ExcludeTrailingSlash(const QString& Path) {
    if (Path.size() < 2 || !IsSeparator(Path.back())) return Path;
    // "C:\" is the root of the drive, while "C:" without the separator means the current folder on
    // it.
    if (Path.size() == 3 && IsAsciiLetter(Path[0]) && Path[1] == u':') return Path;
    return Path.left(Path.size() - 1);
}

QString ExtractFilePathAny(const QString& Path) {
    // lastIndexOf gives -1 for a separator that is not there, so with neither present left(0)
    // returns empty text.
    const qsizetype slash = std::max(Path.lastIndexOf(u'\\'), Path.lastIndexOf(u'/'));
    return Path.left(slash + 1);
}

QString GetTempFolder() {
    // The system answers with nothing when $TMPDIR names a missing folder; callers would then
    // make their files in the current folder.
    const QString folder = QDir::tempPath();
    return folder.isEmpty() ? QStringLiteral("/tmp/") : IncludeTrailingSlash(folder);
}

QString GetAppDataFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return folder.isEmpty() ? GetTempFolder() : folder;
}

bool ExecuteFile(const QString& FileName, const QString& Params, const QString& Dir) {
    // True tells that the process started, not that it succeeded. The arguments are handed over as
    // a list, so characters special to a shell have no effect.
    if (!Params.isEmpty()) return QProcess::startDetached(FileName, QProcess::splitCommand(Params), Dir);
    // A relative name starting with "-" would be read as an option of the opener.
    const QString target = FileName.startsWith(u'-') ? QStringLiteral("./") + FileName : FileName;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target}, Dir);
}

// ---- Files ----------------------------------------------------------------------------------

QString GetUniqueFileName(const QString& FileName) {
    if (!EntryExists(FileName)) return FileName;
    const qsizetype dot = ExtensionStart(FileName);
    // Base and extension are cut once, so each try puts its number on the original name: with
    // "a.jpg" and "a0.jpg" taken, the result is "a1.jpg", not "a00.jpg".
    const QString base = dot < 0 ? FileName : FileName.left(dot);
    const QString ext = dot < 0 ? QString() : FileName.mid(dot);
    for (int64_t counter = 0;; ++counter) {
        const QString name = base + QString::number(counter) + ext;
        if (!EntryExists(name)) return name;
    }
}

QString GetNumberedFileName(const QString& Template) {
    const qsizetype first = Template.indexOf(u'?');
    if (first < 0) return Template;
    // All "?" count towards the width, even when they stand apart: "a?b?.jpg" has width 2 and
    // starts with "a00b.jpg". The width is a minimum, so 100 follows 99 with three digits.
    const int width = static_cast<int>(Template.count(u'?'));
    const QString prefix = Template.left(first);
    const QString suffix = Template.mid(first + 1).remove(u'?');
    for (int64_t counter = 0;; ++counter) {
        // arg() runs on the bare "%1" before the parts are joined, so a "%1" inside the template's
        // own text is not replaced.
        const QString name = prefix + QStringLiteral("%1").arg(counter, width, 10, QChar(u'0')) + suffix;
        if (!EntryExists(name)) return name;
    }
}

int64_t GetFileSize64(const QString& FileName) {
    struct stat st;
    if (!StatEntry(FileName, st)) return -1;
    return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

platform::TDateTime GetFileDate(const QString& FileName) {
    struct stat st;
    std::tm local{};
    // The order matters: st is filled by StatEntry before localtime_r reads it, and a failure of
    // either gives 0.
    if (!StatEntry(FileName, st) || !localtime_r(&st.st_mtim.tv_sec, &local)) return 0;
    // The two-second date form of the file systems of old covers the years 1980 to 2107.
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return 0;
    // Integer division drops the odd second: 37 becomes 36, and a leap second 60 is first held at
    // 59 and then becomes 58.
    return EncodeTm(local, std::min(local.tm_sec, 59) / 2 * 2, 0).value_or(0);
}

platform::TDateTime FileTimeToDateTime(const timespec& FileTime) {
    std::tm t{};
    // A nanosecond field outside 0..999999999 is refused, which keeps the milliseconds below
    // within 0..999.
    if (FileTime.tv_nsec < 0 || FileTime.tv_nsec >= 1000000000 || !gmtime_r(&FileTime.tv_sec, &t)) return 0;
    if (t.tm_year + 1900 < 1601) return 0;  // before the start of file time
    return EncodeTm(t, std::min(t.tm_sec, 59), static_cast<int>(FileTime.tv_nsec / 1000000)).value_or(0);
}

bool FileHasExt(const QString& FileName, const QString& Ext) {
    return MatchFileExt(FileName, QStringList{Ext}, 0, Ext.startsWith(u'.'));
}

bool FileHasExt(const QString& FileName, const QStringList& Exts) {
    if (Exts.isEmpty()) return false;
    // One flag serves the whole list, so the entries must agree in style: in {".jpg", "png"} the
    // second never matches, because "png" is compared with ".png". The empty test above protects
    // front().
    return MatchFileExt(FileName, Exts, Exts.size() - 1, Exts.front().startsWith(u'.'));
}

bool MatchFileExt(const QString& FileName, const QStringList& Exts, qsizetype Last, bool WithDot) {
    QString ext = ExtractFileExt(FileName);
    if (!WithDot) ext.remove(0, 1);
    // For an empty list this makes Last -1 and the loop does not run. A file without an extension
    // has empty text here and matches an empty entry.
    Last = std::min(Last, Exts.size() - 1);
    for (qsizetype i = 0; i <= Last; ++i)
        if (ext.compare(Exts[i], Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString ResolveShortcut(const QString& LinkFile) {
    const QByteArray link = NativePath(LinkFile);
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(link.constData(), buffer.data(), buffer.size());
        if (n < 0) return QString();
        // readlink cuts a long target silently and adds no terminating zero. A completely filled
        // buffer may therefore hold a cut target, so the read is repeated with a larger one;
        // otherwise n marks the end.
        if (static_cast<size_t>(n) < buffer.size()) {
            const QString target = platform::DecodeFileName(QByteArrayView(buffer.data(), n));
            // The parts are joined without tidying: "/a/b/link" pointing to "../c" gives
            // "/a/b/../c".
            return target.startsWith(u'/') ? target : FolderOf(LinkFile) + target;
        }
        if (buffer.size() >= (1u << 20)) return QString();  // no file system keeps targets this long
        buffer.resize(buffer.size() * 4);
    }
}

// ---- Geometry and numbers -------------------------------------------------------------------

int32_t RectWidth(const TRect& R) { return Wrap32(int64_t{R.Right} - R.Left); }
// The difference is taken in 64 bits and then cut to 32: Bottom 2147483647 with Top -1 gives
// 2147483648, returned as -2147483648.
int32_t RectHeight(const TRect& R) { return Wrap32(int64_t{R.Bottom} - R.Top); }

bool InflateRectBy(TRect& R, int32_t dx, int32_t dy) {
    // Negative amounts shrink the rectangle, and nothing stops the edges from crossing.
    R = {Wrap32(int64_t{R.Left} - dx), Wrap32(int64_t{R.Top} - dy), Wrap32(int64_t{R.Right} + dx),
         Wrap32(int64_t{R.Bottom} + dy)};
    return true;
}

// NaN fails both comparisons and so falls through to -1.
int FloatSign(double X) { return X > 0 ? 1 : (X == 0 ? 0 : -1); }

// The divisor comes first: MulDiv64(1600, 800, 900) is 800 x 900 / 1600 = 450. The 128-bit product
// can hold two 64-bit factors of any size.
int64_t MulDiv64(int64_t A, int64_t B, int64_t C) {
    if (A == 0) return 0;
    const __int128 q = static_cast<__int128>(B) * C / A;
    if (q > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (q < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(q);
}

TRect CalcFitRect(bool Fill, bool Enlarge, int64_t BoxW, int64_t BoxH, int64_t PicW, int64_t PicH) {
    int64_t w = PicW, h = PicH;
    if (PicW > BoxW || PicH > BoxH || Enlarge) {
        const bool wider = static_cast<double>(PicW) / BoxW > static_cast<double>(PicH) / BoxH;
        // Decides which side is set to the box. A 1600 x 900 picture in an 800 x 600 box is wider
        // (1.78 against 1.33): fitting takes width 800 and height 450, while filling takes height
        // 600 and width 1066, which sticks out at both sides.
        if (wider != Fill) {
            w = BoxW;
            h = MulDiv64(PicW, BoxW, PicH);
        } else {
            h = BoxH;
            w = MulDiv64(PicH, BoxH, PicW);
        }
        // Very thin pictures would round to nothing: 10000 x 1 fitted into 100 x 100 gives height
        // 0, raised to 1 here.
        w = std::max<int64_t>(w, 1);
        h = std::max<int64_t>(h, 1);
    }
    // The offsets are negative when the picture exceeds the box: width 1066 in 800 gives left 400
    // - 533 = -133. Right and bottom are derived from left and top, so rounding in the centring
    // never changes the size.
    const int64_t top = BoxH / 2 - h / 2, left = BoxW / 2 - w / 2;
    return {Wrap32(left), Wrap32(top), Wrap32(left + w), Wrap32(top + h)};
}

TRect StrToRect(const QString& S, const TRect& Default) {
    TRect r = Default;
    QString s = S;
    if (s.size() >= 2 && QStringView(u"([{").contains(s.front()) && QStringView(u")]}").contains(s.back()))
        s = s.mid(1, s.size() - 2);
    // These pointers refer to fields of r, so a parsed value lands in the result directly and the
    // field's default serves as its fallback. Bottom is handled after the loop because no comma
    // follows it.
    int32_t* const leading[] = {&r.Left, &r.Top, &r.Right};
    for (int32_t* field : leading) {
        const qsizetype comma = s.indexOf(u',');
        if (comma < 0) return r;
        *field = RectFieldToInt(s.left(comma), *field);
        s.remove(0, comma + 1);
    }
    r.Bottom = RectFieldToInt(s, r.Bottom);
    return r;
}

// ---- Text -----------------------------------------------------------------------------------

namespace {

// The locale's long time format without its time zone: the dates shown are wall-clock times of
// files and cameras, which carry no zone.
QString LongTimeWithoutZone(const QLocale& Locale) {
    const QString format = Locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        // Quoted parts of a format are literal text, so a "t" inside them must stay. "HH:mm:ss t"
        // loses its last letter, and the blank left behind goes with trimmed().
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        result += c;
    }
    return result.trimmed();
}

} // namespace

QString DateTimeToStr(platform::TDateTime Value) {
    if (Value == 0) return {};
    const platform::DateParts d = platform::DecodeDate(Value);
    const platform::TimeParts t = platform::DecodeTime(Value);
    const QLocale locale;
    return locale.toString(QDate(d.year, d.month, d.day), QLocale::ShortFormat) + u' ' +
           locale.toString(QTime(t.hour, t.minute, t.second), LongTimeWithoutZone(locale));
}

QString FileSizeToStr(bool Short, int64_t Size) {
    QLocale locale;
    // Sizes always carry thousands separators, even where the locale leaves them out by default.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    // The factor moves the limits, not the divisors: 1500 reads "1.46 KB" when Short and as a
    // plain 1500 otherwise. Negative sizes pass the first test and appear as plain numbers.
    const int64_t m = Short ? 1 : 1024;
    if (Size < 1024 * m) return locale.toString(static_cast<qlonglong>(Size));
    if (Size < 1048576 * m) return locale.toString(Size / 1024.0, 'f', 2) + QStringLiteral(" KB");
    if (Size < 1073741824 * m) return locale.toString(Size / 1048576.0, 'f', 2) + QStringLiteral(" MB");
    return locale.toString(Size / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

QString HtmlEscape(const QString& S, bool KeepSpecials) {
    QString out;
    out.reserve(S.size());
    auto reference = [&out](char32_t code) {
        out += QStringLiteral("&#");
        out += QString::number(code);
        out += u';';
    };
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S[i];
        const char16_t u = c.unicode();
        if (u >= 256) {
            // A surrogate pair is one character: a reference to either half alone would show as garbage.
            if (c.isHighSurrogate() && i + 1 < S.size() && S[i + 1].isLowSurrogate()) {
                reference(QChar::surrogateToUcs4(c, S[i + 1]));
                // Steps over the low half, which has already gone into the reference: U+1F600 is
                // written once, as "&#128512;".
                ++i;
            } else {
                reference(u);
            }
        } else if (u == u' ' || u == u'/' || u == u';' || u == u'=' || (u >= u'0' && u <= u'9') || IsAsciiLetter(c)) {
            out += c;
        } else if (u == u'"' || u == u'&' || u == u'<' || u == u'>') {
            if (KeepSpecials)
                out += c;
            else
                out += QStringView(u == u'"' ? u"&quot;" : u == u'&' ? u"&amp;" : u == u'<' ? u"&lt;" : u"&gt;");
        } else if (u != 1) {
            // What arrives here is below 256, such as a line feed ("&#10;"), an apostrophe
            // ("&#39;") or an accented Latin letter.
            reference(u);
        }
    }
    return out;
}

} // namespace common
