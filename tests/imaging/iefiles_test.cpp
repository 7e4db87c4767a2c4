/*
 * Checks the file helpers partly against a real folder and partly on plain strings. The first
 * three tests share a fixture whose folder path, fFolder, ends in a slash, so names are simply
 * appended to it. The settings singleton steers the helpers: a test writes DefTempPath or
 * UseDefaultFileExists just before the call it should affect. Results are then compared with what
 * lstat reports or with tables of expected values. The last two tests touch no files.
 */
#include "imaging/container/iefiles.h"
#include "imaging/container/iesettings.h"
#include "platform/rtl/exception.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace imaging;
namespace fs = std::filesystem;

using TempFolder = TempFolderTest;

TEST_F(TempFolder, UniqueNamesAreCreatedExclusivelyAndPrivately) {
    std::set<std::string> names;
    const std::regex shape(fFolder + "IMG-[0-9A-F]{8}\\.tmp");
    for (int i = 0; i < 20; ++i) {
        const std::string name = IEUniqueFileName("IMG", fFolder);
        EXPECT_TRUE(std::regex_match(name, shape)) << name;
        struct stat st {};
        // lstat looks at the name itself, so a symbolic link would fail the regular-file check
        // below instead of being followed to its target.
        ASSERT_EQ(lstat(name.c_str(), &st), 0) << "the name is reserved by creating the file";
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // 077 covers the group and other permission bits: mode 0600 leaves 0, while 0644 would
        // leave 044.
        EXPECT_EQ(st.st_mode & 077, 0u) << "nobody else may read the file";
        names.insert(name);
    }
    // The set drops duplicates, so a size of 20 proves that no name was handed out twice.
    EXPECT_EQ(names.size(), 20u);
    EXPECT_THROW(IEUniqueFileName("IMG", fFolder + "missing/"), platform::EFCreateError);
}

TEST_F(TempFolder, TempPathIsTheSettingOrAFolderOfTheUsersOwn) {
    GlobalSettingsInstance()->DefTempPath = fFolder.substr(0, fFolder.size() - 1);  // without the slash
    EXPECT_EQ(IEGetTempPath(), fFolder);
    const std::string name = IEGetTempFileName();
    EXPECT_EQ(name.rfind(fFolder + "ietemp-", 0), 0u) << name;
    EXPECT_TRUE(IEFileExists(name));

    GlobalSettingsInstance()->DefTempPath.clear();
    const std::string system = IEGetTempPath();
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.back(), '/');
    struct stat st {};
    ASSERT_EQ(lstat(system.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The owner and mode checks hold only for a per-user folder. A shared system folder may belong
    // to root and be open to everyone.
    if (system.find("glimmerlook-") != std::string::npos) {
        EXPECT_EQ(st.st_uid, getuid());
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
}

TEST_F(TempFolder, FileExistsFollowsLinksOnlyWhenAsked) {
    const std::string file = fFolder + "file", dangling = fFolder + "dangling", dirLink = fFolder + "dirlink";
    std::ofstream(file) << "x";
    ASSERT_EQ(symlink((fFolder + "nowhere").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(symlink(fFolder.c_str(), dirLink.c_str()), 0);
    struct Case { std::string name; bool plain, followed; };
    // The plain check accepts a link whatever it points to, but the following one needs a regular
    // file at its end. A folder itself is not a file either way.
    for (const Case& c : {Case{file, true, true}, Case{fFolder, false, false}, Case{fFolder + "none", false, false},
                          Case{dangling, true, false}, Case{dirLink, true, false}}) {
        GlobalSettingsInstance()->UseDefaultFileExists = false;
        EXPECT_EQ(IEFileExists(c.name), c.plain) << c.name;
        GlobalSettingsInstance()->UseDefaultFileExists = true;
        EXPECT_EQ(IEFileExists(c.name), c.followed) << c.name;
    }
}

TEST(FileNames, ExtensionsAreLowerCaseAndMatchWholeItems) {
    struct ExtCase { const char* name; const char* withDot; const char* withoutDot; };
    // A dot in a folder name starts no extension, and "name." gives a lone dot or nothing.
    for (const ExtCase c : {ExtCase{"/a/b/Photo.JPG", ".jpg", "jpg"}, ExtCase{"/a/b.d/file", "", ""},
                            ExtCase{"archive.tar.GZ", ".gz", "gz"}, ExtCase{"name.", ".", ""},
                            ExtCase{"", "", ""}, ExtCase{"/x:y/a.Png", ".png", "png"}}) {
        EXPECT_EQ(IEExtractFileExt(c.name, true), c.withDot) << c.name;
        EXPECT_EQ(IEExtractFileExt(c.name, false), c.withoutDot) << c.name;
    }

    struct InCase { const char* ext; const char* list; bool in; };
    for (const InCase c : {InCase{"JPG", "*.jpg;*.png;", true}, InCase{".png", "*.jpg;*.png", true},
                           InCase{"png", "*.JPG;*.PNG;", true}, InCase{"jpeg", ".jpeg;.tif;", true},
                           InCase{"", "*.jpg;;", false}, InCase{".", "*.;", false},
                           InCase{"peg", "*.jpeg;", false},  // part of an item is not the item
                           InCase{"pg", "*.mpe;*.mpg;*.mpeg;*.wmv;", false},
                           InCase{"mpg", "*.mpe;*.mpg;*.mpeg;*.wmv;", true}, InCase{"jpg", "", false}}) {
        EXPECT_EQ(IEExtInList(c.ext, c.list), c.in) << c.ext << " in " << c.list;
    }
    EXPECT_TRUE(IEFileExtInList("/pictures/Movie.MOV", GlobalSettingsInstance()->MViewExplorerThumbnailExts));
    EXPECT_FALSE(IEFileExtInList("/pictures/movie", "*.mov;"));
    DestroySingletonInstance();
}

TEST(FileNames, URLTypesAreRecognisedOnlyAtTheStart) {
    struct Case { const char* text; int type; };
    // Letter case is ignored, but the scheme and both slashes must be present:
    // "https:/example.org" has only one slash and yields 0.
    for (const Case c : {Case{"http://example.org/a.jpg", 1}, Case{"HTTPS://example.org/a.jpg", 2},
                         Case{"Ftp://host/x", 3}, Case{"https:/example.org", 0}, Case{" http://x", 0},
                         Case{"/home/u/http://x.jpg", 0}, Case{"file:///a.jpg", 0}, Case{"http:", 0}, Case{"", 0}}) {
        EXPECT_EQ(IEGetURLType(c.text), c.type) << c.text;
    }
}
