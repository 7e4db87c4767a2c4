#pragma once
// The set-up of a test that makes the program's windows: a private data home with the project data
// module on a manual clock (advance it to fire the named timers), the browse page registered, a
// crash reporter as the program installs one, no start arguments, and a folder for the test's files.
#include "app/browse/frimagebrowse.h"
#include "app/cmdline.h"
#include "guiapp.h"
#include "platform/ui/crashreport.h"
#include "projectfolder.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace apptest {

class TWindowTest : public TProjectFolder {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir reports;
        if (!platform::TCrashReporter::Active())
            platform::TCrashReporter::Install(reports.path());
        app::TImageBrowseFrame::Register();
    }
    void SetUp() override {
        TProjectFolder::SetUp();
        ASSERT_TRUE(files_.isValid());
        root_ = QFileInfo(files_.path()).canonicalFilePath();
        app::SetStartArguments({});
        Project();
    }
    void TearDown() override {
        app::SetStartArguments({});
        TProjectFolder::TearDown();
    }

    QTemporaryDir files_;
    QString root_;  // canonical, without a trailing "/"
};

} // namespace apptest
