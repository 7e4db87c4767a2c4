#pragma once
// A generated folder for the enumeration test and benchmark: many files of mixed extensions,
// hidden files, sub-folders, a link loop, a dangling link, links to files and folders and a file
// without read permission. It records which top-level entries the image filter should keep.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace sample {

// The extensions the filter of the test keeps.
inline const char* ImageExtensions() { return "jpg;jpeg;png;tif;tiff;gif;bmp"; }

struct Folder {
    std::string root;                   // ends with "/"
    std::set<std::string> keptFiles;    // top-level names the image filter keeps
    std::set<std::string> subFolders;   // real sub-folders
    std::set<std::string> subFiles;     // "sub/name" of the files inside them the filter keeps
};

inline void Touch(const std::string& path, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, mode);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    ::close(fd);
}

inline void Link(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot link " + path);
}

// Makes a folder of `count` top-level entries below `parent`.
inline Folder Make(const std::string& parent, int count) {
    std::string templ = parent + "/sample-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot create a folder in " + parent);
    Folder f;
    f.root = templ + "/";

    int made = 0;
    for (int s = 0; s < 40; ++s, ++made) {
        char name[16];
        std::snprintf(name, sizeof name, "sub_%02d", s);
        ::mkdir((f.root + name).c_str(), 0755);
        f.subFolders.insert(name);
        Touch(f.root + name + "/in_0.jpg");
        Touch(f.root + name + "/in_1.txt");
        Touch(f.root + name + "/.in_2.PNG");
        f.subFiles.insert(std::string(name) + "/in_0.jpg");
        f.subFiles.insert(std::string(name) + "/.in_2.PNG");
    }
    Link("..", f.root + "sub_00/up");           // back to the root: a loop through a sub-folder
    Link(".", f.root + "loop");                  // the folder itself
    Link("nowhere.jpg", f.root + "dangling.jpg");
    Link("sub_01", f.root + "folderlink");
    Touch(f.root + "locked.jpg", 0);             // listed: the walk never opens files
    f.keptFiles.insert("locked.jpg");
    made += 5;

    static const char* exts[] = {".jpg", ".JPG", ".png", ".txt", ".tif", ".doc", ".jpeg", "", ".gif", ".xmp"};
    static const std::set<std::string> kept = {".jpg", ".JPG", ".png", ".tif", ".jpeg", ".gif"};
    std::vector<std::string> files;
    for (int i = 0; made < count - 2; ++i, ++made) {
        const char* ext = exts[i % 10];
        char name[32];
        std::snprintf(name, sizeof name, "%sfile_%05d%s", i % 50 == 7 ? "." : "", i, ext);
        Touch(f.root + name);
        if (kept.count(ext)) f.keptFiles.insert(name);
        files.push_back(name);
    }
    // Links to files are judged by their target, reported under their own name.
    Link("file_00003.txt", f.root + "alias.jpg");   // a text file: dropped
    Link("file_00000.jpg", f.root + "alias.txt");   // an image: kept
    f.keptFiles.insert("alias.txt");
    return f;
}

inline void Remove(const Folder& f) {
    if (f.root.size() < 2) return;
    ::nftw(
        f.root.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path) == 0 ? 0 : 0; }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// The top-level names in the order the file system returns them, "." and ".." left out.
inline std::vector<std::string> ReaddirOrder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::string n = e->d_name; n != "." && n != "..") names.push_back(n);
        ::closedir(dir);
    }
    return names;
}

} // namespace sample
