#pragma once
// Test support for TIEBitmap: a fixture whose temporary files go to a private folder, and the four
// places an image's rows can live, so one table test can run over all of them.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cstdint>

enum class BitmapStorage { Memory, Fragments, File, SystemBitmap };

inline constexpr BitmapStorage kEveryBitmapStorage[] = {BitmapStorage::Memory, BitmapStorage::Fragments,
                                                        BitmapStorage::File, BitmapStorage::SystemBitmap};

inline const char* BitmapStorageName(BitmapStorage s) {
    switch (s) {
        case BitmapStorage::Memory: return "memory";
        case BitmapStorage::Fragments: return "fragments";
        case BitmapStorage::File: return "file";
        case BitmapStorage::SystemBitmap: return "system bitmap";
    }
    return "";
}

// The formats a system bitmap can hold as they are.
inline bool SystemBitmapHolds(imaging::TIEPixelFormat f) {
    using F = imaging::TIEPixelFormat;
    return f == F::ie1g || f == F::ie8p || f == F::ie8g || f == F::ie24RGB || f == F::ie32RGB;
}

class BitmapStorageTest : public TempFolderTest {
protected:
    static constexpr int64_t kNoLimit = int64_t{1} << 60;

    void SetUp() override {
        TempFolderTest::SetUp();
        imaging::GlobalSettingsInstance()->DefTempPath = fFolder;
    }
    void TearDown() override {
        imaging::detail::SetImageMemoryLimit(-1);
        TempFolderTest::TearDown();
    }

    // Prepares an empty bitmap so that the next Allocate lands in the given storage (for fragments
    // the memory limit stays until Allocated or the end of the test).
    static void Prepare(imaging::TIEBitmap& b, BitmapStorage s) {
        imaging::detail::SetImageMemoryLimit(-1);
        b.SetMinFileSize(kNoLimit);
        switch (s) {
            case BitmapStorage::Memory: break;
            case BitmapStorage::Fragments: imaging::detail::SetImageMemoryLimit(0); break;  // no single block
            case BitmapStorage::File: b.SetMinFileSize(0); break;
            case BitmapStorage::SystemBitmap: b.SetLocation(imaging::TIELocation::ieTBitmap); break;
        }
    }

    // Allocates a prepared bitmap, lifts the memory limit and checks where the rows went.
    static void Allocated(imaging::TIEBitmap& b, BitmapStorage s, int32_t w, int32_t h, imaging::TIEPixelFormat f) {
        using imaging::TIELocation;
        EXPECT_TRUE(b.Allocate(w, h, f));
        imaging::detail::SetImageMemoryLimit(-1);
        switch (s) {
            case BitmapStorage::Memory:
                EXPECT_EQ(b.GetLocation(), TIELocation::ieMemory);
                EXPECT_EQ(b.FragmentsCount(), 0);
                break;
            case BitmapStorage::Fragments:
                EXPECT_EQ(b.GetLocation(), TIELocation::ieMemory);
                EXPECT_GT(b.FragmentsCount(), 0);
                break;
            case BitmapStorage::File: EXPECT_EQ(b.GetLocation(), TIELocation::ieFile); break;
            case BitmapStorage::SystemBitmap: EXPECT_EQ(b.GetLocation(), TIELocation::ieTBitmap); break;
        }
    }
};
