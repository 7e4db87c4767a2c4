#pragma once
// A private per-user data home for tests that make the project data module: $XDG_DATA_HOME points
// into a temporary folder for the fixture's life, and the application identifier is set.
#include "Common/timers.h"
#include "app/project/dmimageproject.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace apptest {

class TProjectFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        oldHome_ = qgetenv("XDG_DATA_HOME");
        hadHome_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home_.path().toUtf8());
        oldName_ = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("FernquillGlimmerlook"));
    }
    void TearDown() override {
        project_.reset();
        if (hadHome_) qputenv("XDG_DATA_HOME", oldHome_);
        else qunsetenv("XDG_DATA_HOME");
        QCoreApplication::setApplicationName(oldName_);
    }

    // The data folder the module uses, with a trailing "/".
    QString DataFolder() const { return home_.path() + QStringLiteral("/Brindleworks/FernquillGlimmerlook/"); }
    app::TImageProjectData& Project() {
        if (!project_) project_ = std::make_unique<app::TImageProjectData>(clock_);
        return *project_;
    }
    void CloseProject() { project_.reset(); }

    QTemporaryDir home_;
    std::shared_ptr<common::TManualTimerClock> clock_ = std::make_shared<common::TManualTimerClock>();
    std::unique_ptr<app::TImageProjectData> project_;

private:
    QByteArray oldHome_;
    bool hadHome_ = false;
    QString oldName_;
};

} // namespace apptest
