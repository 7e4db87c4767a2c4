/*
 * Chooses folders and names for temporary files and answers questions about file names, extensions
 * and URL prefixes. IEGetTempFileName joins the first two parts: it finds the folder, draws random
 * names and creates the file under the first free one. Extension tests bring both sides to lower
 * case with a leading dot before comparing. The temporary folder and the existence test depend on
 * the global settings, which are read again on each call.
 */
#include "imaging/container/iefiles.h"

#include "imaging/container/iesettings.h"
#include "platform/rtl/exception.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

// Only the text is lowered, so the prefix must already be in lower case. The callers pass
// lower-case literals or an extension that was lowered before.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (LowerAscii(text[i]) != prefix[i]) return false;
    return true;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The user's own folder inside the shared one, when it is a real directory that only this user can
// enter; anything else there (another user's folder, a link) is not used.
std::string UserTempFolder(const std::string& base) {
    const std::string folder = base + "glimmerlook-" + std::to_string(getuid());
    ::mkdir(folder.c_str(), 0700);
    // The outcome of mkdir is not needed, since the folder usually exists already; this check
    // alone decides. lstat shows a link as a link rather than its target, and the mask 077 demands
    // that group and others have no permission bits.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0)
        return folder + "/";
    return base;
}

} // namespace

std::string IEGetTempPath() {
    const std::string& configured = GlobalSettingsInstance()->DefTempPath;
    // A configured folder is used directly, without the per-user folder inside it.
    if (!configured.empty()) return WithSlash(configured);
    const char* tmpdir = std::getenv("TMPDIR");
    // A TMPDIR that is unset, empty or relative is passed over for /tmp, so the result does not
    // depend on the current directory.
    const std::string base = WithSlash(tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp");
    return UserTempFolder(base);
}

std::string IERandomFileName(std::string_view Prefix, const std::string& Folder) {
    static thread_local std::random_device source;  // the kernel's generator: names cannot be guessed
    // The remainder lies between 0 and 0x7FFFFFFE, which fits eight hexadecimal digits; the ninth
    // place in the array is for the terminating zero.
    const uint32_t value = source() % 0x7FFFFFFFu;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", value);
    return Folder + std::string(Prefix) + "-" + digits + ".tmp";
}

std::string IEUniqueFileName(std::string_view Prefix, const std::string& Folder) {
    std::string name;
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = IERandomFileName(Prefix, Folder);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        error = errno;
        // Only a taken name is worth another try; a missing or read-only folder would fail each
        // time. The error raised below carries the last name tried.
        if (error != EEXIST) break;
    }
    throw platform::EFCreateError(name, platform::SystemErrorMessage(error));
}

std::string IEGetTempFileName() { return IEUniqueFileName("ietemp", IEGetTempPath()); }

bool IEFileExists(const std::string& Name) {
    struct stat st {};
    // The two calls differ for links: one whose target is gone exists only for lstat, and one that
    // leads to a directory counts as a file only for lstat.
    const int result = GlobalSettingsInstance()->UseDefaultFileExists ? ::stat(Name.c_str(), &st)
                                                                      : ::lstat(Name.c_str(), &st);
    return result == 0 && !S_ISDIR(st.st_mode);
}

std::string IEExtractFileExt(std::string_view Name, bool IncludeDot) {
    const size_t dot = Name.rfind('.');
    if (dot == std::string_view::npos) return {};
    const size_t slash = Name.rfind('/');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "a/b.TXT"
    // gives ".txt".
    if (slash != std::string_view::npos && slash > dot) return {};
    return LowerAscii(Name.substr(IncludeDot ? dot : dot + 1));
}

bool IEExtInList(std::string_view Ext, std::string_view List) {
    std::string ext = LowerAscii(Ext);
    if (ext.empty() || ext[0] != '.') ext.insert(0, 1, '.');
    // Rejects an empty extension and a lone dot, both of which are "." by now. Names without an
    // extension arrive here from IEFileExtInList as empty text.
    if (ext.size() < 2) return false;
    while (!List.empty()) {
        const size_t end = List.find(';');
        std::string_view item = List.substr(0, end);
        List = end == std::string_view::npos ? std::string_view() : List.substr(end + 1);
        if (!item.empty() && item[0] == '*') item.remove_prefix(1);
        // Equal lengths turn the prefix test into a comparison of the whole item. For "JPG" in
        // "*.png;*.jpg", ".jpg" is held against ".png" and then ".jpg".
        if (item.size() == ext.size() && StartsWithNoCase(item, ext)) return true;
    }
    return false;
}

bool IEFileExtInList(std::string_view Name, std::string_view List) { return IEExtInList(IEExtractFileExt(Name), List); }

int IEGetURLType(std::string_view Text) {
    if (StartsWithNoCase(Text, "http://")) return 1;
    if (StartsWithNoCase(Text, "https://")) return 2;
    if (StartsWithNoCase(Text, "ftp://")) return 3;
    return 0;
}

} // namespace imaging
