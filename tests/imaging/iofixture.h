#pragma once
// A fixture for the input/output component's tests: a private folder, the format registry with its
// built-in rows, and components with a small black image that count their finish events.
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/streams.h"
#include "tempfolder.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class IOTestFixture : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        imaging::IEFormatRegistryRegisterBuiltIns(false);
    }
    void TearDown() override {
        imaging::IEFormatRegistryFree();
        TempFolderTest::TearDown();
    }

    // Writes a file into the folder; its path.
    std::string Put(const std::string& name, const std::string& bytes) {
        std::ofstream(fFolder + name, std::ios::binary) << bytes;
        return fFolder + name;
    }
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::string Get(const std::string& name) { return ReadAll(fFolder + name); }
    size_t Entries() { return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(fFolder), {})); }

    static platform::TMemoryStream StreamOf(const std::string& bytes) {
        return platform::TMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    static std::string Data(const platform::TMemoryStream& s) { return {s.Data().begin(), s.Data().end()}; }

    // A component with a black 2 x 2 image that counts its finish events in fFinished.
    std::unique_ptr<imaging::TRovodErIO> Component(imaging::TIEPixelFormat Format = imaging::TIEPixelFormat::ie24RGB) {
        auto io = std::make_unique<imaging::TRovodErIO>();
        io->GetIEBitmap()->Allocate(2, 2, Format);
        io->GetIEBitmap()->Fill(0);
        io->OnFinishWork = [this](void*) { ++fFinished; };
        return io;
    }

    int fFinished = 0;
};
