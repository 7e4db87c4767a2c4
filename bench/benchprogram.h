#pragma once
// The program as a whole-program benchmark runs it: offscreen unless the environment names a
// platform, its data in a private folder (the user's settings and cache are never touched), the
// application object under the program's name, and the program's units, ended with the object.
#include "app/startup.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

class TBenchProgram {
public:
    TBenchProgram() {
        // Both are read when the application object starts.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_DATA_HOME", QFile::encodeName(FHome.path()));
        static int argc = 1;
        static char name[] = "glimmerbench";
        static char* argv[] = {name, nullptr};
        FApplication = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("FernquillGlimmerlook"));
        app::InitUnits({}, QCoreApplication::applicationFilePath());
    }
    ~TBenchProgram() { app::FinalizeUnits(); }
    TBenchProgram(const TBenchProgram&) = delete;
    TBenchProgram& operator=(const TBenchProgram&) = delete;

private:
    QTemporaryDir FHome;  // outlives the application
    std::unique_ptr<QApplication> FApplication;
};
