#pragma once
// File names of the image library: temporary files, existence tests, extensions and URL detection.
// Names and paths are UTF-8, with "/" as separator.
#include <string>
#include <string_view>

namespace imaging {

// The folder for the library's temporary files, ending with "/": the settings' DefTempPath when it
// is set, else a folder of this user's own (mode 0700) inside $TMPDIR or /tmp, else that folder
// itself when the user's folder cannot be had.
std::string IEGetTempPath();

// Folder + Prefix + "-" + 8 upper-case hexadecimal digits of an unpredictable number + ".tmp".
// Creates nothing: for a name that is only recorded.
std::string IERandomFileName(std::string_view Prefix, const std::string& Folder);

// A new, empty file named as IERandomFileName does, created by this call alone (never an existing
// file or a link planted under that name; mode 0600), so that no one else can take the name between
// choosing and using it. The caller deletes it. Folder is used as given and should end with "/".
// Raises platform::EFCreateError when no file can be created in the folder.
std::string IEUniqueFileName(std::string_view Prefix, const std::string& Folder);

// IEUniqueFileName with the prefix "ietemp" in IEGetTempPath().
std::string IEGetTempFileName();

// With the setting UseDefaultFileExists: the name (links followed) is an existing non-directory;
// otherwise: the name itself (a link is not followed) exists and is not a directory.
bool IEFileExists(const std::string& Name);

// The extension (from the last "." after the last "/") in lower case, with the dot when IncludeDot;
// empty when there is none.
std::string IEExtractFileExt(std::string_view Name, bool IncludeDot = true);

// Whether the extension (dot optional, any letter case) is one of the items of List, which are
// masks ("*.jpg") or extensions with their dot (".jpg") separated by ";". A whole item must match:
// "peg" is not in "*.jpeg;". An empty extension or a lone dot is never in a list.
bool IEExtInList(std::string_view Ext, std::string_view List);
bool IEFileExtInList(std::string_view Name, std::string_view List);

// 1 when Text begins with "http://", 2 with "https://", 3 with "ftp://" (letter case ignored), else 0.
// Only the very beginning counts (no blanks skipped), so an absolute path is always 0; a caller that
// downloads what this recognises must do so only for names meant as addresses.
int IEGetURLType(std::string_view Text);

} // namespace imaging
