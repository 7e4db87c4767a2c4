/*
 * Checks that saving into a graphic replaces its whole contents, and that a refused or failed save
 * leaves the old ones. DoSaveToGraphic is given a callable that sees the input and returns the
 * method to run, which copies from the input to a separate output; an empty method means the
 * format is not supported. The same path is tried on memory streams, named files, a batch that
 * holds back its changes until Commit, and an object that saves and loads itself. Tests on disk
 * work in a scratch folder, whose listing also reveals stray files.
 */
#include "metadata/exceptions.h"
#include "metadata/graphicupdate.h"

#include "metadata/bytebuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace metadata;
using metadata::testing::BytesOf;
using platform::TMemoryStream;
namespace fs = std::filesystem;

namespace {

// Writes "new:" and then the first `keep` bytes of the input.
TGetGraphicSaveMethod Prefixer(int64_t keep) {
    // Both lambdas hold `keep` by value, because they run after Prefixer has returned.
    return [keep](TStream&) -> TSaveToGraphicMethod {
        return [keep](TStream& in, TStream& out) {
            out.WriteBuffer("new:", 4);
            out.CopyFrom(in, keep);
        };
    };
}

const TGetGraphicSaveMethod kNoMethod = [](TStream&) { return TSaveToGraphicMethod(); };

class TScratchDir {
public:
    TScratchDir() {
        // mkdtemp writes the final name over the six X characters, so the pattern must be a string
        // that can be changed.
        std::string pattern = (fs::temp_directory_path() / "metadata-test-XXXXXX").string();
        fPath = ::mkdtemp(pattern.data());
    }
    ~TScratchDir() { fs::remove_all(fPath); }
    const fs::path& Path() const { return fPath; }

private:
    fs::path fPath;
};

} // namespace

TEST(GraphicUpdate, RewritesAStreamInPlaceOrRefusesUnknownGraphics) {
    TMemoryStream graphic(BytesOf("old contents"));
    // Seven bytes replace twelve, so the stream must be cut as well as overwritten.
    DoSaveToGraphic(graphic, Prefixer(3));
    EXPECT_EQ(graphic.Data(), BytesOf("new:old"));  // the shorter result leaves no stale tail

    TMemoryStream unknown(BytesOf("????"));
    EXPECT_THROW(DoSaveToGraphic(unknown, kNoMethod), EUnsupportedGraphicFormat);
    EXPECT_EQ(unknown.Data(), BytesOf("????"));
}

TEST(GraphicUpdate, LargeGraphicsGoThroughAnUnnamedTemporaryFile) {
    TScratchDir scratch;
    const char* oldTmp = std::getenv("TMPDIR");
    // The old value is copied because setenv may invalidate the pointer from getenv; the pointer
    // itself then serves only to tell set from unset.
    const std::string saved = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", scratch.Path().c_str(), 1);

    // Exactly the limit is enough to leave memory; the limit is not the last size kept there.
    std::vector<uint8_t> big(static_cast<size_t>(kInMemoryGraphicLimit), 'b');
    TMemoryStream graphic(big);
    // This and the count below start with values the checks reject, so the test fails if the
    // method never runs.
    bool sawFileOutput = false;
    size_t namesInTemp = 99;
    DoSaveToGraphic(graphic, [&](TStream&) -> TSaveToGraphicMethod {
        return [&](TStream& in, TStream& out) {
            sawFileOutput = dynamic_cast<platform::THandleStream*>(&out) != nullptr;
            // Counted while the output is still open, since a named file might be gone again once
            // the save is over.
            namesInTemp = static_cast<size_t>(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()));
            out.WriteBuffer("big:", 4);
            out.CopyFrom(in, 10);
        };
    });
    // A variable that was not set is removed again, as an empty TMPDIR is not the same as none.
    if (oldTmp) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
    EXPECT_TRUE(sawFileOutput);
    EXPECT_EQ(namesInTemp, 0u) << "the temporary file must have no name another process could open";
    EXPECT_EQ(graphic.Data(), BytesOf("big:bbbbbbbbbb"));
}

TEST(GraphicUpdate, AFileIsReplacedWholeAndKeepsItsPermissions) {
    TScratchDir scratch;
    const fs::path file = scratch.Path() / "photo.jpg";
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the save reads it.
    std::ofstream(file) << "original";
    ::chmod(file.c_str(), 0640);

    DoSaveToGraphic(file.string(), Prefixer(4));
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "new:orig");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits. 0640 differs from the usual 0644 of a new file and the
    // 0600 of a temporary one, so the mode must have been carried over.
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // a method that fails halfway leaves the file as it was, and no stray file behind
    EXPECT_THROW(DoSaveToGraphic(file.string(),
                                 [](TStream&) -> TSaveToGraphicMethod {
                                     return [](TStream&, TStream& out) {
                                         // Some output exists before the exception, so there is a
                                         // partial result to throw away.
                                         out.WriteBuffer("partial", 7);
                                         throw EVeskExifException("failed");
                                     };
                                 }),
                 EVeskExifException);
    std::ifstream again(file);
    std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, "new:orig");
    // The one entry is photo.jpg itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
}

TEST(GraphicUpdate, FilesSavedIntoABatchChangeTogetherOnCommit) {
    TScratchDir scratch;
    // Opens the file anew on each call, so it sees what the name refers to at that moment.
    const auto read = [](const fs::path& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const fs::path first = scratch.Path() / "a.jpg", second = scratch.Path() / "b.jpg";
    std::ofstream(first) << "first";
    std::ofstream(second) << "second";
    ::chmod(second.c_str(), 0604);

    platform::TAtomicFileBatch batch;
    DoSaveToGraphic(first.string(), Prefixer(3), batch);
    // A refused save must leave the batch usable: the first file stays pending, and the same path
    // can be added by the next call.
    EXPECT_THROW(DoSaveToGraphic(second.string(), kNoMethod, batch), EUnsupportedGraphicFormat);
    DoSaveToGraphic(second.string(), Prefixer(2), batch);
    // Nothing shows under either name before Commit, although both new contents have been
    // produced.
    EXPECT_EQ(read(first), "first");
    EXPECT_EQ(read(second), "second");
    batch.Commit();
    EXPECT_EQ(read(first), "new:fir");
    EXPECT_EQ(read(second), "new:se");
    struct stat info {};
    ASSERT_EQ(::stat(second.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0604u);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 2);
}

TEST(GraphicUpdate, APersistentGraphicIsSavedUpdatedAndLoadedBack) {
    class TGraphic : public IStreamPersist {
    public:
        std::string text = "pixels";
        void LoadFromStream(TStream& s) override {
            // Reads from the current position to the end, so the stream must be back at its start
            // when the result is loaded.
            text.resize(static_cast<size_t>(s.GetSize() - s.GetPosition()));
            s.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
        }
        void SaveToStream(TStream& s) override { s.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); }
    } graphic;
    DoSaveToGraphic(graphic, Prefixer(6));
    // The result has 10 characters where the object held 6, so the text must come from the load
    // and not from the old buffer.
    EXPECT_EQ(graphic.text, "new:pixels");
}
