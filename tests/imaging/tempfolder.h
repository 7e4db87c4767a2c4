#pragma once
// A fixture with a private folder (ending with "/") for one test, removed afterwards together with
// the library settings the test may have changed.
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
