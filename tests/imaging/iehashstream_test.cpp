/*
 * Writes short inputs to TIEHashStream and compares the digest text with the well-known values for
 * them. Bytes enter the digest as they are written, and GetHash closes it, so all writing has to
 * come first. A buffered stream also keeps its bytes for reading and saving, while an unbuffered
 * one gives the same digest but throws when asked for them.
 */
#include "imaging/container/iehashstream.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"

using namespace imaging;

TEST(HashStream, StandardDigests) {
    struct Case {
        uint32_t algorithm;
        bool buffered;
        const char* digest;
    };
    for (const Case c : {Case{CALG_MD5, false, "900150983cd24fb0d6963f7d28e17f72"},
                         Case{CALG_MD5, true, "900150983cd24fb0d6963f7d28e17f72"},
                         Case{CALG_SHA1, false, "a9993e364706816aba3e25717850c26c9cd0d89d"},
                         Case{CALG_SHA_256, true, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}) {
        TIEHashStream hash(c.algorithm, c.buffered);
        // Split over two calls, the input must still hash as "abc", so the state carries over
        // between writes.
        hash.WriteBuffer("a", 1);
        hash.WriteBuffer("bc", 2);
        EXPECT_EQ(hash.GetHash(), c.digest) << c.algorithm;
        EXPECT_EQ(hash.GetHash(), c.digest);  // asking again gives the same text
    }
    TIEHashStream empty(CALG_MD5, false);
    // The MD5 digest of no input at all.
    EXPECT_EQ(empty.GetHash(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_THROW(empty.WriteBuffer("x", 1), platform::Exception);  // the digest is final
}

TEST(HashStream, UnbufferedStreamRefusesWhatNeedsMemory) {
    TIEHashStream hash(CALG_MD5, false);
    char b;
    platform::TMemoryStream other;
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // The missing file is not what gets reported: lack of a buffer is, under the name
    // LoadFromStream.
    const Case cases[] = {
        {[&] { hash.Read(&b, 1); }, "Read error. Hash stream not Buffered, please create Buffered stream."},
        {[&] { hash.Seek(0, platform::TSeekOrigin::soBeginning); }, "Seek error. Hash stream not Buffered, please create Buffered stream."},
        {[&] { hash.SaveToStream(other); }, "SaveToStream error. Hash stream not Buffered, please create Buffered stream."},
        {[&] { hash.LoadFromFile("/nonexistent"); }, "LoadFromStream error. Hash stream not Buffered, please create Buffered stream."},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Records a failure without throwing, so the handler below does not swallow it.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    try {
        TIEHashStream unknown(0x1234, false);
        ADD_FAILURE() << "unknown algorithm accepted";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to create Crypto Hash");
    }
}

TEST(HashStream, BufferedStreamKeepsItsBytes) {
    TIEHashStream hash(CALG_MD5, true);
    platform::TMemoryStream source(std::vector<uint8_t>{'a', 'b', 'c'});
    hash.LoadFromStream(source);
    platform::TMemoryStream copy;
    hash.SaveToStream(copy);
    EXPECT_EQ(copy.Data(), source.Data());
    hash.SetPosition(1);
    char b = 0;
    EXPECT_EQ(hash.Read(&b, 1), 1);
    EXPECT_EQ(b, 'b');
    // Loaded bytes count as written ones, and moving and reading in between leave the digest
    // unchanged.
    EXPECT_EQ(hash.GetHash(), "900150983cd24fb0d6963f7d28e17f72");
}
