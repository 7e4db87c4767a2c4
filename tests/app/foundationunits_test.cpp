// What the foundation records from the command line and the executable before anything else runs.
#include "app/project/foundationunits.h"

#include "common/qtprinters.h"

#include <gtest/gtest.h>

namespace {

// The flag counts only as the first argument after the program's name and in this exact case. The
// ini path is the executable's with its last extension replaced: "/a.b/viewer.bin" gives
// "/a.b/viewer.Ini", and the dot in the folder's name stays. An empty argument list and path give
// no flag and no ini name.
TEST(FoundationUnits, DebugFlagAndTheIniFileBesideTheProgram) {
    const struct {
        QStringList args;
        QString exe;
        bool debug;
        QString ini;
    } cases[] = {
        {{"glimmerlook"}, "/opt/glimmer/glimmerlook", false, "/opt/glimmer/glimmerlook.Ini"},
        {{"glimmerlook", "-Debug"}, "/opt/glimmer/glimmerlook", true, "/opt/glimmer/glimmerlook.Ini"},
        {{"glimmerlook", "/photos", "-Debug"}, "/usr/bin/glimmerlook", false, "/usr/bin/glimmerlook.Ini"},
        {{"glimmerlook", "-debug"}, "/usr/bin/glimmerlook", false, "/usr/bin/glimmerlook.Ini"},
        {{"viewer.bin", "-Debug"}, "/a.b/viewer.bin", true, "/a.b/viewer.Ini"},
        {{}, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const app::TFoundationUnits units = app::ReadFoundationUnits(c.args, c.exe);
        EXPECT_EQ(units.DebugMode, c.debug);
        EXPECT_EQ(units.IniFileName, c.ini);
    }
}

} // namespace
