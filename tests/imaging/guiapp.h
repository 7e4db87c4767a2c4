#pragma once
// Test support: a QGuiApplication for tests that need the clipboard or fonts. The image library's
// tests have none of their own, and other tests make and free their own QCoreApplication, so each
// test here makes and frees its own.
#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

class GuiAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "imaging_tests";
            static char* argv[] = {name, nullptr};
            qputenv("QT_QPA_PLATFORM", "offscreen");
            fApp = std::make_unique<QGuiApplication>(argc, argv);
        } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
            GTEST_SKIP() << "another kind of application object exists";
        }
    }
    void TearDown() override { fApp.reset(); }
    std::unique_ptr<QGuiApplication> fApp;
};
