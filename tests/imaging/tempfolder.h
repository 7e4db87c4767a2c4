#pragma once
// A fixture with a private folder (ending with "/") for one test, removed afterwards together with
// the library settings the test may have changed.
#include "imaging/container/ielibrary.h"
#include "imaging/container/iesettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/imaging-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = std::string(pattern) + "/";
    }
    void TearDown() override {
        std::filesystem::remove_all(fFolder);
        imaging::DestroySingletonInstance();
    }
    std::string fFolder;
};

// The same with the image library started (codecs, format registry, TIEBitmap's Read and Write).
class StartedLibraryTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        imaging::IELibraryStartup();
    }
    void TearDown() override {
        imaging::IELibraryShutdown();
        TempFolderTest::TearDown();
    }
};
